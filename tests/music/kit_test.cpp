// The music kit in-process: the driver's rates and channels, the module
// checks, the channel limit and the endless song.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "compose.h"
#include "machine_testing.h"
#include "music_kit.h"
#include "sound_fixture.h"

namespace {

using namespace music_test;

// Overwrites four bytes in place, lowest byte first, so 0x7FFFFFFF is stored as FF FF FF 7F. The
// string must already reach at + 4, as the index is not checked.
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

// The device settings and the kHz asked for, then the sample rate and channel count that must come
// out.
struct DriverCase {
    const char* device;
    uint16_t port;
    uint8_t irq, dma, kHz;
    int32_t rate, channels;
};

TEST(Kit, DriverTakesTheNearestUsualRateUpToTheDevicesHighestAndItsChannels) {
    machine::testing::ResetMachine();
    fs::path folder = GameFolder("kit-rates", {});
    fs::path wav = folder / "out.wav";
    setenv("SKYVOX_AUDIO", wav.c_str(), 1);
    // The request goes to the nearest usual rate, so 11 gives 11025 and 48 gives 44100, but no
    // higher than the device can play: SBPRO asked for 45 stays at 22050. A request of 0 takes the
    // device's highest rate, 44100 on SB16 and 22050 on SB1X.
    const DriverCase cases[] = {
        {"SB16", 0x220, 5, 1, 8, 8000, 2},    {"SB16", 0x220, 5, 1, 16, 16000, 2},
        {"SB16", 0x240, 10, 5, 22, 22050, 2}, {"SB16", 0x220, 5, 1, 45, 44100, 2},
        {"SB16", 0x220, 5, 1, 0, 44100, 2},   {"SBPRO", 0x220, 5, 1, 45, 22050, 2},
        {"SB1X", 0x220, 7, 1, 0, 22050, 1},   {"SB2X", 0x240, 3, 1, 45, 44100, 1},
        {"GUS", 0x240, 11, 5, 11, 11025, 2},  {"PAS", 0x388, 15, 7, 48, 44100, 2},
    };
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.kHz));
        // Copied out of the const table, so that whatever the call does to its arguments, the
        // cases stay as written.
        uint16_t port = c.port;
        uint8_t irq = c.irq, dma = c.dma;
        std::string file = (folder / (std::string(c.device) + ".MSE")).string();
        ASSERT_EQ(kit::LoadSoundDriver(file, 0, c.kHz, 4096, port, irq, dma), kit::DriverReady);
        EXPECT_EQ(kit::Kit().Format.rate, c.rate);
        EXPECT_EQ(kit::Kit().Format.channels, c.channels);
        // The 4096 are bytes and a sample takes two, so a block is 1024 frames in stereo and 2048
        // in mono.
        EXPECT_EQ(kit::Kit().Format.blockFrames, 4096 / (2 * c.channels));
        // Read while the driver is still loaded: the header must be right from the start, not only
        // after the unload.
        Wav written = ReadWav(wav);
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(written.rate, c.rate);
        EXPECT_EQ(written.channels, c.channels);
        kit::UnloadSoundDriver();
    }
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run later.
    unsetenv("SKYVOX_AUDIO");
}

TEST(Kit, DriverFilesThatAreNotForThisDevice) {
    machine::testing::ResetMachine();
    fs::path folder = GameFolder("kit-drivers", {});
    std::string good = testsupport::ReadFile(folder / "SB16.MSE");
    struct Case {
        const char* name;
        std::string bytes;  // written as SB16.MSE
        int32_t position;
        int16_t result;
    };
    // Valid text followed by enough newlines to pass the limit. It must give NoDriverMemory,
    // whereas trailing text in a short file gives BadDriverFile, so the two refusals stay
    // distinct.
    std::string huge = good + std::string(kit::DriverFileLimit, '\n');
    // The padding is 8 characters long to match position 8. The garbage carries an explicit length
    // because it holds a zero byte, at which a plain literal would end. The replace calls work on
    // temporary copies, so the good text stays whole for the later cases.
    const Case cases[] = {
        {"Good", good, 0, kit::DriverReady},
        {"AtAPosition", "padding!" + good, 8, kit::DriverReady},
        {"PositionPastEnd", good, 100000, kit::BadDriverFile},
        {"Empty", "", 0, kit::BadDriverFile},
        {"Garbage", std::string("\x01\xFF\x00garbage", 10), 0, kit::BadDriverFile},
        {"RateMissing", good.substr(0, good.find("rate")), 0, kit::BadDriverFile},
        {"PortNotHex", std::string(good).replace(good.find("220"), 3, "2G0"), 0, kit::BadDriverFile},
        {"DmaOutOfRange", std::string(good).replace(good.find("dmas 0"), 6, "dmas 9"), 0, kit::BadDriverFile},
        {"TrailingText", good + "more\r\n", 0, kit::BadDriverFile},
        {"TooLarge", huge, 0, kit::NoDriverMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(folder / "SB16.MSE", c.bytes);
        uint16_t port = 0x220;
        uint8_t irq = 5, dma = 1;
        EXPECT_EQ(kit::LoadSoundDriver((folder / "SB16.MSE").string(), c.position, 45, 4096, port, irq, dma), c.result);
        // Runs after refused loads too, so unloading has to cope with a driver that never started.
        kit::UnloadSoundDriver();
    }
    // A missing driver file stays missing.
    uint16_t port = 0x220;
    uint8_t irq = 5, dma = 1;
    EXPECT_EQ(kit::LoadSoundDriver((folder / "PAS2.MSE").string(), 0, 45, 4096, port, irq, dma), kit::BadDriverFile);
    EXPECT_FALSE(fs::exists(folder / "PAS2.MSE"));
}

// The change receives its own copy of the module and returns the bytes to write, so one composed
// module serves all the cases.
struct ModuleCase {
    const char* name;
    std::function<std::string(std::string)> change;
    int16_t result;
};

TEST(Kit, LoadSongModuleChecksTheModuleBeforePlayingIt) {
    machine::testing::ResetMachine();
    const std::string module = makemodule::ComposeModule();
    // The header holds the file positions of these tables. Reading them from the module keeps the
    // cases on the right bytes if the composer's layout moves.
    const uint32_t patterns = Le32(module, 123), sampleHeaders = Le32(module, 128);
    // The identification is judged before the contents: 156 bytes are too few for a header and
    // give BadFormatId, while a bare header of 157 passes that check and is then ModuleCorrupt.
    // The message case starts at 10 with the length of the whole file, so it ends 10 bytes past
    // the end. A high byte of 0x7F makes the pattern length at least 32512.
    const std::vector<ModuleCase> cases = {
        {"Good", [](std::string m) { return m; }, kit::ModuleLoaded},
        {"Empty", [](std::string) { return std::string(); }, kit::BadFormatId},
        {"ShorterThanAHeader", [](std::string m) { return m.substr(0, 156); }, kit::BadFormatId},
        {"WrongMagic", [](std::string m) { return m.replace(0, 4, "GDMX"); }, kit::BadFormatId},
        {"WrongSecondMagic", [](std::string m) { return m.replace(71, 4, "GMFX"); }, kit::BadFormatId},
        {"HeaderOnly", [](std::string m) { return m.substr(0, 157); }, kit::ModuleCorrupt},
        {"LastSampleByteMissing", [](std::string m) { return m.substr(0, m.size() - 1); }, kit::ModuleCorrupt},
        {"OrdersPastEnd", [](std::string m) { Put32(m, 118, uint32_t(m.size() - 2)); return m; }, kit::ModuleCorrupt},
        {"PatternLengthPastEnd", [patterns](std::string m) { m[patterns + 1] = char(0x7F); return m; },
         kit::ModuleCorrupt},
        {"PatternLengthZero", [patterns](std::string m) { m[patterns] = m[patterns + 1] = 0; return m; },
         kit::ModuleCorrupt},
        {"SampleLengthPastEnd", [sampleHeaders](std::string m) { Put32(m, sampleHeaders + 45, 0x7FFFFFFF); return m; },
         kit::ModuleCorrupt},
        {"MessagePastEnd", [](std::string m) { Put32(m, 137, 10); Put32(m, 141, uint32_t(m.size())); return m; },
         kit::ModuleCorrupt},
        {"CompressedSample", [sampleHeaders](std::string m) { m[sampleHeaders + 62 * 2 + 57] |= 0x10; return m; },
         kit::CannotUnpack},
        {"NoChannelInTheMap", [](std::string m) { return m.replace(81, 32, std::string(32, '\xFF')); },
         kit::ModuleCorrupt},
    };
    fs::path file = testsupport::FreshFolder("kit-modules") / "vx.gdm";
    // With 40 bytes of filler in front, the positions inside the module must be counted from its
    // own start and not from the file's.
    for (int32_t position : {0, 40}) {
        for (const ModuleCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(position));
            std::string bytes = c.change(module);
            testsupport::WriteFile(file, std::string(size_t(position), 'x') + bytes);
            int fd = open(file.c_str(), O_RDONLY);
            uint8_t header[kit::ModuleHeaderSize];
            // The fill shows what the load wrote: without it, a zero at header[157] could be there
            // by chance.
            std::memset(header, 0xAA, sizeof header);
            int16_t flag = 1;
            kit::LoadSongModule(int16_t(fd), position, flag, header);
            close(fd);
            EXPECT_EQ(flag, c.result);
            if (c.result == kit::ModuleLoaded) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 157), bytes.substr(0, 157));
                EXPECT_EQ(header[157], 0);
            }
            // Done after every case, loaded or refused, so that no song is carried into the next
            // load.
            kit::ReleaseSongModule();
        }
    }
    int16_t flag = 0;
    uint8_t header[kit::ModuleHeaderSize];
    kit::LoadSongModule(-1, 0, flag, header);  // a module that could not even be opened
    EXPECT_EQ(flag, kit::BadFormatId);
}

// Mixes `seconds` of the composed module with at most `channels` channels.
std::vector<int16_t> Mix(int32_t channels, double seconds, double skip = 0) {
    fs::path file = testsupport::FreshFolder("kit-mix") / "vx.gdm";
    testsupport::WriteFile(file, makemodule::ComposeModule());
    kit::SongMixer song;
    LoadSong(file, song);
    song.Rate = 22050;
    kit::LimitSongChannels(song, channels);
    // A frame is two samples, left and right: 4 seconds at 22050 make 88200 frames and 176400
    // samples.
    std::vector<int16_t> samples(size_t(seconds * song.Rate) * 2), skipped(size_t(skip * song.Rate) * 2);
    // The song keeps its place between calls, so mixing into a buffer that is thrown away moves it
    // forward. With the default skip of 0 this asks for no frames.
    kit::MixSong(song, skipped.data(), int32_t(skipped.size() / 2));
    kit::MixSong(song, samples.data(), int32_t(samples.size() / 2));
    kit::FreeSong(song);
    return samples;
}

TEST(Kit, OutputMixesAtMostTheGivenChannelsAndTheSongNeverEnds) {
    // Limits of 4 and 32 must sound the same, so the tune needs no more than four channels; limits
    // of 1 and 0 show that the limit really cuts, down to silence.
    std::vector<int16_t> all = Mix(32, 4), four = Mix(4, 4), lead = Mix(1, 4), none = Mix(0, 4);
    EXPECT_EQ(four, all);
    EXPECT_NE(lead, four);
    EXPECT_GT(Rms(lead, 0, lead.size()), 100);
    EXPECT_EQ(Rms(none, 0, none.size()), 0);
    // Well past the loop point the tune still plays.
    std::vector<int16_t> later = Mix(4, 2, 3 * makemodule::LoopSeconds());
    EXPECT_GT(Rms(later, 0, later.size()), 500);
}

}  // namespace
