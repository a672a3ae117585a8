// Files over 2 GiB on every target, 32-bit ARM included: an output of 3 GiB (sparse, so it
// takes no disk) is inspected, replaced and read back like any other file.
#include "tools/common/FileBytes.h"
#include "tools/common/InputError.h"
#include "tools/common/OutputFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(LargeFiles, AFileOfThreeGibibytesIsInspectedReplacedAndMeasured) {
    static_assert(sizeof(off_t) == 8, "64-bit file offsets on every target");
    std::string folder = (fs::temp_directory_path() / "tarvex-large-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
    const std::string big = folder + "/big.wav";
    constexpr off_t kThreeGib = off_t{3} << 30;
    {
        const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kThreeGib), 0) << std::strerror(errno);
        close(fd);
    }

    const tools::OutputTarget target = tools::inspectOutput(big, "-o", true);
    EXPECT_EQ(target.kind, tools::OutputTarget::Kind::RegularFile);
    EXPECT_EQ(target.existing.st_size, kThreeGib);
    {
        tools::OutputFile file(target);
        ASSERT_EQ(write(file.fd(), "RIFF", 4), 4);
        file.commit();
    }
    struct stat after {};
    ASSERT_EQ(stat(big.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, 4);

    // Read as an input, it is refused for its size, not for a number too large to hold.
    ASSERT_EQ(truncate(big.c_str(), kThreeGib), 0);
    try {
        tools::readFileBytes(big);
        ADD_FAILURE() << "a 3 GiB input was read";
    } catch (const tools::InputError& e) {
        EXPECT_EQ(std::string(e.what()),
                  big + ": holds more than 16 MB, more than any input it reads");
    }
    fs::remove_all(folder);
}
