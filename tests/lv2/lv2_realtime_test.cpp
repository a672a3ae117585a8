// The LV2 run() keeps the real-time rules of the VST block: no heap call and no call
// that can wait, through notes, port changes, transport, presets and state restores.
#include "Lv2TestKit.h"
#include "support/AllocCounter.h"
#include "support/LockCounter.h"

#include <gtest/gtest.h>

using namespace lv2test;

TEST(Lv2Realtime, RunNeitherAllocatesNorLocks) {
    auto lv2 = startedLv2();
    const auto presets = lv2->presets();
    const auto symbols = lv2->controlInputSymbols();
    long allocations = 0;
    long locks = 0;
    std::uint32_t seed = 7;
    const auto random = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int block = 0; block < 400; ++block) {
        // Host-side work between runs: presets and state go through lilv, which
        // allocates, as it does in a real host's non-audio thread.
        if (block % 97 == 5) lv2->applyPreset(presets[random() % presets.size()].uri);
        if (block % 131 == 7) lv2->restoreState(lv2->saveState());
        lv2->setControl(symbols[random() % symbols.size()], float(random() % 3000) / 10.0f);
        if (block % 50 == 0) {
            lv2host::Transport position;
            position.speed = (block / 50) % 2 == 0 ? 1.0f : 0.0f;
            lv2->addPosition(0, position);
        }
        const std::uint32_t frames = 1 + random() % 700;
        for (int e = 0; e < 4; ++e) {
            const std::uint8_t message[3] = {static_cast<std::uint8_t>((e % 2 == 0) ? 0x90 : 0x80),
                                             static_cast<std::uint8_t>(30 + random() % 30),
                                             static_cast<std::uint8_t>(random() % 128)};
            lv2->addMidi(random() % frames, message);
        }
        testsupport::AllocationScope allocationScope;
        testsupport::LockScope lockScope;
        lv2->run(frames);
        locks += lockScope.stop();
        allocations += allocationScope.stop();
    }
    EXPECT_EQ(allocations, 0);
    if (testsupport::lockCountingAvailable()) {
        EXPECT_EQ(locks, 0);
    }
}
