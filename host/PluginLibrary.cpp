// Opening a plug-in library and finding its entry point.
#include "host/PluginLibrary.h"

#include "host/LoadError.h"

#include <dlfcn.h>
#include <utility>

namespace vsthost {

namespace {

// A plug-in keeps data for the life of the process (shared tables, the C++ runtime's
// emergency exception pool). In a build with LeakSanitizer its image stays mapped after
// dlclose, so the leak check at exit still sees that data as reachable and can name the
// plug-in's functions in a report.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kKeepImage = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kKeepImage = RTLD_NODELETE;
#else
constexpr int kKeepImage = 0;
#endif
#else
constexpr int kKeepImage = 0;
#endif

std::string lastDlError() {
    const char* text = dlerror();
    return text ? text : "unknown reason";
}
} // namespace

PluginLibrary::PluginLibrary(const std::string& path) : path_(path) {
    dlerror(); // forget any earlier failure so the messages below are ours
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepImage);
    if (!handle_) throw LoadError("cannot open plug-in '" + path + "': " + lastDlError());

    // The entry point is a function; going through the object pointer dlsym returns
    // is the documented POSIX way to get at it.
    void* symbol = dlsym(handle_, "VSTPluginMain");
    if (!symbol) {
        release();
        throw LoadError("'" + path + "' is not a VST 2.4 plug-in: no entry point VSTPluginMain");
    }
    entry_ = reinterpret_cast<VSTPluginMainProc>(symbol);
}

PluginLibrary::~PluginLibrary() {
    release();
}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, nullptr)),
      entry_(std::exchange(other.entry_, nullptr)) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        entry_ = std::exchange(other.entry_, nullptr);
    }
    return *this;
}

void PluginLibrary::release() noexcept {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

} // namespace vsthost
