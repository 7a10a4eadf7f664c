// The title cards: the glow worked by hand, the grey ramp, and what a key
// does at each point of a card, pass after pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "clip_fixtures.h"
#include "credits.h"
#include "screen.h"
#include "video_machine.h"

namespace {

using namespace video;
using videotest::TickMicros;
using videotest::VideoMachine;

uint8_t* Pixel(int x, int y) { return machine::VideoMemory() + y * 320 + x; }

uint8_t Grey(int colour) {
    uint8_t r, g, b;
    machine::ReadColourRegister(colour, r, g, b);
    EXPECT_TRUE(r == g && g == b) << colour;
    return r;
}

using Glow = VideoMachine;

TEST_F(Glow, SmearsToTheRightInPlace) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> lit;  // x and colour on row 90 before
        int from;
        std::vector<int> after;                // row 90 from x = from on
    } cases[] = {
        // From the left neighbour on: 63 / 2.95, then (63 + 21) / 2.95, ...
        {"ALoneWhitePixel", {{100, 63}}, 98, {0, 21, 28, 9, 3, 1, 0}},
        {"AtTheBandsLeftEdge", {{5, 63}}, 5, {63, 21, 7, 2, 1, 0}},  // x = 5 is read, never written
        {"AtTheBandsRightEdge", {{315, 40}}, 312, {0, 0, 14, 40}},
        // 189 / 2.95 would give 64.
        {"ABrightRunIsCappedAt63", {{50, 63}, {51, 63}, {52, 63}, {53, 63}, {54, 63}, {55, 63}, {56, 63}}, 49,
         {21, 50, 60, 63, 63, 63, 63, 43, 15}},
    };
    for (const Case& c : cases) {
        Start();
        for (auto [x, colour] : c.lit) *Pixel(x, 90) = uint8_t(colour);
        *Pixel(100, 87) = *Pixel(100, 111) = 63;  // just outside the band
        PlayerState state;
        GlowText(state);
        std::vector<int> row;
        for (size_t i = 0; i < c.after.size(); ++i) row.push_back(*Pixel(c.from + int(i), 90));
        EXPECT_EQ(row, c.after) << c.name;
        EXPECT_EQ(*Pixel(100, 87) + *Pixel(100, 111) + *Pixel(99, 87), 126) << c.name;
        EXPECT_EQ(*Pixel(100, 89) + *Pixel(100, 91), 0) << c.name << ": rows apart";
    }
}

TEST_F(Glow, AKeyEndsItAfterTheRowInWhichItWasSeen) {
    *Pixel(100, 88) = *Pixel(100, 89) = 63;
    machine::testing::PushKeys("q");
    PlayerState state;
    GlowText(state);
    EXPECT_EQ(state.StopKey, "q");
    EXPECT_EQ(*Pixel(100, 88), 28);
    EXPECT_EQ(*Pixel(101, 89), 0) << "row 89 is not reached";
    EXPECT_EQ(*Pixel(100, 89), 63);
}

TEST_F(Glow, TheGreyRampWritesOnlyColours0To63) {
    for (int level : {0, 30, 62, 63}) {
        Start();
        machine::SetColourRegister(64, 5 + 256 * 6 + 65536 * 7);
        SetGreyRamp(level);
        for (int c : {0, 1, 30, 62, 63}) EXPECT_EQ(Grey(c), std::max(c - level, 0)) << level << " " << c;
        uint8_t r, g, b;
        machine::ReadColourRegister(64, r, g, b);
        EXPECT_EQ(r + g + b, 18) << level;
    }
}

// ---------------------------------------------------------------- cards

const char* const CardLines[] = {
    " Q U I L L M E R E\n", "            P R E S E N T S\n", "     V   A   N   T   O   R   E   X \n",
    "         D E S I G N E D   B Y   \n", "      O R L E N Z\n",
};
std::string Lines(int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += CardLines[i];
    return text;
}

class Cards : public VideoMachine {
protected:
    // The intro over a clip of no frames (whose only chunk would fail if it
    // were read), with a script.
    Ending Play(const std::string& script) {
        avi::ClipLayout layout = fixtures::SmallClip(8, 4, 0);
        layout.chunks = {avi::Chunk("00dc", "")};
        std::string name = WriteClip(avi::BuildClip(layout));
        machine::testing::SetScript(script);
        PlayerState state;
        state.SpeedCount = 1860;
        Ending ending = PlayAvi(state, name);
        stopKey = state.StopKey;
        return ending;
    }
    bool BandLit() const {
        for (int y = GlowTop; y <= GlowBottom; ++y)
            for (int x = GlowLeft; x <= GlowRight; ++x)
                if (*Pixel(x, y)) return true;
        return false;
    }
    std::string stopKey;
};

TEST_F(Cards, AKeyEndsTheIntroAfterTheCardItCameIn) {
    struct Case {
        const char* name;
        double at;
        std::string printed;
        bool cleared;  // only card 3 clears after its fade-out
    } cases[] = {
        {"InCardOne", 0.5, Lines(0, 2), false},
        {"InCardTwo", 8.0, Lines(0, 3), false},
        {"InCardThree", 14.0, Lines(0, 5), true},
    };
    for (const Case& c : cases) {
        Start();
        EXPECT_EQ(Play(std::to_string(c.at) + " key k\n" + std::to_string(c.at + 0.1) + " key m\n"), Ending::Stopped)
            << c.name;
        EXPECT_EQ(Transcript(), c.printed) << c.name;
        EXPECT_EQ(stopKey, "k") << c.name;
        EXPECT_EQ(machine::testing::KeysWaiting(), 1) << c.name << ": the second key stays";
        EXPECT_EQ(Grey(63), 1) << c.name << ": the fade-out ran whole";
        EXPECT_EQ(Grey(62), 0) << c.name;
        EXPECT_EQ(BandLit(), !c.cleared) << c.name;
    }
}

TEST_F(Cards, AKeySeenBeforeTheFadeInStopsItAtItsFirstLevel) {
    // The first glow sees the key: the second does one row, the fade-in one
    // step (all dark), the hold runs, no more glows, the fade-out runs whole.
    EXPECT_EQ(Play("0.01 key k\n1.0 snap hold\n"), Ending::Stopped);
    testsupport::Capture hold = Snap("hold");
    ASSERT_TRUE(hold.ok);
    EXPECT_EQ(hold.registers[63 * 3], 0) << "grey 63 - 63";
    double took = double(Now());
    EXPECT_GE(took, 1e6 + 32 * 0.05e6);
    EXPECT_LE(took, 1e6 + 36 * 2 * TickMicros);
    EXPECT_EQ(Transcript(), Lines(0, 2));
}

TEST_F(Cards, TheFadeInLeavesTheTextAtGrey62) {
    // Card 1 holds from about 2 s to 3 s.
    EXPECT_EQ(Play("2.4 snap hold\n2.5 key k\n"), Ending::Stopped);
    testsupport::Capture hold = Snap("hold");
    ASSERT_TRUE(hold.ok);
    EXPECT_EQ(hold.registers[63 * 3], 62);
    EXPECT_EQ(hold.registers[1 * 3], 0);
}

TEST_F(Cards, WithoutAKeyEveryPassShowsAllThreeCardsAgain) {
    EXPECT_EQ(Play("70 key k\n"), Ending::Stopped);
    std::string transcript = Transcript(), passes;
    while (passes.size() < transcript.size()) passes += Lines(0, 5);
    EXPECT_EQ(passes.compare(0, transcript.size(), transcript), 0) << "the lines, in order, and nothing else";
    EXPECT_GE(Count(transcript, CardLines[4]), 3);
    EXPECT_EQ(Count(transcript, "SEQUENCIES"), 0) << "a clip of no frames reads no chunk";
}

}  // namespace
