// The panel's step editor: a row for each pattern the sequencer plays, changed by the
// page's requests. Every change is written in the notation, read back by the same parser
// the pattern files go through and handed to the sequencer, which takes it at the next
// bar line; saving writes that same text to the pattern's file. The page names patterns
// by number only: the files are the ones the box was started with, and new ones the box
// names itself in the first one's folder.
#pragma once

#include "tools/jack/PatternReloader.h"
#include "tools/jack/Sequencer.h"
#include "tools/jack/StepRow.h"
#include "tools/panel/Protocol.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace jackhost {

class StepEditor {
  public:
    // A pattern with no `set` lines for a sequencer on `clock`; throws InputError.
    using Build = std::function<LoopPattern(const tools::Pattern& pattern, const std::string& name,
                                            ClockSource clock)>;
    // How the page names a clock ("MIDI clock").
    using ClockName = std::function<std::string(ClockSource clock)>;

    // On the main thread before the server starts: reads each file (in the sequencer's
    // order) into a row. The reloader, if any, is told of files written here and makes
    // the patterns of a clock switch (its loader reads `set` lines); without one a
    // pattern with them cannot switch. `clock` is what the sequencer follows.
    StepEditor(std::vector<std::string> paths, Sequencer& sequencer, Build build,
               PatternReloader* reloader, ClockSource clock, ClockName clockName = nullptr);

    // The server thread.
    std::int32_t patternCount();
    // A "pattern" message: the row of pattern `index` (empty steps when it has none).
    std::string describe(std::int32_t index);
    // A request of an editor kind with its numbers in range (parseRequest).
    panel::EditOutcome edit(const panel::PanelRequest& request);
    // Any thread: counts the rows changed other than by a request (a file reloaded, the
    // clock switched), after which the page is sent the playing pattern's row again.
    std::uint64_t revision() const { return revision_.load(std::memory_order_acquire); }

    // Not the audio thread (the reloader's thread): pattern `index` was read again from
    // its file, `text`, and handed to the sequencer; its row becomes the file's.
    void reloaded(std::size_t index, const std::string& text);

  private:
    struct Slot {
        std::string path;
        RowReading reading;
        std::int64_t seed = -1; // the seed of its line, -1 when it has none
        bool unsaved = false;
    };
    static RowReading readFile(const std::string& path);
    static RowReading readText(const std::string& path, const std::string& text);
    panel::EditOutcome switchClock(ClockSource clock);
    panel::EditOutcome change(Slot& slot, std::size_t index, const StepRow& row);
    panel::EditOutcome save(std::size_t index);
    panel::EditOutcome addPattern();
    std::string message(std::size_t index) const;
    void write(const std::string& path, const std::string& text, const char* what) const;

    std::mutex mutex_; // requests against each other, should two threads ever send them
    Sequencer& sequencer_;
    Build build_;
    PatternReloader* reloader_;
    ClockSource clock_;
    ClockName clockName_;
    std::vector<Slot> slots_;
    std::atomic<std::uint64_t> revision_{0};
};

} // namespace jackhost
