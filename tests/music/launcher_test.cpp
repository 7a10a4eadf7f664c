// tunegate's set-up failures, each in a game folder of its own, and the
// message tables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "launcher.h"
#include "sound_fixture.h"

namespace {

using namespace music_test;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Takes the string by value, so the caller's bytes stay unchanged. The index is not checked and
// must lie inside the string.
std::string Patched(std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
}


// One way to break a game folder, and the single message that tunegate must then print.
struct FailureCase {
    const char* name;
    std::function<void(const fs::path&)> arrange;
    const char* message;
    bool driverFailure;      // then no vx.gdm may be made
    std::string audio = "";  // SKYVOX_AUDIO
    std::string leftEmpty = "";  // a file that the open leaves behind, empty
};

// Each case gets a complete folder, breaks one thing in it, runs tunegate without a display and
// compares what was printed and which files are left.
TEST(Launcher, EverySetUpFailurePrintsItsMessageAndShowsNoIntro) {
    // Device 0 lies just below device 1, which a later case gets accepted, so 0, 7 and -1 try both
    // sides of the range. A missing config must read like an unselected device, and the open
    // leaves an empty file in its place.
    const std::vector<FailureCase> cases = {
        {"NoConfig", [](const fs::path& f) { fs::remove(f / "MSE.CFG"); },
         "No Sound Selected in SETUP. Please run SETUP.", true, "", "MSE.CFG"},
        {"DeviceZero", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(0, 0x220, 5, 1, 2)); },
         "No Sound Selected in SETUP. Please run SETUP.", true},
        {"DeviceSeven", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(7, 0x220, 5, 1, 2)); },
         "No Sound Selected in SETUP. Please run SETUP.", true},
        {"DeviceNegative", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(-1, 0x220, 5, 1, 2)); },
         "No Sound Selected in SETUP. Please run SETUP.", true},
        // Device 5, and a port whose high byte lies past the end: 20h.
        {"ShortConfig", [](const fs::path& f) { WriteFile(f / "MSE.CFG", std::string("\x05\x00\x20", 3)); },
         "Base I/O address autodetection failure", true},
        {"MissingDriver", [](const fs::path& f) { fs::remove(f / "SB16.MSE"); },
         "MSE has invalid identification string (corrupt/non-existant)", true},
        {"WrongIdentification",
         [](const fs::path& f) { WriteFile(f / "SB16.MSE", Patched(ReadFile(f / "SB16.MSE"), 0, 'X')); },
         "MSE has invalid identification string (corrupt/non-existant)", true},
        {"AnotherDevicesFile", [](const fs::path& f) { fs::copy_file(f / "GUS.MSE", f / "SB16.MSE",
                                                                     fs::copy_options::overwrite_existing); },
         "MSE has invalid identification string (corrupt/non-existant)", true},
        {"FolderForDriver",
         [](const fs::path& f) {
             // A folder of that name exists but has no bytes to read, so the message must be the
             // read failure and not the bad identification that a missing file gives.
             fs::remove(f / "SB16.MSE");
             fs::create_directory(f / "SB16.MSE");
         },
         "MSE disk read failure", true},
        {"PortRefused", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(5, 0x210, 5, 1, 2)); },
         "Base I/O address autodetection failure", true},
        {"IrqRefused", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(5, 0x220, 3, 1, 2)); },
         "IRQ level autodetection failure", true},
        // Only the low byte reaches the driver: 105h is IRQ 5, 201h DMA 1.
        {"IrqHighByteIgnored", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(5, 0x220, 0x105, 2, 2)); },
         "DMA channel not supported", true},
        {"DmaHighByteIgnored", [](const fs::path& f) {
             // The low byte of 0x201 is 1, which is accepted, so the run must get past the driver.
             // With the module gone it stops at the next step, and "Bad format ID" proves that it
             // got there.
             WriteFile(f / "MSE.CFG", Config(5, 0x220, 5, 0x201, 2));
             fs::remove(f / "vx.gdm");
         },
         "Bad format ID", false},
        {"DmaRefused", [](const fs::path& f) { WriteFile(f / "MSE.CFG", Config(1, 0x220, 5, 0, 2)); },
         "DMA channel not supported", true},
        {"AudioUnwritable", [](const fs::path&) {}, "Sound device does not respond", true,
         "/nonexistent-folder/out.wav"},
        {"MissingModule", [](const fs::path& f) { fs::remove(f / "vx.gdm"); }, "Bad format ID", false, "",
         "vx.gdm"},
        {"WrongFirstId",
         [](const fs::path& f) { WriteFile(f / "vx.gdm", Patched(ReadFile(f / "vx.gdm"), 3, 'X')); },
         "Bad format ID", false},
        {"WrongSecondId",
         [](const fs::path& f) { WriteFile(f / "vx.gdm", Patched(ReadFile(f / "vx.gdm"), 72, 'X')); },
         "Bad format ID", false},
        {"TruncatedModule",
         [](const fs::path& f) {
             std::string bytes = ReadFile(f / "vx.gdm");
             // Only the tail is cut, so both identifications still match and the fault is found
             // when the contents are checked against the file's length.
             WriteFile(f / "vx.gdm", bytes.substr(0, bytes.size() - 100));
         },
         "Module is corrupt", false},
        {"CompressedSample",
         [](const fs::path& f) {
             std::string bytes = ReadFile(f / "vx.gdm");
             // The word at 128 gives the position of the sample headers; 62 steps over the first
             // one, and 57 is the byte to change in the second.
             WriteFile(f / "vx.gdm", Patched(bytes, Le32(bytes, 128) + 62 + 57, 0x10 | 0x04));
         },
         "Cannot unpack samples", false},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = GameFolder(std::string("launcher-") + c.name, {"tunegate", "clipshow"});
        c.arrange(folder);
        // Opening a missing module would leave an empty one behind. Removing it here makes its
        // absence after the run proof that tunegate stopped at the driver.
        if (c.driverFailure) fs::remove(folder / "vx.gdm");
        // Must follow arrange, which may change or remove the file. A missing file counts as "",
        // which also equals the empty file that an open leaves, so the comparison below holds in
        // both cases.
        std::string moduleBefore = fs::exists(folder / "vx.gdm") ? ReadFile(folder / "vx.gdm") : "";
        std::string configBefore = fs::exists(folder / "MSE.CFG") ? ReadFile(folder / "MSE.CFG") : "";
        testsupport::RunOptions options;
        options.capture = false;
        options.env["SKYVOX_AUDIO"] = c.audio.empty() ? (folder / "out.wav").string() : c.audio;
        testsupport::RunResult run = testsupport::RunHeadless(folder, "tunegate", options);
        // A failed set-up still exits with 0; only the printed message tells it from a good run.
        EXPECT_EQ(run.status, 0) << run.err;
        // The whole transcript is compared, so any extra line fails, even beside the right
        // message.
        EXPECT_EQ(run.transcript, std::string(c.message) + "\n");
        EXPECT_FALSE(fs::exists(folder / "Test.avi")) << "clipshow ran";
        // The files that tunegate opens are never written.
        if (c.driverFailure) {
            EXPECT_FALSE(fs::exists(folder / "vx.gdm"));
        } else {
            EXPECT_EQ(ReadFile(folder / "vx.gdm"), moduleBefore);
        }
        EXPECT_EQ(ReadFile(folder / "MSE.CFG"), configBefore);
        if (!c.leftEmpty.empty()) {
            // Has to stop the test here, because file_size throws if the file does not exist.
            ASSERT_TRUE(fs::is_regular_file(folder / c.leftEmpty));
            EXPECT_EQ(fs::file_size(folder / c.leftEmpty), 0u);
        }
    }
}

// A game folder that this user cannot write (root is run as "nobody", for
// whom permissions count): missing files are not created, present ones play.
TEST(Launcher, AReadOnlyGameFolderCreatesNothingAndStillPlays) {
    struct Case {
        const char* name;
        const char* missing;
        std::string transcript;  // after the cards' text, when clipshow runs
        bool plays;
    };
    const Case cases[] = {
        {"AllThere", "", "", true},
        {"NoConfig", "MSE.CFG", "No Sound Selected in SETUP. Please run SETUP.\n", false},
        {"NoModule", "vx.gdm", "Bad format ID\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = GameFolder(std::string("readonly-") + c.name, {"tunegate", "clipshow"});
        // Put in beforehand, since nothing can be created in the folder once it is read-only.
        fs::copy_file(testsupport::BinFolder() / "Test.avi", folder / "Test.avi");
        // An empty name means that nothing is missing. Without the test, folder / "" would name
        // the game folder itself and the remove would be aimed at that.
        if (*c.missing) fs::remove(folder / c.missing);
        fs::path out = folder.parent_path() / (std::string("readonly-") + c.name + "-out");
        // Clears what an earlier run left, so that an old transcript or recording cannot pass for
        // this run's.
        fs::remove_all(out);
        fs::create_directories(out);
        // Open to everyone, because under root the game runs as user 65534 and must still write
        // its transcript and music here.
        fs::permissions(out, fs::perms::all);
        // Root may write to a folder whatever its permission bits say, which would make the test
        // meaningless, so the script changes user first. The exec replaces the shell, so the
        // status that comes back is that of tunegate.
        bool root = geteuid() == 0;
        std::string launch = root ? "exec setpriv --reuid=65534 --regid=65534 --clear-groups ./tunegate\n"
                                  : "exec ./tunegate\n";
        WriteFile(folder / "launch", "#!/bin/sh\n" + launch);
        // Existing files can still be written in a read-only folder, but new ones cannot be added,
        // so these are made now.
        WriteFile(folder / "stdout.txt", "");
        WriteFile(folder / "stderr.txt", "");
        fs::permissions(folder / "launch", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        // Comes after the last file is placed in the folder. From here everyone can list and enter
        // it, but nobody without root's rights can add or remove files.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        testsupport::RunOptions options;
        options.capture = false;
        options.env["SKYVOX_TRANSCRIPT"] = (out / "transcript.txt").string();
        options.env["SKYVOX_AUDIO"] = (out / "music.wav").string();
        // The script and the run's output sit outside: the folder takes no new files.
        WriteFile(out / "input.txt", "2.0 key a\n");
        options.env["SKYVOX_INPUT"] = (out / "input.txt").string();
        testsupport::RunResult run = testsupport::RunHeadless(folder, "launch", options);
        // Gives the owner write access again so that the folder can be cleared later; the add
        // option leaves the other bits as they are.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(run.status, 0) << run.err;
        std::string transcript = ReadFile(out / "transcript.txt");
        if (c.plays) {
            EXPECT_NE(transcript.find("P R E S E N T S"), std::string::npos) << transcript;
            // More than 44100 frames is over a second of music even at 44100 Hz.
            EXPECT_GT(ReadWav(out / "music.wav").Frames(), 44100);
        } else {
            EXPECT_EQ(transcript, c.transcript);
        }
        if (*c.missing) {
            // Elsewhere the open leaves an empty file behind; here it cannot, and the message must
            // be the same all the same.
            EXPECT_FALSE(fs::exists(folder / c.missing));
        }
    }
}

TEST(Launcher, MessageTablesGiveEveryResultItsText) {
    // The numbers without a text of their own, 5 in the middle, 13 past the end and -2 below the
    // start, must fall back to the general message with the number in it, sign included.
    const std::vector<std::pair<int16_t, std::string>> driver = {
        {1, "Base I/O address autodetection failure"},
        {2, "IRQ level autodetection failure"},
        {3, "DMA channel autodetection failure"},
        {4, "DMA channel not supported"},
        {5, "Unknown error on MSE startup 5"},
        {6, "Sound device does not respond"},
        {7, "Memory control blocks destroyed"},
        {8, "Insufficient memory for mixing buffers"},
        {9, "Insufficient memory for MSE file"},
        {10, "MSE has invalid identification string (corrupt/non-existant)"},
        {11, "MSE disk read failure"},
        {12, "MVSOUND.SYS not loaded (required for PAS use)"},
        {13, "Unknown error on MSE startup 13"},
        {-2, "Unknown error on MSE startup -2"},
    };
    for (const auto& [result, text] : driver) EXPECT_EQ(tunegate::DriverMessage(result), text) << result;
    // 300 must be printed whole; cut to its low byte it would read 44.
    const std::vector<std::pair<int16_t, std::string>> module = {
        {1, "Module is corrupt"},
        {2, "Could not autodetect module type"},
        {3, "Bad format ID"},
        {4, "Out of memory"},
        {5, "Cannot unpack samples"},
        {6, "AdLib samples not supported"},
        {7, "Unknown Load Error: 7"},
        {300, "Unknown Load Error: 300"},
    };
    for (const auto& [result, text] : module) EXPECT_EQ(tunegate::ModuleMessage(result), text) << result;
}

TEST(Launcher, RateCodesAndUsedChannels) {
    // Codes outside 0 to 3 give 0, which in the driver tests selects the device's highest rate.
    // 258 has the low byte 2, so comparing only that byte would wrongly give 45.
    const std::pair<int16_t, uint8_t> rates[] = {{0, 16}, {1, 22}, {2, 45}, {3, 8}, {4, 0}, {-1, 0}, {258, 0}};
    for (const auto& [code, kHz] : rates) EXPECT_EQ(tunegate::MixRateFor(code), kHz) << code;

    struct MapCase {
        std::vector<int> used;  // channels whose map byte is not 255
        int16_t expected;
    };
    // The result is a count and not the highest channel: 0, 5 and 31 give 3. Channel 31 alone
    // checks that the last map byte is reached.
    const MapCase maps[] = {{{0, 1, 2, 3, 4, 5, 6, 7}, 8}, {{}, 0}, {{0, 5, 31}, 3}, {{31}, 1}};
    for (const MapCase& m : maps) {
        uint8_t header[158] = {};
        // The map is the 32 bytes from 81 to 112; the end of the fill, 113, is not included.
        std::fill(header + 81, header + 113, 255);
        // Channel 0 gets the value 0, which must still count as used, because only 255 marks a
        // channel as unused.
        for (int c : m.used) header[81 + c] = uint8_t(c % 16);
        // A loop that starts one byte early or ends one late would count a 7 and give 1 for the
        // empty map.
        header[80] = header[113] = 7;  // the bytes either side do not count
        EXPECT_EQ(tunegate::CountUsedChannels(header), m.expected);
    }
}

}  // namespace
