// A render is bounded by its input, not by what a pattern expands to: a small file whose
// repeats reach millions of steps or changes is either rendered in the memory a short one
// takes, or refused by the length limit before any work.
#include <gtest/gtest.h>

#ifdef TARVEX_RENDER_PATH

#include "render_fixture.h"
#include "support/SanitizerBuild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace render_fixture;

extern char** environ;

namespace {

struct Measured {
    int status = -1;
    long peakKb = 0; // the largest resident set the renderer had
    std::string err;
};

class BoundsTest : public RenderTest {
  protected:
    // The renderer run with `args` (paths in the scratch folder given whole), measured on its own
    // (a shell in between, or the other tests' children, would count in RUSAGE_CHILDREN).
    Measured measure(std::vector<std::string> args) const {
        args.insert(args.begin(), TARVEX_RENDER_PATH);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string errors = path("stderr");
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Measured out;
        pid_t child = 0;
        const int spawned =
            posix_spawn(&child, TARVEX_RENDER_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return out;
        int status = 0;
        struct rusage usage {};
        EXPECT_EQ(wait4(child, &status, 0, &usage), child);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        out.peakKb = usage.ru_maxrss; // kilobytes on Linux
        out.err = read("stderr");
        return out;
    }
};

// Far above the few megabytes the render's own state changes by, far below the hundreds of
// megabytes a pattern written out in memory took.
constexpr long kMarginKb = 32 * 1024;

} // namespace

TEST_F(BoundsTest, AHugeExpansionRendersInTheMemoryOfAShortOneOrIsRefusedFirst) {
    const std::string header = "tempo 300\nsteps 64\n"; // steps of 12.5 ms
    write("short.txt", header + "set cutoff 40\nC2 D2:S E2\n");
    const Measured small =
        measure({"-q", "-r", "8000", path("short.txt"), "-o", path("short.wav")});
    ASSERT_EQ(small.status, 0) << small.err;

    // 200 set lines played 10,000 times: two million changes around 10,000 steps, which
    // written out took some 600 MB.
    std::string sets = "repeat 10000\n" + header + "C2\n";
    for (int i = 0; i < 200; ++i)
        sets += "set cutoff " + std::to_string(i % 100) + "\n";
    write("sets.txt", sets);
    const Measured many =
        measure({"-q", "-r", "8000", "--tail", "0", path("sets.txt"), "-o", path("sets.wav")});
    EXPECT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.err, "");
    // 125 s at 8 kHz, and a frame for the set lines that stand at the very end.
    EXPECT_EQ(readWav(path("sets.wav")).info.frames, 10000 * 100 + 1);

    // A line of eight steps played 10,000 times, in a pattern played 10,000 times: 800
    // million steps, more than three years. Refused from its length before any is walked.
    write("line.txt", "repeat 10000\nC2 D2 E2 F2 . . . . *10000\n");
    const Measured line = measure({"-q", path("line.txt"), "-o", path("line.w64")});
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.err, "tarvex-render: " + path("line.w64") +
                            ": the render would last 27777:46:42.000, more than two hours; "
                            "--long renders it all the same\n");
    EXPECT_FALSE(fs::exists(path("line.w64")));
    // Asked for with --long, it is still more than a WAV file holds.
    const Measured wav = measure({"-q", "--long", path("line.txt"), "-o", path("line.wav")});
    EXPECT_EQ(wav.status, 1);
    EXPECT_EQ(wav.err, "tarvex-render: " + path("line.wav") +
                           ": the render would last 27777:46:42.000 and take 26460.0 GB, more "
                           "than a WAV file can hold (4.3 GB); write .w64 or .rf64 (or --type "
                           "w64) instead\n");
    EXPECT_FALSE(fs::exists(path("line.wav")));

    if (TARVEX_ASAN_BUILD) GTEST_SKIP() << "AddressSanitizer holds freed memory back";
    EXPECT_LT(many.peakKb, small.peakKb + kMarginKb);
    EXPECT_LT(line.peakKb, small.peakKb + kMarginKb);
    EXPECT_LT(wav.peakKb, small.peakKb + kMarginKb);
}

#endif
