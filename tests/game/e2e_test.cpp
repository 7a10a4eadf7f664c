// skyvox run whole, headless, through its scripts, with no intro beside it:
// the start picture, a crash, the keys and a run across midnight.
#include <gtest/gtest.h>

#include <cctype>

#include "headless_run.h"
#include "world_support.h"

namespace ts = testsupport;

namespace {

using testsupport::Count;

// The outcome of a finished run. Snap reads a picture the script saved in the run's folder; one
// that can't be read is recorded as a failure but still returned, so a test that must not go on
// with it has to assert ok itself.
struct GameRun {
    ts::RunResult result;
    ts::Capture Snap(const std::string& name) const {
        ts::Capture c = ts::ReadCapture(result.folder / "snaps" / (name + ".png"));
        EXPECT_TRUE(c.ok) << "snap " << name;
        return c;
    }
};

// Runs the program from start to exit in a folder of its own, so tests look at the snaps and the
// transcript only afterwards. Every script here ends with ESC, which is what makes the program
// leave. A nonzero status fails the test without stopping it.
GameRun Skyvox(const std::string& name, const std::string& script, const std::string& clock = "12:00:00.00") {
    const auto folder = ts::FreshFolder(name);
    ts::CopyPrograms(folder, {"skyvox"});
    ts::RunOptions options;
    options.script = script;
    options.clock = clock;
    GameRun run{ts::RunHeadless(folder, "skyvox", options)};
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    return run;
}

std::array<int, 3> Register(const ts::Capture& c, int i) {
    // Three values in a row belong to each colour: colour 85 is read from entries 255, 256 and
    // 257.
    return {c.registers[size_t(i * 3)], c.registers[size_t(i * 3 + 1)], c.registers[size_t(i * 3 + 2)]};
}

// Whether two pictures show the same view where neither shows a target.
bool SameViewTargetsAside(const ts::Capture& a, const ts::Capture& b) {
    // Only columns 20 to 299 are compared, each down to its own expected bottom. A pixel that is
    // 255 in either picture is excused, since targets need not stand in the same place in both.
    for (int x = 20; x < 300; ++x)
        for (int y = 0; y <= ts::ExpectedViewBottom(x); ++y)
            if (a.At(x, y) != b.At(x, y) && a.At(x, y) != 255 && b.At(x, y) != 255) return false;
    return true;
}

const char* Farewell = "Thanks for playing Vantorex\n(Let me say that the pigs catched me today so: FTP forever.)\n";

TEST(Skyvox, StartPicture) {
    const GameRun run = Skyvox("skyvox-start", "4 snap start\n4 key ESC\n");
    const ts::Capture shot = run.Snap("start");
    ASSERT_TRUE(shot.ok);
    for (int x = 0; x < 320; ++x) {
        for (int y = 181; y <= 199; y += 2) {
            // The status cells are left out because text such as the altitude stands there and
            // covers the stripes.
            if (!(x >= 8 && x <= 311 && y >= 184 && y <= 191)) {
                ASSERT_EQ(shot.At(x, y), 1) << x << "," << y;
            }
        }
        ASSERT_GE(shot.At(x, 180), 128) << x;
        ASSERT_LE(shot.At(x, 180), 168) << x;
    }
    EXPECT_EQ(shot.At(271, 131), 170);
    EXPECT_EQ(shot.At(318, 131), 170);
    EXPECT_EQ(shot.At(271, 178), 170);
    // The inside of the map, one pixel clear of the frame at 271 and 131. Which pixels hold dots
    // is left open, as long as no other colour turns up.
    for (int y = 133; y <= 177; ++y)
        for (int x = 273; x <= 317; ++x) {
            const int c = shot.At(x, y);
            ASSERT_TRUE(c == 1 || c == 255 || c == 253) << x << "," << y << " = " << c;
        }
    EXPECT_EQ(shot.At(279, 139), 253) << "the own dot";
    EXPECT_EQ(shot.At(26, 151), 150) << "needle tail";
    EXPECT_EQ(shot.At(24, 161), 255) << "needle tip";
    EXPECT_EQ(shot.At(0, 0), 1) << "the first own-dot erase";
    EXPECT_EQ(shot.At(160, 0), 0);
    EXPECT_EQ(shot.At(160, 1), 85) << "sky";
    EXPECT_EQ(Register(shot, 85), (std::array<int, 3>{6, 49, 34})) << "scheme 1";
    EXPECT_EQ(Register(shot, 94), (std::array<int, 3>{0, 52, 39}));
    EXPECT_EQ(Register(shot, 1), (std::array<int, 3>{9, 5, 0}));
    const std::string& t = run.result.transcript;
    EXPECT_NE(t.find("ALT: 7511 FPS: 0  "), std::string::npos) << t;
    // Without this check a transcript shorter than the farewell would make the unsigned
    // subtraction below wrap, and substr would throw.
    ASSERT_GE(t.size(), std::string(Farewell).size());
    EXPECT_EQ(t.substr(t.size() - std::string(Farewell).size()), Farewell);
    EXPECT_NE(run.result.out.find("Thanks for playing"), std::string::npos) << "the farewell in text mode";
}

TEST(Skyvox, CrashIntoTheRidgeAndANewGame) {
    // The crash has to be over and its dialog open by second 25, when it is snapped; the key at 26
    // closes it and starts the new game, which then has two seconds before its own snap. Moving
    // the key before the snap would lose the dialog.
    const std::string script =
        "0.5 snap first\n"
        "1 buttons 1 0\n"
        "5 buttons 0 0\n"
        "5.5 type 6666666666666\n"
        "7 mouse 320 0\n"
        "25 snap dialog\n"
        "26 key a\n"
        "28 snap again\n"
        "28.5 key ESC\n";
    const GameRun run = Skyvox("skyvox-crash", script);
    const std::string& t = run.result.transcript;
    // The ground warning may come up repeatedly on the way down, so one is enough. The dialog's
    // lines must appear exactly once, which also shows that the new game did not crash before ESC.
    EXPECT_GE(Count(t, "Warning: Ground Contact"), 1);
    EXPECT_EQ(Count(t, "                CRASH!          "), 1);
    EXPECT_EQ(Count(t, " Engine destroyed"), 1);
    EXPECT_EQ(Count(t, "  Press any  Key"), 1);
    EXPECT_EQ(Count(t, "to start  new Game"), 1);
    const ts::Capture dialog = run.Snap("dialog"), first = run.Snap("first"), again = run.Snap("again");
    ASSERT_TRUE(dialog.ok && first.ok && again.ok);
    EXPECT_EQ(dialog.At(60, 120), 180);
    EXPECT_EQ(dialog.At(64, 120), 140);
    EXPECT_EQ(dialog.At(120, 159), 130);
    EXPECT_EQ(dialog.At(60, 159), 130);
    EXPECT_EQ(dialog.At(100, 145), 128) << "faded background";
    EXPECT_EQ(dialog.At(240, 120), 128) << "the patch";
    EXPECT_TRUE(SameViewTargetsAside(first, again)) << "back at the start, the same view";
}

TEST(Skyvox, KeysStrideMapSchemeAndLimits) {
    // Each snap comes at most 0.3 s after its key, so it shows that one key's effect on top of all
    // earlier ones: by the time l is pressed the map is already hidden and the stride is back at
    // 1.
    const std::string script =
        "1 snap base\n"
        "1.2 key s\n1.5 snap s1\n"
        "1.7 key s\n2 snap s2\n"
        "2.2 key s\n2.5 snap s3\n"
        "2.7 key m\n3 snap m\n"
        "3.2 key l\n3.5 snap l1\n"
        "3.7 key l\n4 snap l2\n"
        "4.2 key F9\n4.5 snap f9\n"
        "4.7 key -\n5 snap c1\n"
        "5.2 key -\n5.3 snap c2\n"
        "6 key ESC\n";
    const GameRun run = Skyvox("skyvox-keys", script);
    auto drawn = [](const ts::Capture& c, int x) {
        // Starts at row 1 because row 0 stays 0 even in a column with sky, as the start picture
        // shows at 160,0 and 160,1.
        for (int y = 1; y <= 120; ++y)
            if (c.At(x, y) != 0) return true;
        return false;
    };
    struct Stride {
        const char* snap;
        int step;
    };
    for (Stride s : {Stride{"base", 1}, Stride{"s1", 2}, Stride{"s2", 4}, Stride{"s3", 1}}) {
        const ts::Capture c = run.Snap(s.snap);
        ASSERT_TRUE(c.ok);
        // Checks both ways: with step 4, columns 20, 24, 28 and so on must be drawn, and those
        // between must be wholly black down to row 120.
        for (int x = 20; x < 300; ++x) ASSERT_EQ(drawn(c, x), (x - 20) % s.step == 0) << s.snap << " column " << x;
        EXPECT_EQ(c.At(271, 131), 170) << s.snap << ": s keeps the cockpit";
    }
    const ts::Capture m = run.Snap("m"), l1 = run.Snap("l1"), l2 = run.Snap("l2"), f9 = run.Snap("f9"), c2 = run.Snap("c2");
    for (int y = 133; y <= 177; ++y)
        for (int x = 273; x <= 317; ++x) ASSERT_EQ(m.At(x, y), 0) << "hidden map " << x << "," << y;
    EXPECT_EQ(Register(l1, 85), (std::array<int, 3>{6, 49, 34})) << "the first l loads scheme 1 again";
    EXPECT_EQ(Register(l2, 85), (std::array<int, 3>{34, 39, 63})) << "scheme 2";
    EXPECT_EQ(Register(l2, 94), (std::array<int, 3>{31, 40, 63}));
    EXPECT_EQ(f9.registers, l2.registers) << "F9 changes nothing";
    EXPECT_EQ(f9.At(271, 131), 170) << "F9 is not C: nothing cleared";
    EXPECT_TRUE(SameViewTargetsAside(f9, l2));
    for (int y = 180; y < 200; ++y) {
        // Rows 184 to 191 are skipped, since the status text may change between the two snaps.
        for (int x = 0; x < 320 && (y < 184 || y > 191); ++x) ASSERT_EQ(f9.At(x, y), l2.At(x, y)) << x << "," << y;
    }
    EXPECT_EQ(Count(run.result.transcript, "Warning: Radar Detection"), 9);
    // Counts over the 304 by 8 pixels of the message line; the letters fill only part of them, so
    // a lower limit is used and not an exact number.
    int red = 0;
    for (int y = 184; y <= 191; ++y)
        for (int x = 8; x < 312; ++x) red += c2.At(x, y) == 255;
    EXPECT_GT(red, 100) << "the warning in red on the message line";
}

// Every read-out "FPS:n " or "FPS:-n " (a space may stand before n), signed.
std::vector<int> FpsReadouts(const std::string& t) {
    std::vector<int> rates;
    // Takes "FPS: 0 " as 0 and "FPS:-1 " as -1. The search resumes one character on, so a
    // malformed read-out does not hide the next.
    for (size_t at = t.find("FPS:"); at != std::string::npos; at = t.find("FPS:", at + 1)) {
        size_t p = at + 4;
        const bool negative = p < t.size() && t[p] == '-';
        if (negative) ++p;
        if (p < t.size() && t[p] == ' ') ++p;
        size_t end = p;
        while (end < t.size() && std::isdigit(static_cast<unsigned char>(t[end]))) ++end;
        // A read-out counts only with at least one digit and a blank after it; one cut short by
        // the end of the transcript is dropped, not read as a smaller number.
        if (end == p || end == t.size() || t[end] != ' ') continue;
        const int value = std::stoi(t.substr(p, end - p));
        rates.push_back(negative ? -value : value);
    }
    return rates;
}

TEST(Skyvox, PacedStraightAcrossMidnight) {
    // Midnight falls 10 s into the run, after about 182 passes, so between the read-outs of passes
    // 150 and 200.
    const GameRun run = Skyvox("skyvox-midnight", "30 key ESC\n", "23:59:50.00");
    const std::vector<int> rates = FpsReadouts(run.result.transcript);
    // 30 s at 18.2 passes a second: a read-out on every 50th of about 546.
    EXPECT_EQ(rates.size(), 10u);
    // Runs of equal rates shrink to one entry: 0, 0, -1, 18, 18 becomes 0, -1, 18. This fixes the
    // order of the rates but not how often each appears; only the total of 10 is checked.
    std::vector<int> kinds;
    for (int r : rates)
        if (kinds.empty() || kinds.back() != r) kinds.push_back(r);
    EXPECT_EQ(kinds, (std::vector<int>{0, -1, 18})) << ::testing::PrintToString(rates);
}

}  // namespace
