// Progress bar: silent for the first second, then redrawn about ten times a second.
#include "tools/render/Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tools {

namespace {
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr int kWidth = 40;     // the bar's width where there is room
constexpr int kNarrowest = 10; // below this the bar says too little to be worth its room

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

std::string progressLine(double done, double elapsedSec, int columns) {
    done = std::clamp(done, 0.0, 1.0);
    // The rate so far predicts the rest: rendering speed is steady once it has started.
    const std::string remaining = done > 0.0 ? clock(elapsedSec * (1.0 - done) / done) : "?";
    char text[96];
    std::snprintf(text, sizeof text, "%3d%%  %s elapsed, %s left", static_cast<int>(done * 100.0),
                  clock(elapsedSec).c_str(), remaining.c_str());
    const std::string times = text;
    // The last column stays free: writing into it wraps the line on some terminals.
    const int room = std::max(columns, 1) - 1;
    const int barWidth = std::min(kWidth, room - int(times.size()) - 3); // "[", "] "
    if (barWidth < kNarrowest) return times.substr(0, std::size_t(std::max(room, 0)));
    const int filled = static_cast<int>(done * barWidth);
    std::string bar(std::size_t(barWidth), '-');
    bar.replace(0, std::size_t(filled), std::size_t(filled), '#');
    return "[" + bar + "] " + times;
}

namespace {

// The width of the terminal on standard error now (it may have been resized).
int terminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

} // namespace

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
    const std::string line = progressLine(done, elapsedSec, terminalColumns());
    // A shorter line than the last (after a resize) overwrites all of it.
    const int clear = int(drawnLength_ > line.size() ? drawnLength_ - line.size() : 0);
    std::fprintf(stderr, "\r%s%*s", line.c_str(), clear, "");
    std::fflush(stderr);
    drawnLength_ = line.size();
    drawn_ = true;
}

void ProgressBar::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r%*s\r", int(drawnLength_), "");
    std::fflush(stderr);
    drawn_ = false;
}

} // namespace tools
