// Output inspection, same-file checks and the temporary-file-then-rename write.
#include "tools/common/OutputFile.h"

#include "tools/common/InputError.h"
#include "tools/common/TemporaryFiles.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tools {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw InputError(what);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a symbolic link names, relative links read from the link's own folder.
std::string linkTarget(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return link;
    const std::string named(target, std::size_t(length));
    if (named[0] == '/' || link.find('/') == std::string::npos) return named;
    return folderOf(link) + "/" + named;
}

std::string resolved(const std::string& path) {
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
}

bool writeAll(int fd, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

// A file nobody else can see: deleted as soon as it is made, so no signal can leave it.
int privateTemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    const std::string base = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    const int fd = open(base.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string pattern = base + "/tarvex-render-XXXXXX";
    const int made = mkstemp(pattern.data());
    if (made >= 0) unlink(pattern.c_str());
    return made;
}

} // namespace

OutputTarget inspectOutput(const std::string& path, const std::string& option, bool streamAllowed) {
    OutputTarget target;
    target.path = path;
    target.option = option;
    target.realPath = path;
    if (path == "-") {
        if (!streamAllowed) fail(option + ": standard output is taken by the audio");
        if (isatty(STDOUT_FILENO))
            fail(option + " -: standard output is a terminal; redirect it to a file or a pipe");
        target.kind = OutputTarget::Kind::StandardOutput;
        return target;
    }
    if (path.empty()) fail(option + ": the file name is empty");

    struct stat link {};
    if (lstat(path.c_str(), &link) != 0) {
        if (errno != ENOENT) fail(path + ": " + std::strerror(errno));
    } else if (S_ISLNK(link.st_mode)) {
        // Follow the link: a dangling one names the file to create, at the end of its
        // chain (a link to a dangling link must not replace the link in the middle).
        if (stat(path.c_str(), &target.existing) == 0) {
            target.realPath = resolved(path);
        } else {
            struct stat hop {};
            int hops = 0;
            while (lstat(target.realPath.c_str(), &hop) == 0 && S_ISLNK(hop.st_mode)) {
                if (++hops > 40) fail(path + ": too many levels of symbolic links");
                target.realPath = linkTarget(target.realPath);
            }
        }
    }
    if (stat(target.realPath.c_str(), &target.existing) != 0) {
        if (errno != ENOENT) fail(path + ": " + std::strerror(errno));
        const std::string folder = folderOf(target.realPath);
        if (access(folder.c_str(), W_OK | X_OK) != 0)
            fail(path + ": cannot create a file in " + folder + ": " + std::strerror(errno));
        target.kind = OutputTarget::Kind::NewFile;
        return target;
    }
    const mode_t mode = target.existing.st_mode;
    if (S_ISDIR(mode)) fail(path + ": is a folder, not a file");
    if (S_ISREG(mode) && (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        fail(path + ": is read-only; refusing to replace it (make it writable or choose "
                    "another name)");
    if (access(target.realPath.c_str(), W_OK) != 0)
        fail(path + ": you may not write it (" + std::strerror(errno) + ")");
    target.kind = S_ISREG(mode) ? OutputTarget::Kind::RegularFile : OutputTarget::Kind::Other;
    if (target.kind == OutputTarget::Kind::RegularFile) {
        // A regular file is replaced by renaming a new one over it, which its folder must
        // allow: found now, not once the render is done.
        const std::string folder = folderOf(target.realPath);
        struct stat place {};
        if (access(folder.c_str(), W_OK | X_OK) != 0 || stat(folder.c_str(), &place) != 0)
            fail(path + ": cannot replace a file in " + folder + ": " + std::strerror(errno));
        const uid_t me = geteuid();
        if ((place.st_mode & S_ISVTX) != 0 && me != 0 && target.existing.st_uid != me &&
            place.st_uid != me)
            fail(path +
                 ": belongs to another user, in a folder where only they may replace "
                 "it (" +
                 folder + " is sticky); choose another name");
    }
    return target;
}

void refuseSameFile(const OutputTarget& output, const std::string& input,
                    const std::string& inputRole) {
    if (input.empty() || !output.replacesFile()) return;
    struct stat in {};
    const bool inputExists =
        input == "-" ? fstat(STDIN_FILENO, &in) == 0 : stat(input.c_str(), &in) == 0;
    bool same = false;
    if (output.kind == OutputTarget::Kind::RegularFile && inputExists)
        same = in.st_dev == output.existing.st_dev && in.st_ino == output.existing.st_ino;
    else if (!inputExists && input != "-")
        same = resolved(folderOf(input)) + "/" + input.substr(input.find_last_of('/') + 1) ==
               resolved(folderOf(output.realPath)) + "/" +
                   output.realPath.substr(output.realPath.find_last_of('/') + 1);
    if (same)
        fail(output.path + ": is also the " + inputRole + "; refusing to overwrite it (give " +
             output.option + " another name)");
}

OutputFile::OutputFile(const OutputTarget& target) : target_(target) {
    if (!target.replacesFile()) {
        fd_ = privateTemporaryFile();
        if (fd_ < 0)
            fail(target.path +
                 ": cannot make a temporary file to build it in: " + std::strerror(errno));
        if (target.kind == OutputTarget::Kind::StandardOutput) {
            destination_ = STDOUT_FILENO;
        } else {
            // Opened now, so that a refusal shows before the render; a pipe waits here for
            // its reader, as with any writer.
            destination_ = open(target.realPath.c_str(), O_WRONLY | O_CLOEXEC);
            if (destination_ < 0) {
                const int error = errno;
                close(fd_);
                fail(target.path + ": cannot open it for writing: " + std::strerror(error));
            }
        }
        return;
    }
    // Beside the file it replaces, so that the rename stays on one file system and is
    // atomic. Signals wait while the file is made and registered, so none can leave it.
    const std::string folder = folderOf(target.realPath);
    // The hidden name adds 17 bytes; a name near the longest a folder takes is cut, so
    // that any name that may be written may also be built.
    constexpr std::size_t kMaxName = 255 - 17;
    const std::string base =
        target.realPath.substr(target.realPath.find_last_of('/') + 1).substr(0, kMaxName);
    std::string pattern =
        (folder == "." && target.realPath.find('/') == std::string::npos ? std::string()
                                                                         : folder + "/") +
        "." + base + ".partial-XXXXXX";
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &previous);
    fd_ = mkostemp(pattern.data(), O_CLOEXEC);
    const int error = errno;
    if (fd_ >= 0) {
        temporary_ = pattern;
        registerTemporaryFile(temporary_);
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (fd_ < 0) fail(target.path + ": cannot create a file there: " + std::strerror(error));

    // A replaced file keeps its permissions (and its owner, where we may set it); a new one
    // gets those a new file normally gets, which mkstemp does not give.
    if (target.kind == OutputTarget::Kind::RegularFile) {
        fchmod(fd_, target.existing.st_mode & 07777);
        if (geteuid() == 0) (void)!fchown(fd_, target.existing.st_uid, target.existing.st_gid);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
}

std::uint64_t OutputFile::freeBytes() const {
    struct statvfs room {};
    if (fstatvfs(fd_, &room) != 0) return UINT64_MAX; // unknown: the writes will tell
    return std::uint64_t(room.f_bavail) * std::uint64_t(room.f_frsize);
}

OutputFile::~OutputFile() {
    if (!committed_) discard();
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (destination_ > STDOUT_FILENO) close(destination_);
    destination_ = -1;
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        forgetTemporaryFile(temporary_);
    }
}

void OutputFile::commit() {
    if (destination_ >= 0) {
        // Copy the finished bytes to the stream or device.
        std::vector<unsigned char> buffer(1 << 16);
        bool ok = lseek(fd_, 0, SEEK_SET) == 0;
        while (ok) {
            const ssize_t got = read(fd_, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = writeAll(destination_, buffer.data(), std::size_t(got));
        }
        const int error = errno;
        discard();
        if (!ok)
            fail((target_.kind == OutputTarget::Kind::StandardOutput ? "standard output"
                                                                     : target_.path) +
                 ": writing failed: " + std::strerror(error));
        committed_ = true;
        return;
    }
    if (fsync(fd_) != 0 || close(fd_) != 0) {
        const int error = errno;
        fd_ = -1;
        discard();
        fail(target_.path + ": writing failed: " + std::strerror(error));
    }
    fd_ = -1;
    if (std::rename(temporary_.c_str(), target_.realPath.c_str()) != 0) {
        const int error = errno;
        discard();
        fail(target_.path + ": cannot move the finished file into place: " + std::strerror(error));
    }
    forgetTemporaryFile(temporary_);
    committed_ = true;
    // The rename is on the disk only once the folder is: a power cut before that would
    // bring back the old file (or none) although the new one was reported written.
    const std::string folder = folderOf(target_.realPath);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) {
        const int error = errno;
        if (dir >= 0) close(dir);
        fail(folder + ": cannot flush the folder after writing " + target_.path + ": " +
             std::strerror(error));
    }
    close(dir);
}

void OutputFile::write(const std::vector<unsigned char>& bytes) {
    if (!writeAll(fd_, bytes.data(), bytes.size()))
        fail(target_.path + ": writing failed: " + std::strerror(errno));
}

void writeWholeFile(const OutputTarget& target, const std::vector<unsigned char>& bytes) {
    OutputFile file(target);
    file.write(bytes);
    file.commit();
}

} // namespace tools
