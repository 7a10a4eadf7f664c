// Files that are not what they seem: a FIFO, a dangling symlink or a
// read-only FIFO in place of each file that the programs read, symlinks
// beside the files they write, scripts and outputs that cannot be used.
// Each run ends at once with its one message, and nothing is written
// through a symlink.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "audio.h"
#include "clock.h"
#include "headless_run.h"
#include "machine_testing.h"
#include "screen.h"

using namespace testsupport;

namespace {

constexpr double Deadline = 2.0;  // seconds of real time for a whole run

// Five 16-bit fields, low byte first, make the 10 bytes of MSE.CFG: 0x220 becomes 0x20, 0x02. Only
// the first field differs between cases.
std::string Config(int device) {
    const int fields[5] = {device, 0x220, 5, 1, 2};
    std::string bytes;
    for (int field : fields) bytes += {char(field & 0xFF), char(field >> 8)};
    return bytes;
}

// The seconds cover the launcher too, not just the program it starts.
struct TimedRun {
    RunResult run;
    double seconds = 0;
};

// Runs `program` in `folder` through a launcher that kills it after 10 s,
// as "nobody" when asked and the tests run as root.
TimedRun RunTimed(const fs::path& folder, const std::string& program, RunOptions options, bool asNobody = false) {
    // Root passes permission checks, so a FIFO with mode 0444 would be writable to it. Dropping to
    // uid 65534 makes the mode count; an ordinary user needs no change and could not run setpriv
    // this way.
    std::string user = asNobody && geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // A program stuck in open() on a FIFO would block the whole suite, so timeout kills it with a
    // signal that cannot be caught. The "./" relies on the run starting with `folder` as its
    // working folder.
    WriteFile(folder / "launch", "#!/bin/sh\nexec timeout -s KILL 10 " + user + "./" + program + "\n");
    // This sets the mode to exactly 0711, so the script can be started as a command.
    fs::permissions(folder / "launch", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // A steady clock is not moved by changes of the system time, which could otherwise make a
    // quick run look slow.
    auto start = std::chrono::steady_clock::now();
    TimedRun timed;
    timed.run = RunHeadless(folder, "launch", options);
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return timed;
}

// A FIFO opened for reading normally blocks until a writer comes, and a writer may never come. The
// read-only kind also refuses opening for writing, and a dangling symlink invites a careless
// create to make its target.
enum class Hostile { Fifo, ReadOnlyFifo, DanglingSymlink };

struct HostileCase {
    const char* file;
    int device;  // MSE.CFG's choice of driver file
    Hostile kind;
    const char* message;
};

TEST(HostileFiles, AFifoOrADanglingSymlinkInPlaceOfAFileEndsTheRunAtOnce) {
    const char* noDriver = "MSE has invalid identification string (corrupt/non-existant)";
    const char* noSetup = "No Sound Selected in SETUP. Please run SETUP.";
    // For a driver file the device number has to select that same file, or the hostile one would
    // never be read: 5 goes with SB16.MSE, 1 with GUS.MSE, 6 with PAS.MSE. Other files use 5
    // throughout. A FIFO as driver gives a read failure, while a dangling symlink gives the
    // identification message.
    const HostileCase cases[] = {
        {"Test.avi", 5, Hostile::Fifo, " FILE IS EMPTY"},
        {"Test.avi", 5, Hostile::ReadOnlyFifo, " FILE IS EMPTY"},
        {"Test.avi", 5, Hostile::DanglingSymlink, " FILE IS EMPTY"},
        {"vx.gdm", 5, Hostile::Fifo, "Bad format ID"},
        {"vx.gdm", 5, Hostile::ReadOnlyFifo, "Bad format ID"},
        {"vx.gdm", 5, Hostile::DanglingSymlink, "Bad format ID"},
        {"MSE.CFG", 5, Hostile::Fifo, noSetup},
        {"MSE.CFG", 5, Hostile::ReadOnlyFifo, noSetup},
        {"MSE.CFG", 5, Hostile::DanglingSymlink, noSetup},
        {"SB16.MSE", 5, Hostile::Fifo, "MSE disk read failure"},
        {"SB16.MSE", 5, Hostile::ReadOnlyFifo, "MSE disk read failure"},
        {"SB16.MSE", 5, Hostile::DanglingSymlink, noDriver},
        {"GUS.MSE", 1, Hostile::Fifo, "MSE disk read failure"},
        {"SB1X.MSE", 2, Hostile::Fifo, "MSE disk read failure"},
        {"SB2X.MSE", 3, Hostile::Fifo, "MSE disk read failure"},
        {"SBPRO.MSE", 4, Hostile::Fifo, "MSE disk read failure"},
        {"PAS.MSE", 6, Hostile::Fifo, "MSE disk read failure"},
        {"PAS.MSE", 6, Hostile::DanglingSymlink, noDriver},
    };
    int number = 0;
    for (const HostileCase& c : cases) {
        // The running number gives each case its own folder, since several cases share a file
        // name.
        std::string name = "hostile-" + std::to_string(++number);
        SCOPED_TRACE(name + ": " + c.file);
        fs::path folder = FreshFolder(name);
        CopyPrograms(folder, {"tunegate", "clipshow"});
        // Every data file is first put in place whole, so that the one replaced below is the only
        // cause of the message.
        for (const char* file : {"Test.avi", "vx.gdm", "GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE",
                                 "PAS.MSE"})
            fs::copy_file(BinFolder() / file, folder / file);
        WriteFile(folder / "MSE.CFG", Config(c.device));
        // The target lies outside the game folder and is never created here, so if it exists after
        // the run, the program made it.
        fs::path target = folder.parent_path() / (name + "-target");
        // Both create_symlink and mkfifo fail when the name is taken, so the real file has to go
        // first.
        fs::remove(folder / c.file);
        if (c.kind == Hostile::DanglingSymlink) {
            fs::create_symlink(target, folder / c.file);
        } else {
            ASSERT_EQ(mkfifo((folder / c.file).c_str(), c.kind == Hostile::Fifo ? 0666 : 0444), 0);
        }
        // The run's own output sits where "nobody" may write it.
        fs::path out = folder / "out";
        fs::create_directory(out);
        fs::permissions(out, fs::perms::all);
        RunOptions options;
        options.capture = false;
        // The key comes at 2.0 s on the program's clock, yet the whole run must take less than 2 s
        // of real time. That works because the headless clock is virtual and does not wait.
        options.script = "2.0 key a\n";
        options.env["SKYVOX_TRANSCRIPT"] = (out / "transcript.txt").string();
        options.env["SKYVOX_AUDIO"] = (out / "music.wav").string();
        TimedRun timed = RunTimed(folder, "tunegate", options, c.kind == Hostile::ReadOnlyFifo);
        // A run that hangs is killed after 10 s and so fails here.
        EXPECT_LT(timed.seconds, Deadline);
        EXPECT_EQ(timed.run.status, 0) << timed.run.err;
        std::string transcript = ReadFile(out / "transcript.txt");
        // The newline is part of the search, so the message must stand at the end of its
        // transcript line.
        EXPECT_NE(transcript.find(std::string(c.message) + "\n"), std::string::npos) << transcript;
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "created through the symlink";
        // symlink_status looks at the name itself and does not follow it. The run must leave the
        // FIFO or symlink as it found it, neither replaced nor removed.
        fs::file_type left = fs::symlink_status(folder / c.file).type();
        EXPECT_EQ(left, c.kind == Hostile::DanglingSymlink ? fs::file_type::symlink : fs::file_type::fifo);
    }
}

// One way to start wrongly: through the text of the script, or through an environment variable
// that names something unusable.
struct BadStart {
    const char* name;
    std::string script;                       // written to input.txt
    std::map<std::string, std::string> env;   // "@" in a value stands for the case's folder
    std::string error;                        // in the one line on standard error
};

// Only the first "@" is replaced, so "@/fifo" becomes the fifo in the case's folder. A value
// without one, such as "/dev/zero", comes back unchanged.
std::string InFolder(std::string value, const fs::path& folder) {
    size_t at = value.find('@');
    return at == std::string::npos ? value : value.replace(at, 1, folder.string());
}

TEST(HostileFiles, ABadScriptOrAnUnwritableOutputFailsAtTheStartWithOneLine) {
    // About 900,000 characters stay below 1 MiB (1,048,576), so the reader refuses the line itself
    // and not the size of the script.
    std::string longLine = "1 key " + std::string(900'000, 'x') + "\n";
    // Filled with comment lines until it just passes 1 MiB, so its size is the only thing to
    // refuse.
    std::string tooLong;
    while (tooLong.size() <= (size_t(1) << 20)) tooLong += "# a comment line that fills the script up\n";
    // In LongBadLine the quote is cut at 80 characters: the six of "1 key " and 74 of the x's,
    // then three dots. The device and FIFO rows must be refused before reading, because /dev/zero
    // never ends and a FIFO may never begin.
    const BadStart cases[] = {
        {"TrailingWords", "1 key SPACE extra\n", {}, "line 1: cannot read \"1 key SPACE extra\""},
        {"ButtonsTwo", "1 buttons 2 0\n", {}, "line 1: cannot read \"1 buttons 2 0\""},
        {"SignedTime", "+1 key a\n", {}, "line 1: expected TIME EVENT"},
        {"MouseTrailing", "0.5 mouse 1 2 3\n", {}, "line 1: cannot read"},
        {"CloseTrailing", "0.5 close now\n", {}, "line 1: cannot read"},
        {"ClockLeadingBlank", "", {{"SKYVOX_CLOCK", " 1:00:00.00"}}, "SKYVOX_CLOCK must look like HH:MM:SS.hh"},
        {"ClockSigns", "", {{"SKYVOX_CLOCK", "+1:+0:00.00"}}, "SKYVOX_CLOCK must look like HH:MM:SS.hh"},
        {"LongBadLine", longLine, {}, "line 1: cannot read \"1 key " + std::string(74, 'x') + "...\""},
        {"ScriptOverOneMiB", tooLong, {}, "is larger than 1 MiB"},
        {"ScriptIsAFolder", "", {{"SKYVOX_INPUT", "@"}}, "is not a regular file"},
        {"ScriptIsDevZero", "", {{"SKYVOX_INPUT", "/dev/zero"}}, "is not a regular file"},
        {"ScriptIsDevUrandom", "", {{"SKYVOX_INPUT", "/dev/urandom"}}, "is not a regular file"},
        {"ScriptIsAFifo", "", {{"SKYVOX_INPUT", "@/fifo"}}, "is not a regular file"},
        {"CaptureFolderMissing", "", {{"SKYVOX_CAPTURE", "@/missing"}}, "cannot write captures into"},
        {"CaptureFolderIsAFile", "", {{"SKYVOX_CAPTURE", "@/skyvox"}}, "cannot write captures into"},
        {"TranscriptFolderMissing", "", {{"SKYVOX_TRANSCRIPT", "@/missing/transcript.txt"}},
         "cannot write the transcript"},
        {"TranscriptIsAFolder", "", {{"SKYVOX_TRANSCRIPT", "@"}}, "cannot write the transcript"},
        {"TranscriptIsASymlink", "", {{"SKYVOX_TRANSCRIPT", "@/link.txt"}}, "cannot write the transcript"},
    };
    for (const BadStart& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path folder = FreshFolder(std::string("badstart-") + c.name);
        CopyPrograms(folder, {"skyvox"});
        // Every case gets the fifo and the link, though only ScriptIsAFifo and
        // TranscriptIsASymlink name them.
        ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0666), 0);
        // elsewhere.txt does not exist at this point, so if it is there after the run, something
        // was written through link.txt.
        fs::create_symlink(folder / "elsewhere.txt", folder / "link.txt");
        RunOptions options;
        options.capture = false;
        options.script = c.script;
        for (const auto& [key, value] : c.env) options.env[key] = InFolder(value, folder);
        TimedRun timed = RunTimed(folder, "skyvox", options);
        EXPECT_LT(timed.seconds, Deadline);
        EXPECT_EQ(timed.run.status, 2);
        EXPECT_NE(timed.run.err.find(c.error), std::string::npos) << timed.run.err.substr(0, 300);
        // Exactly one newline means one line of error, with no second message after it.
        EXPECT_EQ(Count(timed.run.err, "\n"), 1) << timed.run.err.substr(0, 300);
        EXPECT_LT(timed.run.err.size(), 400u) << "a bad line is quoted, not echoed";
        EXPECT_FALSE(fs::exists(folder / "elsewhere.txt")) << "written through the symlink";
    }
}

TEST(HostileFiles, AnErrorQuotesAtMostEightyCharactersOfTheLine) {
    machine::testing::ResetMachine();
    // SetScript is called inside the test process here, so the error arrives as an exception and
    // its whole text can be compared. The quote holds "1 snap " and 73 of the y's, 80 characters
    // in all.
    std::string line = "1 snap " + std::string(10'000'000, 'y');
    try {
        machine::testing::SetScript(line + "\n");
        FAIL() << "a snap name of 10 MB was taken";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "line 1: cannot read \"" + line.substr(0, 80) + "...\"");
    }
}

// A capture replaces its own name, even a symlink there, and never writes
// through a symlink that waits beside it under the name a temporary file
// might take.
TEST(HostileFiles, ACaptureNeverWritesThroughASymlink) {
    fs::path folder = FreshFolder("snap-symlinks");
    WriteFile(folder / "victim-part", "keep");
    WriteFile(folder / "victim-name", "keep");
    // The first link waits under a name that a temporary file might use, the second under the
    // final name of a capture. Their victims hold "keep", so a write through either one shows.
    fs::create_symlink(folder / "victim-part", folder / "shot.png.part");
    fs::create_symlink(folder / "victim-name", folder / "named.png");
    machine::testing::ResetMachine();
    machine::testing::SetCapturePath(folder.string());
    machine::SetMode(machine::Mode::Vga256);
    machine::testing::SetScript("0 snap shot\n0 snap named\n");
    // The two snaps are due at time 0, and the pause gives the machine the chance to take them.
    machine::Pause(0.1);
    EXPECT_TRUE(ReadFile(folder / "victim-part") == "keep") << "written through the symlink";
    EXPECT_TRUE(ReadFile(folder / "victim-name") == "keep") << "written through the symlink";
    EXPECT_TRUE(ReadCapture(folder / "shot.png").ok);
    // The link beside the capture must survive untouched, while the one under the capture's own
    // name must have become a real file.
    EXPECT_TRUE(fs::is_symlink(folder / "shot.png.part"));
    EXPECT_FALSE(fs::is_symlink(folder / "named.png"));
    EXPECT_TRUE(ReadCapture(folder / "named.png").ok);
    int files = 0;
    // The comparison adds 1 for each name that begins with a dot, the form a hidden temporary file
    // would have.
    for (const auto& entry : fs::directory_iterator(folder)) files += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0) << "no temporary file is left behind";
    machine::SetMode(machine::Mode::Text);
}

}  // namespace

namespace {

// Fills both channels, hence twice the number of frames, with values from 1000 to 1006, so the
// sound is never silence.
void Tone(void*, int16_t* samples, int32_t frames) {
    for (int32_t i = 0; i < 2 * frames; ++i) samples[i] = int16_t(1000 + i % 7);
}

// Each byte goes through uint8_t first, because a plain char can be signed and 0xFF would spread
// ones over the upper bits. The caller must make sure that `at + 3` lies inside the string.
uint32_t Le32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A disk that fills up part of the way through the music (a file size
// limit stands in for it): the header counts only the frames the file holds.
TEST(HostileFiles, OnAFullDiskTheWavHeaderClaimsNoMoreThanTheFileHolds) {
    fs::path wav = FreshFolder("wav-full") / "music.wav";
    machine::testing::ResetMachine();
    setenv("SKYVOX_AUDIO", wav.c_str(), 1);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error instead, as it does on a full disk.
    sighandler_t action = signal(SIGXFSZ, SIG_IGN);
    // A block is 1024 frames of 4 bytes, 4096 bytes. After the 44-byte header 24 blocks end at
    // 98,348, and the next would end at 102,444, so the limit falls inside a block.
    const rlim_t limit = 100'001;  // not a whole number of blocks
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // privileges.
    rlimit small{limit, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    machine::AudioFormat format;
    format.rate = 44100;
    format.channels = 2;
    format.blockFrames = 1024;
    ASSERT_TRUE(machine::OpenAudio(format, Tone, nullptr));
    machine::StartAudio();
    machine::Pause(2.0);  // 352 kB of sound
    // The file is closed while the limit still holds, so finishing the header also happens on the
    // full disk.
    machine::CloseAudio();
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, action);
    unsetenv("SKYVOX_AUDIO");
    std::string bytes = ReadFile(wav);
    // The reads at offsets 4 and 40 need the whole 44-byte header, so a shorter file stops the
    // test here.
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_LE(bytes.size(), limit);
    // The RIFF size leaves out the first 8 bytes of the file and the data size the whole header. A
    // file of 98,348 bytes would have to say 98,340 and 98,304.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << "RIFF size";
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44) << "data size";
    EXPECT_GT(bytes.size(), 90'000u) << "what fitted is kept";
}

}  // namespace

namespace {

// The build's font converter on a disk that fills up: the build fails, and
// no short table is left to count as made.
TEST(HostileFiles, FontgenFailsOnAFailedWrite) {
    fs::path folder = FreshFolder("fontgen-full");
    fs::path build = BinFolder().parent_path();
    // An ignored signal stays ignored across exec, so fontgen sees a failed write and is not
    // killed. The unit of `ulimit -f` is 512 bytes in POSIX and 1024 in some shells, so the limit
    // is 4 or 8 KiB.
    std::string command = "trap '' XFSZ; ulimit -f 8; exec " + (build / "buildtools" / "fontgen").string() + " " +
                          (build / "platform" / "font.psf").string() + " " + (folder / "font8x8.cpp").string() +
                          " 2>/dev/null";
    // The inner shell keeps the limit and the trap away from the test process and from the second
    // run below.
    int status = std::system(("sh -c \"" + command + "\"").c_str());
    EXPECT_NE(status, 0);
    EXPECT_FALSE(fs::exists(folder / "font8x8.cpp"));
    // The same conversion without a limit must succeed, or the failure above would prove nothing
    // about the disk.
    EXPECT_EQ(std::system((build / "buildtools" / "fontgen").string().append(" ")
                              .append((build / "platform" / "font.psf").string()).append(" ")
                              .append((folder / "whole.cpp").string()).c_str()), 0);
    EXPECT_GT(fs::file_size(folder / "whole.cpp"), 8u * 1024) << "the limit cuts a real table short";
}

// The driver maker, run in a game folder, replaces a symlink there instead
// of writing through it.
TEST(HostileFiles, MakedriversNeverWritesThroughASymlink) {
    fs::path folder = FreshFolder("makedrivers-symlink");
    WriteFile(folder / "victim", "keep");
    // Both links lead to the same victim, so one comparison covers the driver file and the
    // configuration.
    fs::create_symlink(folder / "victim", folder / "SB16.MSE");
    fs::create_symlink(folder / "victim", folder / "MSE.CFG");
    ASSERT_EQ(std::system(((BinFolder() / "makedrivers").string() + " " + folder.string()).c_str()), 0);
    EXPECT_TRUE(ReadFile(folder / "victim") == "keep") << "written through the symlink";
    // rfind with position 0 can match only at the start, so this tests the file's first bytes.
    EXPECT_EQ(ReadFile(folder / "SB16.MSE").rfind("SKYVOX SOUND DEVICE DRIVER 1", 0), 0u);
    EXPECT_FALSE(fs::is_symlink(folder / "MSE.CFG"));
    // Ten bytes are five 16-bit fields, the same size that Config builds.
    EXPECT_EQ(fs::file_size(folder / "MSE.CFG"), 10u);
}

}  // namespace
