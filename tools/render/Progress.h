// A progress bar on the terminal for renders that take more than about a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tools {

// The bar's text for `done` (0 to 1) of the work after `elapsedSec`: the bar, the percentage,
// the time spent and the time the rest will take at the same rate; shorter than a terminal
// of `columns` columns (the line must not wrap, or each redraw starts a new line): the bar
// narrows, then goes, then the text is cut.
std::string progressLine(double done, double elapsedSec, int columns = 80);

class ProgressBar {
  public:
    // Draws on standard error, and only when that is a terminal and `enabled` holds.
    ProgressBar(std::int64_t totalFrames, bool enabled);
    ~ProgressBar();

    void update(std::int64_t framesDone);

    // Clears the bar's line, leaving the terminal as it was.
    void finish();

  private:
    using Clock = std::chrono::steady_clock;
    std::int64_t total_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point start_;
    Clock::time_point lastDraw_;
    std::size_t drawnLength_ = 0;
};

} // namespace tools
