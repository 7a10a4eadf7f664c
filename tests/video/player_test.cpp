// The player on the headless machine's virtual clock: the delay and the
// waits, the fades, the frame loop's pacing, bound and keys, and where the
// reader's messages show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "clip_fixtures.h"
#include "input.h"
#include "player.h"
#include "screen.h"
#include "video_machine.h"

namespace {

using namespace video;
using videotest::TickMicros;
using videotest::VideoMachine;

// Reads all 256 colours, red, green and blue each, so that a test can compare the whole palette at
// once.
std::array<uint8_t, 768> Registers() {
    std::array<uint8_t, 768> rgb{};
    machine::ReadColourRegisters(rgb.data(), rgb.size());
    return rgb;
}

// The clip's palette at level L, as the registers should then hold it.
std::array<uint8_t, 768> AtLevel(int level) {
    // A level is taken off each six-bit component, which stops at 0. Green 255 is 63 at level 0,
    // 62 at level 1 and 0 at level 63, where every colour is black.
    std::array<uint8_t, 1024> palette = fixtures::TestPalette();
    std::array<uint8_t, 768> rgb{};
    // The clip's palette has blue first and the registers red first, so component k is read from
    // byte 2 - k.
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k) rgb[size_t(3 * c + k)] = uint8_t(std::max(palette[size_t(4 * c + 2 - k)] / 4 - level, 0));
    return rgb;
}

// Sets every register to 0, the state from which a fade-in is watched.
void Black() {
    std::array<uint8_t, 768> black{};
    machine::WriteColourRegisters(black.data(), black.size());
}

// ---------------------------------------------------------------- timing

using PlayerTiming = VideoMachine;

TEST_F(PlayerTiming, DelayMsPausesOrComplains) {
    struct Case {
        int32_t speed;
        int16_t milliseconds;
        const char* message;
        int64_t micros;
    } cases[] = {
        {0, 100, RunGetSpeedFirst, 0}, {1000, 0, NeedsPositive, 0}, {1000, -5, NeedsPositive, 0},
        {1000, 200, nullptr, 200000},  {1000, 1, nullptr, 1000},   {1, 1, nullptr, 0},  // a limit below 1
        {1860, 10, nullptr, 10000},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh machine, since the whole transcript is compared below.
        Start();
        PlayerState state;
        state.SpeedCount = c.speed;
        int64_t before = Now();
        DelayMs(state, c.milliseconds);
        // A refused call must take no time at all, and a pause may be off by one microsecond of
        // virtual time.
        EXPECT_NEAR(double(Now() - before), double(c.micros), 1.0) << c.speed << " " << c.milliseconds;
        EXPECT_EQ(Transcript(), c.message ? std::string(c.message) + "\n" : "") << c.speed << " " << c.milliseconds;
    }
}

TEST_F(PlayerTiming, GetSpeedCountsOneWholeSecondEvenAcrossMidnight) {
    // The last two runs pass midnight, where the clock's reading falls from the end of the day to
    // 0. The count must end there too, although the reading has not grown.
    for (const char* clock : {"12:00:00.00", "12:00:00.60", "23:59:59.00", "23:59:58.70"}) {
        Start(clock);
        PlayerState state;
        GetSpeed(state);
        // Each clock reading costs 0.5 ms of virtual time: 2000 a second, less 7 %.
        // The second is counted from the first reading of t to the first
        // of t + 1: 18 or 19 ticks.
        EXPECT_GE(state.SpeedCount, int(18 * TickMicros / 500 * 0.93) - 2) << clock;
        // With ticks of about 54.9 ms the bounds are near 1836 and 1943. The other tests set
        // SpeedCount to 1860, which is 2000 less 7 %.
        EXPECT_LE(state.SpeedCount, int(19 * TickMicros / 500 * 0.93) + 2) << clock;
        EXPECT_GE(Now(), 1'400'000) << clock;
        EXPECT_LE(Now(), 2'600'000) << clock;
    }
}

TEST_F(PlayerTiming, WaitsEndAtTheTargetOrJustAfterMidnight) {
    // The clock moves in ticks of about 55 ms. A wait of 0.025 s therefore takes a whole tick, and
    // one of 1 s may end up to a tick late.
    struct Case {
        const char* clock;
        float step;
        int64_t least, most;
    } cases[] = {
        {"12:00:00.00", 1.0f, 1'000'000, 1'060'000},
        {"12:00:00.00", 0.025f, 50'000, 60'000},
        {"23:59:59.90", 1.0f, 50'000, 160'000},  // the clock falls back to 0 and the wait ends
    };
    for (const Case& c : cases) {
        Start(c.clock);
        PlayerState state;
        WaitSeconds(state, c.step);
        // From 23:59:59.90 the target lies at about 86400.9, which the clock never shows. Midnight
        // comes after about 0.1 s, and the wait must end there instead of running for a day.
        EXPECT_GE(Now(), c.least) << c.clock << " " << c.step;
        EXPECT_LE(Now(), c.most) << c.clock << " " << c.step;
    }
}

// ---------------------------------------------------------------- fades

using VideoFades = VideoMachine;

// The level of the clip's colour 0 (green 255, so 63 - L) in each snap.
std::vector<int> LevelsSeen(int count, const std::string& prefix,
                            const std::function<testsupport::Capture(const std::string&)>& snap) {
    std::vector<int> levels;
    for (int k = 0; k < count; ++k) {
        testsupport::Capture capture = snap(prefix + std::to_string(k));
        EXPECT_TRUE(capture.ok) << prefix << k;
        // Register 1 is the green of colour 0. A green of 62 means level 1, and 0 means level 63.
        levels.push_back(63 - capture.registers[1]);
    }
    return levels;
}

TEST_F(VideoFades, FadeInStepsTwoLevelsATick) {
    AviClip clip;
    clip.ClipPalette = fixtures::TestPalette();
    Black();
    // The first snap is taken half a tick in and the others a tick apart, so that they fall
    // between the steps and not on them.
    machine::testing::SetScript(Snaps(32, TickMicros / 2, TickMicros, "in"));
    PlayerState state;
    FadeInVideo(state, clip);
    EXPECT_NEAR(double(Now()), 32 * TickMicros, 2000);
    std::vector<int> levels = LevelsSeen(32, "in", [&](const std::string& n) { return Snap(n); });
    EXPECT_EQ(levels[0], 63) << "all black before the first step";
    // The first step sets level 63, which is as black as before, so ticks 0 and 1 look the same.
    // Then come 61, 59 and so on, down to 3 at tick 31.
    for (int k = 1; k < 32; ++k) EXPECT_EQ(levels[size_t(k)], 65 - 2 * k) << "tick " << k;
    // The last step ends at level 1, not 0: a full component shows as 62, never 63.
    EXPECT_EQ(Registers(), AtLevel(1));
}

TEST_F(VideoFades, FadeOutStepsTwoLevelsATickOrTwoAndClears) {
    AviClip clip;
    clip.ClipPalette = fixtures::TestPalette();
    // The fade-out begins where the fade-in ended.
    SetVideoPalette(clip, 1);
    // A screen filled with a colour other than 0 makes the clearing at the end visible to the
    // count below.
    std::memset(machine::VideoMemory(), 7, 64000);
    machine::testing::SetScript(Snaps(48, TickMicros / 2, TickMicros, "out"));
    PlayerState state;
    FadeOutVideo(state, clip);
    int64_t took = Now();
    EXPECT_GE(double(took), 31 * TickMicros);
    EXPECT_LE(double(took), 40 * TickMicros) << "about a tick a step";
    // The fade's length varies, so only the snaps surely taken before it ended are looked at. If
    // it took 35 ticks, these are the 34 from out0 to out33, the last at 33.5 ticks. The script
    // has 48, enough for the longest fade allowed above.
    std::vector<int> levels = LevelsSeen(int(took / TickMicros) - 1, "out", [&](const std::string& n) { return Snap(n); });
    for (size_t k = 1; k < levels.size(); ++k) {
        // A step may last two ticks, and the snap in the second of them sees the level unchanged.
        int step = levels[k] - levels[k - 1];
        EXPECT_TRUE(step == 0 || step == 2) << "tick " << k << ": " << levels[k - 1] << " to " << levels[k];
    }
    EXPECT_EQ(levels.front(), 1);
    EXPECT_GE(levels.back(), 59);
    EXPECT_EQ(Registers(), AtLevel(63));
    EXPECT_EQ(std::count(machine::VideoMemory(), machine::VideoMemory() + 64000, 0), 64000);
}

// ---------------------------------------------------------------- the frame loop

using FrameLoop = VideoMachine;

TEST_F(FrameLoop, FramesStartATenthOfASecondApartOrMore) {
    // 1000 / 5 frames = DelayMs (200): the pause itself spaces them.  The
    // turn after the fade-in starts at once (its due time was taken before
    // the fade), and the one after that two clock readings later, which may
    // be a little less than 0.1 s after a start between ticks; from then on
    // every turn starts on a tick.
    struct Case {
        int frames;
        int64_t spacing;
        size_t firstTurn;
    } cases[] = {{100, 100'000, 5}, {5, 200'000, 4}};
    // With 100 frames DelayMs pauses only 10 ms, so the tenth of a second decides the spacing.
    // With 5 frames the pause of 200 ms is the longer one. firstTurn is the first turn whose
    // spacing is regular.
    for (auto [frames, spacing, firstTurn] : cases) {
        Start();
        AviClip clip;
        OpenMovie(clip, avi::BuildClip(fixtures::SmallClip(8, 4, frames)));
        PlayerState state;
        state.SpeedCount = 1860;
        ClipFrame frame;
        std::vector<int64_t> ends;
        for (int32_t counter = 1; counter <= frames; ++counter) {
            ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
            ends.push_back(Now());
            // Frame f's top-left pixel at (0, 28).
            ASSERT_EQ(machine::VideoMemory()[28 * 320], fixtures::PixelOf(counter - 1, 0, 0)) << counter;
        }
        // ends[k] belongs to turn k + 1. The last turn is left out because its fade-out makes it
        // longer: with 5 frames only k = 3 remains, the time from the end of turn 3 to that of
        // turn 4.
        for (size_t k = firstTurn - 1; k + 1 < ends.size(); ++k) {
            EXPECT_GE(ends[k] - ends[k - 1], spacing) << frames << " frames, turn " << k + 1;
            EXPECT_LE(ends[k] - ends[k - 1], spacing + 2 * TickMicros) << frames << " frames, turn " << k + 1;
        }
        EXPECT_EQ(Registers(), AtLevel(63)) << "the last frame is drawn black";
        CloseClip(clip);
    }
}

TEST_F(FrameLoop, PacingGivesUpItsDueTimeJustAfterMidnight) {
    // The first frame is due again at 86400.05, a reading that never comes.
    Start("23:59:59.97");
    AviClip clip;
    OpenMovie(clip, avi::BuildClip(fixtures::SmallClip(8, 4, 100)));
    PlayerState state;
    state.SpeedCount = 1860;
    ClipFrame frame;
    // Turn 2 would add the fade-in to the time measured, so the counter jumps to 3. It does not
    // choose the frame: the second call still reads the next chunk, which is frame 1.
    for (int32_t counter : {1, 3}) ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
    EXPECT_EQ(machine::VideoMemory()[28 * 320], fixtures::PixelOf(1, 0, 0));
    EXPECT_LT(Now(), 150'000) << "the second turn starts at midnight";
    CloseClip(clip);
}

TEST_F(FrameLoop, TheFirstFrameShowsInTheColoursBeforeAndTheSecondFadesIn) {
    AviClip clip;
    OpenMovie(clip, avi::BuildClip(fixtures::SmallClip(8, 4, 3)));
    PlayerState state;
    state.SpeedCount = 1860;
    ClipFrame frame;
    // Kept to show that the first turn draws its frame without touching the registers.
    std::array<uint8_t, 768> before = Registers();
    int32_t counter = 1;
    ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
    EXPECT_EQ(Registers(), before);
    // The counter's value 2 is what starts the fade-in. PlayFrames is not running here, so the
    // test sets it by hand.
    counter = 2;
    ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
    EXPECT_EQ(Registers(), AtLevel(1));
    CloseClip(clip);
}

TEST_F(FrameLoop, TheBoundIsTheFrameCountAsSixteenBits) {
    struct Case {
        int32_t total;
        int chunks, turns;
    } cases[] = {
        {0, 3, 0}, {-1, 3, 0}, {65536 + 3, 10, 3}, {1999, 1999, 1999}, {2000, 2000, 2000},
        {70000, 4470, 4464}, {32767, 32770, 32767},
    };
    // Cut to 16 bits, 65539 becomes 3 and 70000 becomes 4464, while -1 allows no turn. Those clips
    // hold more chunks than that, so it is the bound that ends the loop and not the end of the
    // movie list.
    for (const Case& c : cases) {
        Start();
        avi::ClipLayout layout = fixtures::SmallClip(8, 4, 0);
        layout.totalFrames = c.total;
        // Palette changes count as frames and cost 8 bytes each.
        layout.chunks.assign(size_t(c.chunks), avi::Chunk("00pc", ""));
        AviClip clip;
        OpenMovie(clip, avi::BuildClip(layout));
        // Taken after the movie list is found. From here on the distance moved, divided by 8, is
        // the number of turns.
        int64_t start = clip.Position;
        PlayerState state;
        state.SpeedCount = 1860;
        ASSERT_TRUE(PlayFrames(state, clip)) << c.total;
        EXPECT_EQ(clip.Position - start, 8 * c.turns) << c.total;
        // From 2000 frames on the pause rounds to 0, which DelayMs refuses.
        bool refused = c.total >= 2000 || c.total < 0 || c.total > 65535;
        EXPECT_EQ(Count(Transcript(), NeedsPositive), refused ? c.turns : 0) << c.total;
        CloseClip(clip);
    }
}

TEST_F(FrameLoop, AudioDoesNotCountAndPaletteChangesDo) {
    AviClip clip;
    avi::ClipLayout layout = fixtures::SmallClip(8, 4, 0);
    // Chunks are read in file order whatever the counter says: the first turn gets the audio, the
    // second the palette change.
    layout.chunks = {avi::Chunk("01wb", "pcm!"), avi::Chunk("00pc", std::string(4, '\0'))};
    OpenMovie(clip, avi::BuildClip(layout));
    PlayerState state;
    state.SpeedCount = 1860;
    ClipFrame frame;
    int32_t counter = 2;
    ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
    EXPECT_EQ(counter, 1) << "so the next turn is frame 2 again";
    // 5 is neither the first turn nor the one that fades in, so the counter staying at 5 is due to
    // the palette change alone.
    counter = 5;
    ASSERT_EQ(FrameTurn(state, clip, frame, counter), Turn::Next);
    EXPECT_EQ(counter, 5);
    EXPECT_EQ(Registers(), AtLevel(1)) << "the fade-in ran; the palette change changed nothing";
    CloseClip(clip);
}

TEST_F(FrameLoop, AKeyFadesOutClearsAndStopsTakingThatKeyOnly) {
    struct Case {
        const char* name;
        std::string keys;
        bool extended;
        int32_t turn;       // the turn in whose poll the key is seen
        int fadeOuts;       // in that turn
        int keysLeft;
    } cases[] = {
        {"InTheFirstTurn", "a", false, 1, 1, 0},
        {"WithASecondKeyWaiting", "ab", false, 1, 1, 1},
        {"AnExtendedKey", "", true, 1, 1, 0},
        {"InTheLastTurn", "a", false, 3, 2, 0},
    };
    for (const Case& c : cases) {
        Start();
        AviClip clip;
        OpenMovie(clip, avi::BuildClip(fixtures::SmallClip(8, 4, 3)));
        PlayerState state;
        state.SpeedCount = 1860;
        ClipFrame frame;
        Turn turn = Turn::Next;
        int64_t began = 0;
        for (int32_t counter = 1; counter <= c.turn; ++counter) {
            if (counter == c.turn) {
                // Pushed just before the chosen turn, so that the earlier turns run to their end
                // and the time measured holds this turn only.
                machine::testing::PushKeys(c.keys);
                if (c.extended) machine::testing::PushExtendedKey(machine::scan::F1);
                began = Now();
            }
            turn = FrameTurn(state, clip, frame, counter);
        }
        EXPECT_EQ(turn, Turn::Stop) << c.name;
        // An extended key arrives as a zero byte and its scan code, for F1 the character ';'. The
        // length 2 is needed to keep the zero byte in the string.
        EXPECT_EQ(state.StopKey, c.extended ? std::string("\0;", 2) : c.keys.substr(0, 1)) << c.name;
        EXPECT_EQ(machine::testing::KeysWaiting(), c.keysLeft) << c.name;
        // The fade-outs, a tick or two a step, and DelayMs (333).
        double took = double(Now() - began) - 333'000;
        // A fade-out has 32 steps of at least one tick. In the last turn there are two, one that
        // belongs to the last frame and one for the key, so at least 64 ticks.
        EXPECT_GE(took, c.fadeOuts * 32 * TickMicros) << c.name;
        EXPECT_LE(took, c.fadeOuts * 40 * TickMicros) << c.name;
        EXPECT_EQ(std::count(machine::VideoMemory(), machine::VideoMemory() + 64000, 0), 64000) << c.name;
        EXPECT_EQ(Registers(), AtLevel(63)) << c.name;
        CloseClip(clip);
    }
}

TEST_F(FrameLoop, ASingleFrameIsDrawnWhileEveryColourIsBlack) {
    AviClip clip;
    // With one frame the first turn is also the last: there is a fade-out, but turn 2 with its
    // fade-in never comes.
    OpenMovie(clip, avi::BuildClip(fixtures::SmallClip(8, 4, 1)));
    PlayerState state;
    state.SpeedCount = 1860;
    ASSERT_TRUE(PlayFrames(state, clip));
    EXPECT_EQ(Registers(), AtLevel(63));
    // Column 1, row 1 of the picture stands at screen (3, 30), and its colour is 5 + 11 + 1 = 17.
    // The pixel is still there because the frame is drawn after the fade-out has cleared the
    // screen.
    EXPECT_EQ(machine::VideoMemory()[30 * 320 + 3], fixtures::PixelOf(0, 1, 1));
    // DelayMs (1000) and one fade-out of a tick or two a step; no fade-in.
    EXPECT_GE(double(Now()), 1e6 + 32 * TickMicros);
    EXPECT_LE(double(Now()), 1e6 + 40 * TickMicros);
    CloseClip(clip);
}

// ---------------------------------------------------------------- passes

using Passes = VideoMachine;

TEST_F(Passes, EveryMessageShowsInItsDisplayMode) {
    std::map<std::string, fixtures::ReaderCase> byName;
    for (fixtures::ReaderCase& c : fixtures::ReaderCases()) byName[c.name] = c;
    for (const char* name : {"AnEmptyFile", "TheStreamListRenamed", "ThreeOtherStreamsAhead", "TwentyFourBitFrames",
                             "CompressedFrames", "ACompressedChunk", "JunkInTheMovieList", "NoMovieList"}) {
        // at() throws on a name missing from the table, where [] would quietly add an empty case.
        const fixtures::ReaderCase& c = byName.at(name);
        Start();
        PlayerState state;
        state.SpeedCount = 1860;
        EXPECT_EQ(PlayAvi(state, WriteClip(c.bytes)), Ending::Failed) << name;
        // A header message comes first, as the movie phase is not reached after it.
        std::string message = c.openMessage ? c.openMessage : c.movieMessage;
        std::string transcript = Transcript();
        // Without this check the subtraction below could go under 0, which wraps to a huge
        // position in an unsigned type.
        ASSERT_GE(transcript.size(), message.size() + 1) << name;
        EXPECT_EQ(transcript.substr(transcript.size() - message.size() - 1), message + "\n") << name;
        if (c.openMessage) {
            // A header failure is the only thing printed, and the machine is still in the graphics
            // mode. A movie failure comes after the cards and is shown in text mode.
            EXPECT_EQ(transcript, message + "\n") << name << ": before the cards";
            EXPECT_EQ(machine::CurrentMode(), machine::Mode::Vga256) << name;
            // Printed at the cursor on the picture: the first text row.
            EXPECT_GT(std::count_if(machine::VideoMemory(), machine::VideoMemory() + 320 * 8, [](uint8_t p) { return p != 0; }), 0);
        } else {
            // Exactly one showing of the last card's line means that the failure ended the run and
            // no second pass began.
            EXPECT_EQ(Count(transcript, "O R L E N Z"), 1) << name << ": after the cards";
            EXPECT_EQ(machine::CurrentMode(), machine::Mode::Text) << name;
        }
    }
}

TEST(ClipName, BlankNamesPlayNothingAndBareOnesGetTheExtension) {
    EXPECT_EQ(ClipFileName("Test.avi"), "Test.avi");
    EXPECT_EQ(ClipFileName("intro"), "intro.avi");
    // Spaces alone count as no name. Otherwise the extension would be added and a file called "
    // .avi" looked for.
    EXPECT_EQ(ClipFileName("   "), "");
    EXPECT_EQ(ClipFileName(""), "");
}

}  // namespace
