// tunegate on the real machine: an X display for the window (Xvfb) and SDL's
// "disk" audio driver, which plays to a file in real time, in place of a
// sound card.  The music the device got is the kit's own mixing, it lasts
// as long as the child ran, and it fades out at the stop.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "song_module.h"
#include "sound_fixture.h"
#include "virtual_display.h"

extern char** environ;

namespace {

using namespace music_test;

TEST(Device, TheSoundCardPlaysTheMusicWhileTheChildRunsAndFadesItOut) {
    fs::path raw;
    int status = -1;
    fs::path folder = GameFolder("device", {"tunegate"});
    {
        testsupport::VirtualDisplay server("800x600x24");
        ASSERT_FALSE(server.Name().empty()) << "Xvfb (Debian's xvfb) must be installed";
        fs::copy_file(testsupport::BinFolder() / "probe_child", folder / "clipshow");
        raw = folder / "sound.raw";
        std::string command = "cd '" + folder.string() + "' && DISPLAY=" + server.Name() +
                              " SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw.string() +
                              "' SKYVOX_PROBE_WAIT=1.0 SKYVOX_VIDEO= SKYVOX_MACHINE_FD= LSAN_OPTIONS=suppressions=" +
                              std::string(MUSIC_TEST_SOURCE) + "/lsan.supp ./tunegate >out.txt 2>&1";
        status = std::system(command.c_str());
    }
    ASSERT_EQ(status, 0) << testsupport::ReadFile(folder / "out.txt");
    EXPECT_EQ(testsupport::ReadFile(folder / "out.txt").find("Sound device"), std::string::npos);

    std::string bytes = testsupport::ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    size_t first = 0, last = samples.size();
    while (first < samples.size() && samples[first] == 0) ++first;
    while (last > first && samples[last - 1] == 0) --last;
    ASSERT_LT(first, last) << "the device got only silence";
    first -= first % 2;
    double seconds = double(last - first) / 2 / 44100;
    EXPECT_GT(seconds, 1.0);
    EXPECT_LT(seconds, 2.0);
    // The kit's own mixing, from the song's start.
    std::vector<int16_t> expected = KitMix(22050);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), samples.begin() + long(first)));
    // The last frames before the silence are the fade's: far below the music.
    int peak = 0, tail = 0;
    for (size_t i = first; i < last; ++i) peak = std::max(peak, std::abs(int(samples[i])));
    for (size_t i = last - 2 * 16; i < last; ++i) tail = std::max(tail, std::abs(int(samples[i])));
    EXPECT_LT(tail, peak / 10);
}

}  // namespace
