// The module that makemodule composes, read by libopenmpt and by the two
// players' own tools.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "compose.h"
#include "sound_fixture.h"

namespace {

using namespace music_test;

// The tool runs twice as a separate process, so output that hung on the time, an address or
// leftover memory would differ between the files. The checks after that use only the first file,
// since the second is the same byte for byte.
TEST(Module, MakemoduleWritesTheSameLoopingTuneEveryTime) {
    fs::path folder = testsupport::FreshFolder("module-tool");
    fs::path one = folder / "one.gdm", two = folder / "two.gdm";
    std::string tool = (testsupport::BinFolder() / "makemodule").string();
    ASSERT_EQ(std::system((tool + " " + one.string()).c_str()), 0);
    ASSERT_EQ(std::system((tool + " " + two.string()).c_str()), 0);
    std::string bytes = testsupport::ReadFile(one);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(testsupport::ReadFile(two), bytes);

    // The channel map is 32 bytes from offset 81, with 255 for a channel not in use. Counting
    // stops at the first 255, so a map of 0, 15, 7, 255, ... gives 3, and the loop after it wants
    // 255 in all the places left. The casts matter: where char is signed, a stored 0xFF would read
    // as -1 and never equal 255.
    int used = 0;
    while (used < 32 && uint8_t(bytes[size_t(81 + used)]) != 255) ++used;
    for (int c = used; c < 32; ++c) EXPECT_EQ(uint8_t(bytes[size_t(81 + c)]), 255) << "a gap in the map";
    EXPECT_EQ(used, makemodule::Channels);

    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(module, nullptr);
    const char* type = openmpt_module_get_metadata(module, "type");
    EXPECT_STREQ(type, "gdm");
    // The library allocated this string, so it goes back through the library's own call, once the
    // comparison has read it.
    openmpt_free_string(type);
    EXPECT_EQ(openmpt_module_get_num_channels(module), used);
    double seconds = openmpt_module_get_duration_seconds(module);
    EXPECT_NEAR(seconds, makemodule::LoopSeconds(), 0.001);
    EXPECT_GE(seconds, 20);
    EXPECT_LE(seconds, 40);
    // Four seconds of stereo at 22050 Hz are 176400 values but 88200 frames. The read call counts
    // frames, hence the halving; a tune of at least 20 seconds fills the buffer.
    std::vector<int16_t> samples(size_t(22050) * 2 * 4);
    size_t frames = openmpt_module_read_interleaved_stereo(module, 22050, samples.size() / 2, samples.data());
    EXPECT_EQ(frames, samples.size() / 2);
    EXPECT_GT(Rms(samples, 0, samples.size()), 1000);
    openmpt_module_destroy(module);

    // Two independent readers, each through its own command-line player.
    char duration[64];
    // The width of 6 counts the point and the three decimals, so 27.5 seconds become "00:27.500",
    // zero padded.
    std::snprintf(duration, sizeof duration, "%02d:%06.3f", int(seconds) / 60, std::fmod(seconds, 60.0));
    std::string openmpt = testsupport::CommandOutput("openmpt123 --info " + one.string() + " 2>&1");
    EXPECT_NE(openmpt.find("Type.......: gdm"), std::string::npos) << openmpt;
    EXPECT_NE(openmpt.find("Channels...: " + std::to_string(used)), std::string::npos) << openmpt;
    EXPECT_NE(openmpt.find(std::string("Duration...: ") + duration), std::string::npos) << openmpt;
    std::string xmp = testsupport::CommandOutput("xmp --load-only -v " + one.string() + " 2>&1");
    EXPECT_NE(xmp.find("Module type  : GDM"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("Channels     : " + std::to_string(used)), std::string::npos) << xmp;
    // xmp's text has whole seconds only, so the duration is rounded before it is split: 27.5 gives
    // 28 and "0min28s".
    int whole = int(std::lround(seconds));
    EXPECT_NE(xmp.find("Duration     : " + std::to_string(whole / 60) + "min" + std::to_string(whole % 60) + "s"),
              std::string::npos)
        << xmp;
}

}  // namespace
