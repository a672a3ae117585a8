// Progress bar: silent for the first second, then redrawn about ten times a second.
#include "tools/Progress.h"

#include <cstdio>
#include <unistd.h>

namespace tools {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
} // namespace

// The total is clamped to at least 1 so update() never divides by zero, and drawing is enabled
// only when stderr is a terminal, keeping redirected logs free of carriage returns.
ProgressBar::ProgressBar(std::int64_t totalFrames, bool enabled)
    : total_(totalFrames > 0 ? totalFrames : 1), enabled_(enabled && isatty(STDERR_FILENO)),
      start_(Clock::now()), lastDraw_(start_) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(std::int64_t framesDone) {
    if (!enabled_) return;
    const Clock::time_point now = Clock::now();
    if (now - start_ < kQuietFor || now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    const double done = double(framesDone) / double(total_);
    // For example, 30% done fills 12 of the 40 cells.
    const int filled = static_cast<int>(done * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(stderr, "\r[%s] %3d%%", bar, static_cast<int>(done * 100.0));
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    // Overwrites the line with 48 spaces, wider than the 47 characters of "[bar] 100%", then
    // returns the cursor; drawn_ makes a second call harmless.
    std::fprintf(stderr, "\r%*s\r", kWidth + 8, "");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace tools
