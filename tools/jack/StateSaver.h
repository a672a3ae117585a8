// Saves the plug-in's state off the audio thread: once the sound settings have stayed
// unchanged for a short quiet time, and at exit.
#pragma once

#include "tools/common/Instrument.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace jackhost {

class StateSaver {
  public:
    using ChangeCount = std::function<std::uint64_t()>;
    using Report = std::function<void(const std::string& line)>;

    // `changes` grows whenever the sound settings change (read from the saver's thread).
    StateSaver(std::string path, tools::Instrument& instrument, ChangeCount changes,
               double quietSec, Report report);
    ~StateSaver();
    StateSaver(const StateSaver&) = delete;
    StateSaver& operator=(const StateSaver&) = delete;

    void start();
    // Ends the thread and saves once more; true when that save reached the disk. Safe to
    // call twice (the second call reports the first one's result).
    bool finish();

    std::uint64_t saves() const { return saves_.load(); }

  private:
    void run(std::uint64_t saved);
    bool save();

    std::string path_;
    tools::Instrument& instrument_;
    ChangeCount changes_;
    double quietSec_;
    Report report_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool finished_ = false;
    bool finalSaved_ = false;
    std::string lastError_;
    std::atomic<std::uint64_t> saves_{0};
};

} // namespace jackhost
