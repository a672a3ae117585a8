// The page's files, read once at start from one folder into memory. A request can only
// name one of them: nothing it says reaches the file system.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace panel {

struct StaticFile {
    std::string contentType;
    std::string bytes;
};

class StaticFiles {
  public:
    static constexpr std::size_t kMaxFileBytes = 512 * 1024;
    static constexpr std::size_t kMaxFiles = 64;

    // Regular files directly in `folder` whose names are plain (letters, digits, '-', '_',
    // one or more '.', not first); symbolic links, folders and other names are skipped.
    // Throws std::runtime_error when the folder cannot be read or holds no index.html.
    explicit StaticFiles(const std::string& folder);
    StaticFiles() = default;

    // The file a request's path (before any '?') names, or null. "/" is index.html.
    const StaticFile* find(std::string_view path) const;

    std::size_t totalBytes() const;

    // For the tests.
    void add(const std::string& name, std::string bytes);

  private:
    std::map<std::string, StaticFile, std::less<>> files_;
};

bool plainFileName(std::string_view name);

} // namespace panel
