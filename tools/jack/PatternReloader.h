// Watches the pattern files while the program plays: an edited file is read again on the
// main thread and handed to the sequencer, which takes it at the next bar line. A file
// with a mistake leaves the playing version alone.
#pragma once

#include "tools/jack/Sequencer.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace jackhost {

class PatternReloader {
  public:
    // Reads and converts one pattern file; throws InputError (file:line) on a mistake.
    using Load = std::function<LoopPattern(const std::string& path)>;

    // `paths` in the sequencer's order, as loaded at start.
    PatternReloader(std::vector<std::string> paths, Load load);

    // Not the audio thread. Looks at every file; each one changed since it was last read
    // is read again and offered to the sequencer. Returns the lines to tell the user (a
    // reload, or the mistake that kept the old version).
    std::vector<std::string> check(Sequencer& sequencer);
    // Not the audio thread: reads pattern `index` again whether or not it changed (a panel).
    std::string reload(Sequencer& sequencer, std::size_t index);

    // Any thread but the audio thread (a panel's step editor), while check() may run on
    // another. The file of pattern `index` was just written by this program, with what
    // the sequencer already has: it is not read again for that.
    void wrote(std::size_t index);
    // A pattern added to the sequencer after the others, from `path`, to watch too.
    void watch(const std::string& path);

  private:
    struct Seen {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Seen&) const = default;
    };
    static Seen look(const std::string& path);

    std::mutex mutex_; // check() against wrote() and watch()
    std::vector<std::string> paths_;
    Load load_;
    std::vector<Seen> seen_;
};

} // namespace jackhost
