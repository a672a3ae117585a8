// A VST 2.4 plug-in library opened with dlopen, and its entry point.
#pragma once

#include "vst2/vst2.h"

#include <string>

namespace vsthost {

// Owns one dlopen handle (RTLD_NOW | RTLD_LOCAL) and closes it when destroyed.
// Every effect created from the library must be closed before the library is.
class PluginLibrary {
  public:
    // Opens the library at path and looks up VSTPluginMain. Throws LoadError with a
    // message naming the path when the file cannot be opened or has no entry point.
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();

    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    VSTPluginMainProc entry() const { return entry_; }
    const std::string& path() const { return path_; }

  private:
    void release() noexcept;

    std::string path_;
    void* handle_ = nullptr;
    VSTPluginMainProc entry_ = nullptr;
};

} // namespace vsthost
