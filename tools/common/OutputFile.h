// Files written so that nothing is harmed: a regular file (or a new name) gets its bytes
// under a temporary name beside it and is replaced in one rename when they are complete;
// a device, a pipe or standard output is written in place, never replaced; a symbolic
// link is followed to the file it names; a file that may not be written is refused; and
// an output that is one of the inputs is refused before any work is done.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace tools {

struct OutputTarget {
    enum class Kind { StandardOutput, NewFile, RegularFile, Other };
    std::string path;     // as the user typed it, for messages
    std::string option;   // the option that named it ("-o"), for messages
    std::string realPath; // where the bytes go: a symbolic link's target
    Kind kind = Kind::NewFile;
    struct stat existing {}; // for RegularFile and Other

    bool replacesFile() const { return kind == Kind::NewFile || kind == Kind::RegularFile; }
};

// Looks at an output path before anything is rendered. "-" is standard output when
// `streamAllowed`. Throws InputError for a folder, for a file the user may not write, and
// for a read-only file even when root could (a file marked read-only was marked so on
// purpose, and replacing it by rename would bypass the mark anyway).
OutputTarget inspectOutput(const std::string& path, const std::string& option, bool streamAllowed);

// Throws InputError when the output is the file `input` names (same device and inode, or
// the same path when neither exists yet). An empty input is skipped; "-" is standard input.
void refuseSameFile(const OutputTarget& output, const std::string& input,
                    const std::string& inputRole);

// One output being written: `fd()` is a seekable descriptor (what libsndfile needs), the
// bytes reach the target by commit(), and an uncommitted file leaves no trace.
class OutputFile {
  public:
    explicit OutputFile(const OutputTarget& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    // Bytes still free for an unprivileged writer on the file system the file is built on.
    std::uint64_t freeBytes() const;
    // A temporary file's path, empty for the private one behind a stream or a device.
    const std::string& temporaryPath() const { return temporary_; }

    // Appends bytes to the file being built; throws InputError naming the target.
    void write(const std::vector<unsigned char>& bytes);

    // Renames the finished file into place, or copies it to the stream or device. The
    // descriptor must no longer be in use. Throws InputError naming the target.
    void commit();

  private:
    void discard() noexcept;

    OutputTarget target_;
    std::string temporary_;
    int fd_ = -1;
    int destination_ = -1; // a device or pipe opened for writing; standard output is 1
    bool committed_ = false;
};

// The whole of `bytes` to the target, through an OutputFile.
void writeWholeFile(const OutputTarget& target, const std::vector<unsigned char>& bytes);

} // namespace tools
