// Unfinished output files that must not outlive the process: on SIGINT, SIGTERM, SIGHUP or
// SIGPIPE they are removed, and the process then dies by the same signal, so that its parent
// (a shell, make, a script) sees the interruption as it would from any other tool.
#pragma once

#include <string>

namespace tools {

// Installs the handlers; once per process, before the first file is registered.
void removeTemporaryFilesOnSignals();

// Registers a file for removal on a signal; false when all slots are taken (a handful are
// ever in use at once). Forgetting it again is the owner's job once it is renamed or removed.
bool registerTemporaryFile(const std::string& path);
void forgetTemporaryFile(const std::string& path);

} // namespace tools
