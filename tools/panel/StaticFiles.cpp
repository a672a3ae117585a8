// Loading the page's folder.
#include "tools/panel/StaticFiles.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace panel {
namespace {

std::string contentTypeOf(std::string_view name) {
    // The content type is chosen by the name's ending alone; any ending not listed is served as
    // octet-stream.
    const auto ends = [&](std::string_view suffix) {
        return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

} // namespace

bool plainFileName(std::string_view name) {
    // Accepts 1 to 64 letters, digits, '-', '_' and '.', with no dot first and no '..' anywhere,
    // so '.', '..' and hidden names fail.
    if (name.empty() || name.size() > 64 || name.front() == '.') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return false;
    return name.find("..") == std::string_view::npos;
}

StaticFiles::StaticFiles(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) throw std::runtime_error(folder + ": cannot read the panel's folder");
    const int dirFd = dirfd(dir.get());
    for (;;) {
        // errno is cleared before each readdir because a null result means either the end or an
        // error, and only errno tells the two apart.
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                throw std::runtime_error(
                    folder + ": cannot read the panel's folder: " + std::strerror(errno));
            break;
        }
        const std::string name = entry->d_name;
        // Once kMaxFiles files are loaded, later entries are skipped, so which files are kept
        // follows readdir's order.
        if (!plainFileName(name) || files_.size() == kMaxFiles) continue;
        // O_NOFOLLOW: a link is not followed, wherever it points.
        const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // An entry that fails to open is skipped, including a link refused by O_NOFOLLOW.
        if (fd < 0) continue;
        struct stat info {};
        std::string bytes;
        // The checks run on the open descriptor, so only the regular file actually opened, within
        // kMaxFileBytes, is read.
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            std::size_t(info.st_size) <= kMaxFileBytes) {
            bytes.resize(std::size_t(info.st_size));
            std::size_t done = 0;
            // read may return fewer bytes than asked, so the loop continues up to the size fstat
            // gave; a file that ends early or fails is dropped.
            while (done < bytes.size()) {
                const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += std::size_t(n);
            }
            if (done == bytes.size()) add(name, std::move(bytes));
        }
        close(fd);
    }
    if (files_.find("index.html") == files_.end())
        throw std::runtime_error(folder + ": the panel's folder holds no index.html");
}

void StaticFiles::add(const std::string& name, std::string bytes) {
    files_[name] = StaticFile{contentTypeOf(name), std::move(bytes)};
}

const StaticFile* StaticFiles::find(std::string_view path) const {
    if (path == "/") path = "/index.html";
    // The leading '/' is stripped and the rest must be a plain name, so a path with another '/' or
    // with '..' is never looked up.
    if (path.size() < 2 || path.front() != '/') return nullptr;
    path.remove_prefix(1);
    if (!plainFileName(path)) return nullptr;
    // std::less<> lets the map be searched with the string_view without building a string.
    const auto found = files_.find(path);
    return found == files_.end() ? nullptr : &found->second;
}

std::size_t StaticFiles::totalBytes() const {
    std::size_t total = 0;
    for (const auto& [name, file] : files_)
        total += file.bytes.size();
    return total;
}

} // namespace panel
