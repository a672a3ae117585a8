// tarvex-render never harms a file: devices and pipes are written, not replaced; links are
// followed; read-only files and outputs that are inputs are refused before any work; an
// interrupted render leaves nothing behind; standard input and output work as streams.
#include <gtest/gtest.h>

#ifdef TARVEX_RENDER_PATH

#include "render_fixture.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

using namespace render_fixture;

extern char** environ;

namespace {

mode_t typeOf(const std::string& path) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0 ? (s.st_mode & S_IFMT) : 0;
}

} // namespace

TEST_F(RenderTest, DevicesPipesAndLinksAreWrittenThroughNotReplaced) {
    write("line.txt", kLine);
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o direct.wav").status, 0);
    const std::string direct = read("direct.wav");
    ASSERT_GT(direct.size(), 1000u);

    // A named pipe: the reader gets the whole file, and the pipe stays a pipe.
    ASSERT_EQ(mkfifo(path("p.wav").c_str(), 0644), 0);
    const Outcome piped =
        shell("cat p.wav > got.wav & \"$R\" -q --tail 0.2 line.txt -o p.wav; s=$?; wait; exit $s");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(typeOf(path("p.wav")), mode_t(S_IFIFO));
    EXPECT_EQ(read("got.wav"), direct);

    // A character device made here (the null device's numbers), so no system path is used.
    if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        const Outcome toDevice = run("-q --tail 0.2 line.txt -o null");
        EXPECT_EQ(toDevice.status, 0) << toDevice.err;
        EXPECT_EQ(typeOf(path("null")), mode_t(S_IFCHR));
        fs::remove(path("null"));
    } else {
        // Only a machine without the right to make device nodes gets here.
        std::cout << "[   NOTE   ] mknod refused (" << std::strerror(errno)
                  << "): the device case was not tried\n";
    }

    // A symbolic link: its target gets the render, the link stays; likewise for the state.
    write("target.wav", "an older take");
    fs::create_symlink("target.wav", path("link.wav"));
    write("target.state", "an older state");
    fs::create_symlink("target.state", path("link.state"));
    fs::create_symlink("new-target.wav", path("dangling.wav"));
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o link.wav --save-state link.state").status, 0);
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o dangling.wav").status, 0);
    EXPECT_EQ(typeOf(path("link.wav")), mode_t(S_IFLNK));
    EXPECT_EQ(typeOf(path("link.state")), mode_t(S_IFLNK));
    EXPECT_EQ(typeOf(path("dangling.wav")), mode_t(S_IFLNK));
    EXPECT_EQ(read("target.wav"), direct);
    EXPECT_EQ(read("new-target.wav"), direct);
    EXPECT_NE(read("target.state"), "an older state");
    EXPECT_GT(read("target.state").size(), 8u);
    // A chain of links that ends nowhere: the file is made at its end, every link stays.
    fs::create_directory(path("sub"));
    fs::create_symlink("sub/middle.wav", path("first.wav"));
    fs::create_symlink("end.wav", path("sub/middle.wav")); // relative to its own folder
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o first.wav").status, 0);
    EXPECT_EQ(typeOf(path("first.wav")), mode_t(S_IFLNK));
    EXPECT_EQ(typeOf(path("sub/middle.wav")), mode_t(S_IFLNK));
    EXPECT_EQ(read("sub/end.wav"), direct);

    // A replaced file keeps its permissions.
    write("kept.wav", "old");
    fs::permissions(path("kept.wav"), fs::perms(0640));
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o kept.wav").status, 0);
    EXPECT_EQ(fs::status(path("kept.wav")).permissions(), fs::perms(0640));
    EXPECT_EQ(read("kept.wav"), direct);
}

TEST_F(RenderTest, ReadOnlyFilesAndOutputsThatAreInputsAreRefusedBeforeRendering) {
    write("line.txt", kLine);
    write("song.mid", shortMidiFile());
    write("ro.wav", "a take marked read-only");
    write("ro.state", "a state marked read-only");
    fs::permissions(path("ro.wav"), fs::perms(0444));
    fs::permissions(path("ro.state"), fs::perms(0444));
    fs::create_hard_link(path("line.txt"), path("hardlink.wav"));
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o state.wav --save-state state.bin").status, 0);
    const std::vector<std::string> before = files();
    const std::string stateBytes = read("state.bin");

    struct Case {
        std::string args;
        std::string message; // the whole of standard error
    };
    const Case cases[] = {
        {"line.txt -o ro.wav",
         "ro.wav: is read-only; refusing to replace it (make it writable or choose another "
         "name)"},
        {"line.txt -o fine.wav --save-state ro.state",
         "ro.state: is read-only; refusing to replace it (make it writable or choose another "
         "name)"},
        {"line.txt -o line.txt -t wav",
         "line.txt: is also the input; refusing to overwrite it (give -o another name)"},
        {"line.txt -o hardlink.wav",
         "hardlink.wav: is also the input; refusing to overwrite it (give -o another name)"},
        {"song.mid -o song.mid --type wav",
         "song.mid: is also the input; refusing to overwrite it (give -o another name)"},
        {"line.txt -o fine.wav --save-state line.txt",
         "line.txt: is also the input; refusing to overwrite it (give --save-state another "
         "name)"},
        {"line.txt -o new.wav --save-state new.wav",
         "new.wav: is also the audio output (-o); refusing to overwrite it (give --save-state "
         "another name)"},
        {"line.txt -o state.bin -t wav --load-state state.bin",
         "state.bin: is also the state loaded by --load-state; refusing to overwrite it (give "
         "-o another name)"},
        {"- -o line.txt -t wav < line.txt",
         "line.txt: is also the input; refusing to overwrite it (give -o another name)"},
        {"line.txt -o .", ".: is a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = shell("\"$R\" " + c.args + " >/dev/null");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tarvex-render: " + c.message + "\n");
        EXPECT_EQ(files(), before);
    }
    EXPECT_EQ(read("line.txt"), kLine);
    EXPECT_EQ(read("ro.wav"), "a take marked read-only");
    EXPECT_EQ(read("ro.state"), "a state marked read-only");
    EXPECT_EQ(read("state.bin"), stateBytes);

    // A file writable by its owner only, seen by another user: the renderer running as
    // root tries it as "nobody", as a shared studio machine would.
    // (Only where "nobody" can reach the build tree at all.)
    fs::permissions(dir_, fs::perms(0755));
    const char* asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    if (geteuid() == 0 &&
        shell(std::string(asNobody) + "test -x \"$R\" -a -r line.txt").status == 0) {
        write("owned.wav", "root's take");
        fs::permissions(path("owned.wav"), fs::perms(0644));
        const Outcome other = shell(std::string(asNobody) + "\"$R\" -q line.txt -o owned.wav");
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err,
                  "tarvex-render: owned.wav: you may not write it (Permission denied)\n");
        EXPECT_EQ(read("owned.wav"), "root's take");

        // Writable by everyone, but in a sticky folder where only its owner may replace it
        // (as in /tmp): refused before rendering, not when the finished file is moved.
        fs::create_directory(path("shared"));
        fs::permissions(path("shared"), fs::perms(01777));
        write("shared/theirs.wav", "root's take");
        fs::permissions(path("shared/theirs.wav"), fs::perms(0666));
        const Outcome sticky =
            shell(std::string(asNobody) + "\"$R\" line.txt -o shared/theirs.wav");
        EXPECT_EQ(sticky.status, 1);
        EXPECT_EQ(sticky.err, "tarvex-render: shared/theirs.wav: belongs to another user, in a "
                              "folder where only they may replace it (shared is sticky); choose "
                              "another name\n");
        EXPECT_EQ(read("shared/theirs.wav"), "root's take");
    }

    // The longest name a folder takes can be written, though the file is built under a
    // longer hidden one.
    const std::string longName = std::string(251, 'n') + ".wav";
    const Outcome longOne = run("-q --tail 0.2 line.txt -o " + longName);
    EXPECT_EQ(longOne.status, 0) << longOne.err;
    EXPECT_TRUE(fs::exists(path(longName)));
    fs::remove(path(longName));

    // Loading a state and saving it back to the same file is an update, not a loss: the
    // new state replaces the old only once it is complete.
    const Outcome update =
        run("-q --tail 0.2 line.txt -o state.wav --load-state state.bin --param cutoff=20 "
            "--save-state state.bin");
    EXPECT_EQ(update.status, 0) << update.err;
    EXPECT_NE(read("state.bin"), stateBytes);
}

TEST_F(RenderTest, StandardInputAndOutputAreStreams) {
    write("line.txt", kLine);
    write("song.mid", shortMidiFile());
    ASSERT_EQ(run("-q --tail 0.2 line.txt -o direct.wav").status, 0);
    ASSERT_EQ(run("-q --tail 0.2 song.mid -o direct-mid.wav").status, 0);

    // Through a real pipe, which libsndfile alone cannot write a WAV file into.
    const Outcome piped = shell("\"$R\" --tail 0.2 line.txt -o - | cat > piped.wav");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(read("piped.wav"), read("direct.wav"));
    EXPECT_NE(piped.err.find("Wrote standard output"), std::string::npos) << piped.err;

    const Outcome flac = shell("\"$R\" -q --tail 0.2 line.txt -o - -t flac | cat > piped.flac");
    EXPECT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(readWav(path("piped.flac")).info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);

    const Outcome fromPipe = shell("cat line.txt | \"$R\" -q --tail 0.2 - -o stdin.wav");
    EXPECT_EQ(fromPipe.status, 0) << fromPipe.err;
    EXPECT_EQ(read("stdin.wav"), read("direct.wav"));
    const Outcome midiIn = shell("\"$R\" -q --tail 0.2 - -o stdin-mid.wav < song.mid");
    EXPECT_EQ(midiIn.status, 0) << midiIn.err;
    EXPECT_EQ(read("stdin-mid.wav"), read("direct-mid.wav"));

    const Outcome badInput = shell("printf 'C2 H2\\n' | \"$R\" -q - -o bad.wav");
    EXPECT_EQ(badInput.status, 1);
    EXPECT_EQ(badInput.err, "tarvex-render: standard input:1:4: unknown note 'H2'\n");
    EXPECT_FALSE(fs::exists(path("bad.wav")));
}

// A stream gets the same bytes as a file of the same render, for every type and sample
// format: written as rendered (header first) where the type allows, through a temporary
// file for FLAC, whose first block is known only at the end. Dither and 24-bit rounding are
// the file's, since the bytes are.
TEST_F(RenderTest, AStreamIsTheSameBytesAsAFile) {
    write("line.txt", kLine);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
    const struct {
        const char* type;
        const char* samples;
    } cases[] = {
        {"wav", "16"},    {"wav", "24"},  {"wav", "float"}, {"w64", "16"},     {"w64", "float"},
        {"rf64", "24"},   {"aiff", "16"}, {"aiff", "24"},   {"aiff", "float"}, {"caf", "24"},
        {"caf", "float"}, {"au", "16"},   {"au", "float"},  {"flac", "16"},    {"flac", "24"},
    };
    for (const auto& c : cases) {
        const std::string args =
            std::string("-q --tail 0.2 line.txt -t ") + c.type + " -f " + c.samples;
        SCOPED_TRACE(args);
        ASSERT_EQ(run(args + " -o file.out").status, 0);
        const Outcome piped = shell("\"$R\" " + args + " -o - | cat > piped.out");
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(read("piped.out"), read("file.out"));
        // A FIFO named by -o is a stream too.
        const Outcome fifo = shell("cat fifo > fifo.out & \"$R\" " + args + " -o fifo; wait");
        EXPECT_EQ(fifo.status, 0) << fifo.err;
        EXPECT_EQ(read("fifo.out"), read("file.out"));
    }
}

// Nothing of a streamed render's size is kept on the side: with no temporary folder at all,
// a render of a minute reaches the pipe whole. FLAC, which needs one, says so.
TEST_F(RenderTest, AStreamNeedsNoTemporaryFile) {
    write("line.txt", kLine);
    const Outcome wav =
        shell("TMPDIR=./missing \"$R\" -q --tail 60 line.txt -o - | wc -c > stdout");
    EXPECT_EQ(wav.status, 0) << wav.err;
    EXPECT_EQ(wav.err, "");
    // A minute of 24-bit stereo at 44.1 kHz, and more.
    EXPECT_GT(std::stoll(wav.out.empty() ? "0" : wav.out), 60ll * 44100 * 2 * 3);

    const Outcome flac = shell("TMPDIR=./missing \"$R\" -q line.txt -t flac -o - > /dev/null");
    EXPECT_EQ(flac.status, 1);
    EXPECT_NE(flac.err.find("standard output: cannot make a temporary file to build it in"),
              std::string::npos)
        << flac.err;
}

// Files over 2 GiB are files like any other on 32-bit targets too: an output of 3 GiB (a
// sparse one, which takes no disk) is found, replaced, and its space given back.
TEST_F(RenderTest, AnOutputOverTwoGibibytesIsReplacedOnEveryTarget) {
    write("line.txt", kLine);
    write("big.wav", "");
    constexpr off_t kThreeGib = off_t{3} << 30;
    static_assert(sizeof(off_t) == 8, "64-bit file offsets on every target");
    ASSERT_EQ(truncate(path("big.wav").c_str(), kThreeGib), 0) << std::strerror(errno);
    const Outcome r = run("-q --tail 0.2 line.txt -o big.wav");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_LT(fs::file_size(path("big.wav")), 1u << 20);
    EXPECT_EQ(readWav(path("big.wav")).info.channels, 2);
}

// A render is bounded before it starts: longer than two hours only with --long, and never
// more than the disk it is written to can hold (a file system of 1 MB, mounted for the
// test where it may be: as root).
TEST_F(RenderTest, LongRendersAreAskedForAndMustFitTheDisk) {
    write("line.txt", kLine);
    write("long.txt", "tempo 20\nsteps 1\nC2 *10000\n"); // 33 hours
    const Outcome refused = run("-q long.txt -o long.w64");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "tarvex-render: long.w64: the render would last 33:20:02.000, more "
                           "than two hours; --long renders it all the same\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"line.txt", "long.txt"}));

    fs::create_directory(path("small"));
    if (geteuid() != 0 ||
        std::system(
            ("mount -t tmpfs -o size=1m tmpfs '" + path("small") + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)!std::system(("umount '" + at + "'").c_str()); }
    } unmount{path("small")};
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"-q long.txt --long -o small/long.w64",
         "small/long.w64: the render takes 31.8 GB, but only 1.0 MB are free where it is written"},
        {"-q line.txt --tail 10 -o small/line.wav",
         "small/line.wav: the render takes 2.9 MB, but only 1.0 MB are free where it is written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("tarvex-render: ") + c.message + "\n");
    }
    const Outcome fits = run("-q line.txt --tail 0.2 -o small/line.wav");
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_TRUE(fs::exists(path("small/line.wav")));
}

TEST_F(RenderTest, ASignalRemovesTheUnfinishedFileAndEndsTheRenderByThatSignal) {
    // About an hour of sound: far longer to render than the test waits.
    write("long.txt", "tempo 20\nsteps 1\nC2 *300\n");
    write("out.wav", "the previous render");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // The child starts with the default action even if this test inherited an ignored
        // signal, as an interactive shell gives its foreground job.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string input = path("long.txt"), output = path("out.wav");
        const char* argv[] = {TARVEX_RENDER_PATH, "-q",   input.c_str(), "-o",
                              output.c_str(),     nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, TARVEX_RENDER_PATH, &actions, &attributes,
                              const_cast<char* const*>(argv), environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);

        // Wait until the render is writing its temporary file, then interrupt it.
        bool writing = false;
        for (int i = 0; i < 3000 && !writing; ++i) {
            for (const std::string& name : files())
                writing = writing || (name.rfind(".out.wav.partial-", 0) == 0 &&
                                      fs::file_size(path(name)) > 100000);
            if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(writing) << "no temporary file seen";
        ASSERT_EQ(kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(files(), (std::vector<std::string>{"long.txt", "out.wav"}));
        EXPECT_EQ(read("out.wav"), "the previous render");
    }
}

#endif
