// Progress bar: silent for the first second, then redrawn about ten times a second.
#include "tools/render/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace tools {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;
constexpr int kLineWidth = kWidth + 40;

// "1:05" or "1:02:03".
std::string clock(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}
} // namespace

std::string progressLine(double done, double elapsedSec) {
    done = std::clamp(done, 0.0, 1.0);
    const int filled = static_cast<int>(done * kWidth);
    std::string bar(std::size_t(kWidth), '-');
    bar.replace(0, std::size_t(filled), std::size_t(filled), '#');
    // The rate so far predicts the rest: rendering speed is steady once it has started.
    const std::string remaining = done > 0.0 ? clock(elapsedSec * (1.0 - done) / done) : "?";
    char text[kLineWidth + 1];
    std::snprintf(text, sizeof text, "[%s] %3d%%  %s elapsed, %s left", bar.c_str(),
                  static_cast<int>(done * 100.0), clock(elapsedSec).c_str(), remaining.c_str());
    return text;
}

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
    const double elapsedSec = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\r%s", progressLine(done, elapsedSec).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace tools
