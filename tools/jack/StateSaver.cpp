// State saver thread.
#include "tools/jack/StateSaver.h"

#include "tools/jack/StateFile.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace jackhost {

StateSaver::StateSaver(std::string path, tools::Instrument& instrument, ChangeCount changes,
                       double quietSec, Report report)
    : path_(std::move(path)), instrument_(instrument), changes_(std::move(changes)),
      quietSec_(quietSec), report_(std::move(report)) {}

StateSaver::~StateSaver() {
    finish();
}

void StateSaver::start() {
    // Counted here, not in the thread: a change made before the thread first looks must
    // still be saved.
    const std::uint64_t baseline = changes_();
    thread_ = std::thread([this, baseline] { run(baseline); });
}

bool StateSaver::finish() {
    if (finished_) return finalSaved_;
    finished_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    finalSaved_ = save();
    return finalSaved_;
}

// The plug-in hands out its chunk from any thread while the audio thread plays: its
// parameter values are single words read whole.
bool StateSaver::save() {
    try {
        saveStateFile(path_, instrument_.stateChunk());
        saves_.fetch_add(1);
        lastError_.clear();
        return true;
    } catch (const std::exception& e) {
        // Said once, not at every attempt while the disk stays full or read-only.
        if (e.what() != lastError_) report_(std::string("cannot save the state: ") + e.what());
        lastError_ = e.what();
        return false;
    }
}

void StateSaver::run(std::uint64_t saved) {
    using Clock = std::chrono::steady_clock;
    const auto quiet =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(quietSec_));
    const auto poll = std::clamp<Clock::duration>(quiet / 4, std::chrono::milliseconds(5),
                                                  std::chrono::milliseconds(100));
    std::uint64_t seen = saved;
    Clock::time_point changedAt = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, poll);
        if (stopping_) break;
        const std::uint64_t now = changes_();
        if (now != seen) {
            seen = now;
            changedAt = Clock::now();
        } else if (seen != saved && Clock::now() - changedAt >= quiet) {
            lock.unlock();
            (void)save();
            lock.lock();
            saved = seen;
        }
    }
}

} // namespace jackhost
