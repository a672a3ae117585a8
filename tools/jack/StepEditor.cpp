// Rows edited from the page, played from the next bar and saved to their files.
#include "tools/jack/StepEditor.h"

#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"
#include "tools/common/OutputFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace jackhost {
namespace {

// An outcome that carries only the error text.
panel::EditOutcome refused(std::string why) {
    panel::EditOutcome out;
    out.error = std::move(why);
    return out;
}

// When there is no slash, npos + 1 wraps to 0 and the whole path is returned: "a.txt" stays
// "a.txt", and "dir/a.txt" gives "a.txt".
std::string baseName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// The trailing slash is kept so that a file name can be appended directly. A bare name gives "",
// which puts new files in the working directory.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Six significant digits without trailing zeros: 120 gives "120" and 120.5 gives "120.5".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// How many taken names a new pattern looks past for a free one.
constexpr int kMaxNameTries = 1000;

} // namespace

// A slot's position in slots_ is its index for the sequencer and the reloader. A file that cannot
// be read or parsed still gets a slot, carrying the reason, so construction does not fail.
StepEditor::StepEditor(std::vector<std::string> paths, Sequencer& sequencer, Build build,
                       PatternReloader* reloader, ClockSource clock, ClockName clockName)
    : sequencer_(sequencer), build_(std::move(build)), reloader_(reloader), clock_(clock),
      clockName_(std::move(clockName)) {
    // With no name function given, each clock gets a fixed name.
    if (!clockName_)
        clockName_ = [](ClockSource c) {
            return std::string(c == ClockSource::Midi ? "MIDI clock" : "internal clock");
        };
    for (std::string& path : paths) {
        Slot slot;
        slot.reading = readFile(path);
        slot.path = std::move(path);
        slots_.push_back(std::move(slot));
    }
}

// A file the box could load at start but not now (edited meanwhile) is shown with why.
RowReading StepEditor::readFile(const std::string& path) {
    // Read and parse failures both become a reading with the reason; nothing is thrown out.
    try {
        const std::vector<std::uint8_t> bytes = tools::readFileBytes(path);
        return readText(path, std::string(bytes.begin(), bytes.end()));
    } catch (const std::exception& e) {
        RowReading reading;
        reading.reason = e.what();
        return reading;
    }
}

RowReading StepEditor::readText(const std::string& path, const std::string& text) {
    try {
        return readRow(tools::parsePattern(path, text));
    } catch (const std::exception& e) {
        RowReading reading;
        reading.reason = e.what();
        return reading;
    }
}

// slots_ grows in addPattern and changes in reloaded, both under mutex_, so counting takes the
// lock too.
std::int32_t StepEditor::patternCount() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::int32_t(slots_.size());
}

std::string StepEditor::describe(std::int32_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return message(std::size_t(index));
}

// The caller holds mutex_. An index out of range gives an empty pattern with slot -1. Each step is
// sent as [gate, pitch, octave+1, accent, slide]: gate 1, pitch 3, octave 0 with an accent gives
// [1,3,1,1,0]. The page's octave is one higher, and edit subtracts the one back.
std::string StepEditor::message(std::size_t index) const {
    if (index >= slots_.size()) return "{\"type\":\"pattern\",\"slot\":-1,\"steps\":[]}";
    const Slot& slot = slots_[index];
    const StepRow& row = slot.reading.row;
    std::string out =
        "{\"type\":\"pattern\",\"slot\":" + std::to_string(index) +
        ",\"name\":" + panel::jsonString(baseName(slot.path)) +
        ",\"clock\":" + panel::jsonString(clockName_(clock_)) +
        ",\"midiClock\":" + (clock_ == ClockSource::Midi ? "true" : "false") +
        ",\"editable\":" + (slot.reading.editable ? "true" : "false") +
        ",\"reason\":" + panel::jsonString(slot.reading.reason) +
        ",\"unsaved\":" + (slot.unsaved ? "true" : "false") + ",\"tempo\":" + number(row.tempoBpm) +
        ",\"stepsPerBar\":" + std::to_string(row.stepsPerBar) +
        ",\"octave\":" + std::to_string(row.baseOctave) +
        ",\"seed\":" + (slot.seed >= 0 ? std::to_string(slot.seed) : "null") + ",\"steps\":[";
    for (std::size_t i = 0; i < row.steps.size(); ++i) {
        const RowStep& s = row.steps[i];
        out += (i > 0 ? ",[" : "[") + std::to_string(int(s.gate)) + "," + std::to_string(s.pitch) +
               "," + std::to_string(s.octave + 1) + "," + (s.accent ? "1," : "0,") +
               (s.slide ? "1]" : "0]");
    }
    return out + "]}";
}

panel::EditOutcome StepEditor::edit(const panel::PanelRequest& request) {
    using Kind = panel::PanelRequest::Kind;
    // The lock is held for the whole edit, including the file writes in save and addPattern.
    const std::lock_guard<std::mutex> lock(mutex_);
    if (request.kind == Kind::NewPattern) return addPattern();
    if (request.kind == Kind::Clock)
        return switchClock(request.position == 1 ? ClockSource::Midi : ClockSource::Internal);
    const std::size_t index = std::size_t(request.index);
    // The negative test uses the signed index, since the cast alone would turn -1 into a huge
    // value.
    if (request.index < 0 || index >= slots_.size())
        return refused("no pattern " + std::to_string(request.index));
    Slot& slot = slots_[index];
    if (!slot.reading.editable)
        return refused(baseName(slot.path) + " is shown read-only: " + slot.reading.reason +
                       "; edit it as text");
    if (request.kind == Kind::Save) return save(index);

    // The edit works on a copy. Only change() commits it, so a refused edit leaves the slot as it
    // was.
    StepRow row = slot.reading.row;
    switch (request.kind) {
    case Kind::EditStep: {
        // The cast turns a negative position into a huge one, so that is refused here too.
        if (std::size_t(request.position) >= row.steps.size())
            return refused("the pattern has " + std::to_string(row.steps.size()) + " steps");
        RowStep step;
        step.gate = RowStep::Gate(request.gate);
        step.pitch = request.note;
        step.octave = request.octave - 1;
        step.accent = request.accent;
        step.slide = request.slide;
        // The note is checked as if the step played, whatever its gate, so a rest must also carry
        // a pitch inside MIDI's range.
        const int note = row.midiNote({RowStep::Gate::Note, step.pitch, step.octave});
        if (note < 0 || note > 127) return refused("that note is outside MIDI's 0 to 127");
        row.steps[std::size_t(request.position)] = step;
        break;
    }
    case Kind::Length:
        // Growing appends default steps, and shrinking drops steps from the end.
        row.steps.resize(request.value, RowStep{});
        break;
    case Kind::Tempo:
        // The page sends tempo in tenths: 1205 becomes 120.5 BPM.
        row.tempoBpm = request.value / 10.0;
        break;
    case Kind::Line:
        randomLine(row, request.value);
        break;
    default:
        return refused("not a step editor request");
    }
    panel::EditOutcome out = change(slot, index, row);
    // Only a Line request records its value as the seed. Other edits keep the earlier seed, and
    // the reply carries the new row.
    if (out.ok) slot.seed = request.kind == Kind::Line ? std::int64_t(request.value) : slot.seed;
    if (out.ok) out.message = message(index);
    return out;
}

// The row as the notation gives it back, to the sequencer from its next bar line.
panel::EditOutcome StepEditor::change(Slot& slot, std::size_t index, const StepRow& row) {
    // The row is written out as text and parsed again, so the sequencer gets exactly what the
    // saved file would give. If the parse or the build throws, nothing is offered and the slot is
    // unchanged.
    StepRow next = row;
    normalizeTies(next);
    try {
        const tools::Pattern pattern = tools::parsePattern(slot.path, writeRow(next));
        auto loop = std::make_unique<LoopPattern>(build_(pattern, slot.path, clock_));
        sequencer_.collectReplaced();
        sequencer_.offerPattern(index, std::move(loop));
    } catch (const std::exception& e) {
        return refused(e.what());
    }
    // The slot takes the new row only after the sequencer has been offered it, and is then marked
    // unsaved until save.
    slot.reading.row = std::move(next);
    slot.unsaved = true;
    panel::EditOutcome out;
    out.ok = true;
    return out;
}

// `what` is the label passed to inspectOutput for this file.
void StepEditor::write(const std::string& path, const std::string& text, const char* what) const {
    tools::writeWholeFile(tools::inspectOutput(path, what, false),
                          std::vector<unsigned char>(text.begin(), text.end()));
}

// The caller holds mutex_ and has checked the index and that the row is editable.
panel::EditOutcome StepEditor::save(std::size_t index) {
    Slot& slot = slots_[index];
    try {
        write(slot.path, writeRow(slot.reading.row), "pattern");
    } catch (const std::exception& e) {
        return refused(std::string("not saved: ") + e.what());
    }
    // What the file now says is what the sequencer has: no reload of it.
    if (reloader_ != nullptr) reloader_->wrote(index);
    slot.unsaved = false;
    panel::EditOutcome out;
    out.ok = true;
    out.message = message(index);
    return out;
}

// A bar of rests in a new file beside the first pattern, with the first one's tempo.
panel::EditOutcome StepEditor::addPattern() {
    // The new pattern is 16 rest steps. It takes its tempo, steps per bar, gate and octave from
    // the first pattern only when that pattern is editable.
    Slot slot;
    slot.reading.editable = true;
    slot.reading.row = emptyRow(16);
    if (!slots_.empty() && slots_.front().reading.editable) {
        const StepRow& first = slots_.front().reading.row;
        slot.reading.row.tempoBpm = first.tempoBpm;
        slot.reading.row.stepsPerBar = first.stepsPerBar;
        slot.reading.row.gatePercent = first.gatePercent;
        slot.reading.row.baseOctave = first.baseOctave;
    }
    const std::string folder = slots_.empty() ? std::string() : folderOf(slots_.front().path);
    // Names start past the current count: with 2 slots, pattern-3.txt is tried first. lstat makes
    // even a dangling link count as taken.
    for (int n = int(slots_.size()) + 1; n < int(slots_.size()) + kMaxNameTries; ++n) {
        const std::string path = folder + "pattern-" + std::to_string(n) + ".txt";
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
            slot.path = path;
            break;
        }
    }
    if (slot.path.empty()) return refused("no free name for a new pattern file");
    const std::string text = writeRow(slot.reading.row);
    // The pattern is built before anything is written, so text that fails to parse never reaches
    // the disk. If the sequencer has no room, the file just written is removed again.
    try {
        auto loop = std::make_unique<LoopPattern>(
            build_(tools::parsePattern(slot.path, text), slot.path, clock_));
        write(slot.path, text, "new pattern");
        if (sequencer_.addPattern(std::move(loop)) < 0) {
            (void)unlink(slot.path.c_str());
            return refused("no room for more patterns in this run (" +
                           std::to_string(slots_.size()) + " now)");
        }
    } catch (const std::exception& e) {
        return refused(std::string("no new pattern: ") + e.what());
    }
    // The reloader starts watching the file only once the slot is about to exist.
    if (reloader_ != nullptr) reloader_->watch(slot.path);
    slots_.push_back(std::move(slot));
    panel::EditOutcome out;
    out.ok = true;
    out.message = message(slots_.size() - 1);
    return out;
}

// Every pattern as it plays now, made again for the other clock. A row edited and not
// saved plays as the page has it; the others as their files say (a file changed since
// and not yet reloaded is taken as it now is). The page is sent the rows again when done.
panel::EditOutcome StepEditor::switchClock(ClockSource clock) {
    panel::EditOutcome out;
    out.ok = true;
    // Asking for the clock already in use succeeds without a reply message.
    if (clock == clock_) return out;
    // Every text is gathered and every pattern built before anything is handed over, so any
    // failure keeps the old clock and all the old patterns.
    std::vector<std::string> texts;
    try {
        for (const Slot& slot : slots_) {
            if (slot.unsaved) {
                texts.push_back(writeRow(slot.reading.row));
                continue;
            }
            const std::vector<std::uint8_t> bytes = tools::readFileBytes(slot.path);
            texts.emplace_back(bytes.begin(), bytes.end());
        }
        if (reloader_ != nullptr) {
            reloader_->switchClock(sequencer_, clock, texts);
        } else {
            std::vector<std::unique_ptr<LoopPattern>> patterns;
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                const tools::Pattern pattern = tools::parsePattern(slots_[i].path, texts[i]);
                // Without a reloader, a pattern with `set` lines is refused.
                if (!pattern.sets.empty())
                    throw tools::InputError(baseName(slots_[i].path) +
                                            " has `set` lines, which only the plug-in can read");
                patterns.push_back(
                    std::make_unique<LoopPattern>(build_(pattern, slots_[i].path, clock)));
            }
            sequencer_.collectReplaced();
            sequencer_.offerClock(clock, std::move(patterns));
        }
    } catch (const std::exception& e) {
        return refused(std::string("the clock stays ") + clockName_(clock_) + ": " + e.what());
    }
    // clock_ changes only after success. Bumping the revision marks the rows as needing to be sent
    // to the page again.
    clock_ = clock;
    revision_.fetch_add(1, std::memory_order_acq_rel);
    return out;
}

// The text that was just reloaded replaces the slot's reading. Any unsaved edit is dropped, and
// the seed is reset to -1, which message() shows as null.
void StepEditor::reloaded(std::size_t index, const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index >= slots_.size()) return;
    Slot& slot = slots_[index];
    slot.reading = readText(slot.path, text);
    slot.unsaved = false;
    slot.seed = -1;
    revision_.fetch_add(1, std::memory_order_acq_rel);
}

} // namespace jackhost
