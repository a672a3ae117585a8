// Watches the pattern files while the program plays: an edited file is read again on the
// main thread and handed to the sequencer, which takes it at the next bar line. A file
// with a mistake leaves the playing version alone. A switch of the sequencer's clock
// goes through here too, as it makes every pattern again with the loader's means.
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
    // Converts one pattern file's text for a sequencer on `clock`; throws InputError
    // (file:line) on a mistake.
    using Load = std::function<LoopPattern(const std::string& path, const std::string& text,
                                           ClockSource clock)>;
    // Told of each file reloaded, with the text it was read from (a panel's row).
    using Reloaded = std::function<void(std::size_t index, const std::string& text)>;

    // `paths` in the sequencer's order, as loaded at start for a sequencer on `clock`.
    PatternReloader(std::vector<std::string> paths, Load load,
                    ClockSource clock = ClockSource::Internal);

    // Before check() first runs.
    void onReload(Reloaded reloaded) { reloaded_ = std::move(reloaded); }

    // Not the audio thread. Looks at every file; each one changed since it was last read
    // is read again and offered to the sequencer. Returns the lines to tell the user (a
    // reload, or the mistake that kept the old version). The reloads are told to
    // onReload's function afterwards, with no lock of this one held.
    std::vector<std::string> check(Sequencer& sequencer);

    // Any thread but the audio thread (a panel's step editor), while check() may run on
    // another. The file of pattern `index` was just written by this program, with what
    // the sequencer already has: it is not read again for that.
    void wrote(std::size_t index);
    // A pattern added to the sequencer after the others, from `path`, to watch too.
    void watch(const std::string& path);

    // Not the audio thread (a panel): every pattern made again from `texts` (pattern i's
    // what it plays now) for a sequencer on `clock`, and offered to it as one clock
    // switch; files reloaded from then on are made for `clock` too. On a mistake in any
    // of them nothing is offered and the InputError (file:line) is thrown.
    void switchClock(Sequencer& sequencer, ClockSource clock,
                     const std::vector<std::string>& texts);

  private:
    struct Seen {
        bool exists = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Seen&) const = default;
    };
    static Seen look(const std::string& path);
    std::string reload(Sequencer& sequencer, std::size_t index, std::string& text);

    std::mutex mutex_; // check() against wrote(), watch() and switchClock()
    std::vector<std::string> paths_;
    Load load_;
    ClockSource clock_;
    Reloaded reloaded_;
    std::vector<Seen> seen_;
};

} // namespace jackhost
