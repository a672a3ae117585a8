// The command-line reader both tools share: how values attach to options, and what it
// refuses.
#include "tools/common/ArgumentReader.h"
#include "tools/common/InputError.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Read {
    std::string name, value;
};

// Reads every argument; options in `valued` take a value, the rest are flags or words.
std::vector<Read> readAll(std::vector<const char*> args, const std::vector<std::string>& valued) {
    args.insert(args.begin(), "prog");
    tools::ArgumentReader reader(static_cast<int>(args.size()), args.data());
    std::vector<Read> out;
    while (reader.next()) {
        const std::string name = reader.name();
        bool takesValue = false;
        for (const std::string& v : valued)
            takesValue = takesValue || v == name;
        out.push_back({name, takesValue ? reader.take() : reader.raw()});
    }
    return out;
}

// The message of the InputError that f throws, or "accepted".
template <class F> std::string refusal(F f) {
    try {
        f();
    } catch (const tools::InputError& e) {
        return e.what();
    }
    return "accepted";
}

TEST(ArgumentReader, ValuesAttachByEqualsOrTheNextArgument) {
    const auto read =
        readAll({"--rate=48000", "-b", "64", "--plugin", "a=b.so", "-o=x.wav", "in.mid"},
                {"--rate", "-b", "--plugin"});
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0].name, "--rate");
    EXPECT_EQ(read[0].value, "48000");
    EXPECT_EQ(read[1].value, "64");
    EXPECT_EQ(read[2].value, "a=b.so"); // a value may hold '=' itself
    // Only long options split at '=': a short one is left whole for the caller to refuse.
    EXPECT_EQ(read[3].name, "-o=x.wav");
    EXPECT_EQ(read[4].name, "in.mid");
}

TEST(ArgumentReader, RefusesAMissingValueAndAValueOnAFlag) {
    const char* missing[] = {"prog", "--plugin"};
    tools::ArgumentReader a(2, missing);
    ASSERT_TRUE(a.next());
    EXPECT_EQ(refusal([&] { a.take(); }), "--plugin needs a value");

    // An empty value means nothing to any option ("-p ''" from an unset variable): it is
    // refused, whether after '=' (which does not take the next argument instead) or alone.
    const struct {
        std::vector<const char*> args;
        const char* message;
    } empties[] = {{{"prog", "--tail=", "next"}, "--tail needs a value, not an empty one"},
                   {{"prog", "-p", ""}, "-p needs a value, not an empty one"},
                   {{"prog", "--plugin", "", "x"}, "--plugin needs a value, not an empty one"}};
    for (const auto& e : empties) {
        tools::ArgumentReader r(static_cast<int>(e.args.size()), e.args.data());
        ASSERT_TRUE(r.next());
        EXPECT_EQ(refusal([&] { r.take(); }), e.message);
    }

    const char* valued[] = {"prog", "--quiet=yes"};
    tools::ArgumentReader b(2, valued);
    ASSERT_TRUE(b.next());
    EXPECT_EQ(b.name(), "--quiet");
    EXPECT_EQ(refusal([&] { b.flag(); }), "--quiet takes no value");
}

TEST(ArgumentReader, NumbersAreCheckedAgainstTheirRange) {
    EXPECT_EQ(tools::numberArgument("--tail", "2.5", 0, 60), 2.5);
    EXPECT_EQ(tools::wholeNumberArgument("--block", "8192", 1, 8192), 8192);
    const struct {
        const char* text;
        double low, high;
        bool whole;
        const char* message;
    } refused[] = {
        {"", 0, 60, false, "-x: '' is not a number"},
        {"12abc", 0, 60, false, "-x: '12abc' is not a number"},
        {"inf", 0, 60, false, "-x: 'inf' is not a number"},
        {"nan", 0, 60, false, "-x: 'nan' is not a number"},
        {"1000", 8000, 384000, false, "-x: 1000 is outside 8000 to 384000"},
        {"0.001", 0.01, 600, false, "-x: 0.001 is outside 0.01 to 600"},
        {"1.5", 1, 16, true, "-x: needs a whole number"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(refusal([&] {
                      if (c.whole)
                          tools::wholeNumberArgument("-x", c.text, c.low, c.high);
                      else
                          tools::numberArgument("-x", c.text, c.low, c.high);
                  }),
                  c.message);
    }
}

} // namespace
