// What can be told about a plug-in file before the loader sees it, so that a failure names
// its cause: a missing file, a file that is no library, or a library for another machine.
#pragma once

#include <string>

namespace tools {

// The path to hand to the loader: a plain file name ("tarvex.so") means the file in the
// current folder, as it does for every other file on the command line (the loader alone
// would search the system's library folders instead).
std::string pluginPathAsTyped(const std::string& path);

// Throws InputError naming the cause when the file is missing, unreadable, not an ELF
// shared library, or built for another architecture (named from its ELF header).
// `shownAs` is the name the messages use: the path as the user typed it.
void checkPluginFile(const std::string& path, const std::string& shownAs);

// The plug-in a tool plays when none is named: tarvex.so beside the program (a build
// tree), else ../lib/vst/tarvex.so from the program's folder (an installation).
std::string defaultPluginPath();

// The architecture an ELF e_machine value stands for ("x86-64", "AArch64"...).
std::string machineName(unsigned machine, bool is64Bit);

} // namespace tools
