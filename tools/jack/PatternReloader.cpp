// Pattern file watching by looking at each file's identity, size and time between bars.
#include "tools/jack/PatternReloader.h"

#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"

#include <sys/stat.h>

namespace jackhost {

PatternReloader::PatternReloader(std::vector<std::string> paths, Load load, ClockSource clock)
    : paths_(std::move(paths)), load_(std::move(load)), clock_(clock) {
    for (const std::string& path : paths_)
        seen_.push_back(look(path));
}

// An editor may write the file in place or replace it by a rename: either changes one of
// these. A file that is gone (mid-replace) is looked at again later.
PatternReloader::Seen PatternReloader::look(const std::string& path) {
    Seen seen;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return seen;
    seen.exists = true;
    seen.device = std::uint64_t(info.st_dev);
    seen.inode = std::uint64_t(info.st_ino);
    seen.size = std::uint64_t(info.st_size);
    seen.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return seen;
}

void PatternReloader::wrote(std::size_t index) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (index < paths_.size()) seen_[index] = look(paths_[index]);
}

void PatternReloader::watch(const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(path);
    seen_.push_back(look(path));
}

std::vector<std::string> PatternReloader::check(Sequencer& sequencer) {
    std::vector<std::string> lines;
    std::vector<std::pair<std::size_t, std::string>> reloaded;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        sequencer.collectReplaced();
        for (std::size_t i = 0; i < paths_.size(); ++i) {
            const Seen now = look(paths_[i]);
            if (!now.exists || now == seen_[i]) continue;
            // Remembered before reading: a mistake is told once, not at every look.
            seen_[i] = now;
            std::string text;
            lines.push_back(reload(sequencer, i, text));
            if (!text.empty()) reloaded.emplace_back(i, std::move(text));
        }
    }
    // Unlocked: the one told may lock its own and then call wrote() here.
    if (reloaded_)
        for (const auto& [index, text] : reloaded)
            reloaded_(index, text);
    return lines;
}

// `text` gets what was read when it is offered, and stays empty on a mistake.
std::string PatternReloader::reload(Sequencer& sequencer, std::size_t index, std::string& text) {
    const std::string& path = paths_[index];
    try {
        const std::vector<std::uint8_t> bytes = tools::readFileBytes(path);
        std::string read(bytes.begin(), bytes.end());
        sequencer.offerPattern(index, std::make_unique<LoopPattern>(load_(path, read, clock_)));
        text = std::move(read);
        return path + ": reloaded, plays from the next bar line";
    } catch (const std::exception& e) {
        return std::string(e.what()) + " (the playing version of " + path + " is kept)";
    }
}

void PatternReloader::switchClock(Sequencer& sequencer, ClockSource clock,
                                  const std::vector<std::string>& texts) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (texts.size() != paths_.size())
        throw tools::InputError("the patterns changed meanwhile: try again");
    std::vector<std::unique_ptr<LoopPattern>> patterns;
    for (std::size_t i = 0; i < paths_.size(); ++i)
        patterns.push_back(std::make_unique<LoopPattern>(load_(paths_[i], texts[i], clock)));
    sequencer.collectReplaced();
    sequencer.offerClock(clock, std::move(patterns));
    clock_ = clock;
}

} // namespace jackhost
