// Output types by extension or --type, and the refusal of renders a type cannot hold.
#include "tools/common/InputError.h"
#include "tools/render/AudioFormat.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Only the output-related fields are set. The defaults are 24-bit samples with -f not given.
tools::Options output(const std::string& path, const std::string& type = "",
                      tools::SampleFormat samples = tools::SampleFormat::Int24,
                      bool formatGiven = false) {
    tools::Options o;
    o.output = path;
    o.type = type;
    o.format = samples;
    o.formatGiven = formatGiven;
    return o;
}

} // namespace

TEST(AudioFormat, FollowsTheExtensionUnlessATypeIsNamed) {
    // Only the last path component's extension counts, and case is ignored ("dir.x/A.FLAC"). "-",
    // /dev/null and the unknown ".1" fall back to WAV. --type wins over the extension in any case
    // ("W64"), even over ".txt".
    const std::pair<tools::Options, tools::FileType> cases[] = {
        {output("a.wav"), tools::FileType::Wav},
        {output("dir.x/A.FLAC"), tools::FileType::Flac},
        {output("a.ogg"), tools::FileType::Ogg},
        {output("a.aif"), tools::FileType::Aiff},
        {output("a.w64"), tools::FileType::W64},
        {output("a.rf64"), tools::FileType::Rf64},
        {output("a.caf"), tools::FileType::Caf},
        {output("a.au"), tools::FileType::Au},
        {output("-"), tools::FileType::Wav},
        {output("/dev/null"), tools::FileType::Wav},
        {output("take.1"), tools::FileType::Wav},
        {output("a.wav", "flac"), tools::FileType::Flac},
        {output("-", "W64"), tools::FileType::W64},
        {output("notes.txt", "wav"), tools::FileType::Wav},
    };
    for (const auto& [options, type] : cases) {
        SCOPED_TRACE(options.output + " --type " + options.type);
        std::string warning;
        EXPECT_EQ(tools::chooseAudioFormat(options, warning).type, type);
        EXPECT_EQ(warning, "");
    }
    std::string warning;
    // Naming -f for Ogg only warns; the render is still accepted.
    tools::chooseAudioFormat(output("a.ogg", "", tools::SampleFormat::Int16, true), warning);
    EXPECT_EQ(warning, "-f does not apply to Ogg Vorbis, which is compressed");
}

TEST(AudioFormat, RefusesUnknownTypesAndSamplesATypeCannotHold) {
    // The messages are matched exactly, including the list of types each one offers.
    const std::pair<tools::Options, std::string> cases[] = {
        {output("song.mp3"),
         "song.mp3: '.mp3' is not a type it writes (.wav .w64 .rf64 .flac .ogg .aiff .caf .au); "
         "name one with --type"},
        {output("a.wav", "mp3"), "--type: 'mp3' is not wav, w64, rf64, flac, ogg, aiff, caf or au"},
        {output("a.flac", "", tools::SampleFormat::Float32),
         "a.flac: FLAC holds 16 or 24-bit samples, not float (use -f 16 or -f 24)"},
    };
    for (const auto& [options, message] : cases) {
        std::string warning;
        try {
            tools::chooseAudioFormat(options, warning);
            ADD_FAILURE() << options.output << " accepted";
        } catch (const tools::InputError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST(AudioFormat, ALengthThatDoesNotFitIsRefusedWithWhatItWouldBe) {
    // tempo 20, one step per bar, 10000 steps: 12 s each, 33:20:00 in all.
    const std::int64_t frames = std::int64_t(120000.0 * 44100.0);
    const tools::AudioFormat wav{tools::FileType::Wav, tools::SampleFormat::Int24};
    try {
        tools::checkLengthFits(wav, frames, 2, 44100.0, "long.wav");
        ADD_FAILURE() << "a 32 GB WAV file was accepted";
    } catch (const tools::InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "long.wav: the render would last 33:20:00.000 and take 31.8 GB, more than a "
                  "WAV file can hold (4.3 GB); write .w64 or .rf64 (or --type w64) instead");
    }
    // These types take the same length without complaint.
    for (const tools::FileType roomy :
         {tools::FileType::W64, tools::FileType::Rf64, tools::FileType::Caf, tools::FileType::Flac,
          tools::FileType::Ogg})
        EXPECT_NO_THROW(tools::checkLengthFits({roomy, tools::SampleFormat::Int24}, frames, 2,
                                               44100.0, "long"));
    // Just below and just above what a RIFF size field can count.
    const std::int64_t fitting = (0xFFFFFFFFll - 4096) / 6;
    EXPECT_NO_THROW(tools::checkLengthFits(wav, fitting, 2, 44100.0, "edge.wav"));
    EXPECT_THROW(tools::checkLengthFits(wav, fitting + 1, 2, 44100.0, "edge.wav"),
                 tools::InputError);
    // At 16 bits a frame is 4 bytes, so the same count is about 2.86 GB and fits.
    EXPECT_NO_THROW(tools::checkLengthFits({tools::FileType::Wav, tools::SampleFormat::Int16},
                                           fitting + 1, 2, 44100.0, "edge.wav"));
}
