// worlddump as outside checks run it: its format, its determinism, what the
// clock changes, and its refusal of bad arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless_run.h"

using namespace testsupport;

namespace {

using Dump = std::map<std::string, std::vector<std::string>>;

// `arguments` split at blanks; '' stands for an empty argument.
RunResult RunDump(const std::string& name, const std::string& arguments, const std::string& clock = "",
                  std::map<std::string, std::string> env = {}) {
    fs::path folder = FreshFolder("worlddump_" + name);
    CopyPrograms(folder, {"worlddump"});
    RunOptions options;
    std::istringstream words(arguments);
    // Reading words from a stream skips blanks and can never yield an empty one, hence the ''
    // mark.
    for (std::string word; words >> word;) options.args.push_back(word == "''" ? "" : word);
    options.clock = clock;
    options.capture = false;
    options.env = std::move(env);
    return RunHeadless(folder, "worlddump", options);
}

// The newline that ends the text adds no empty line, so one terminated line counts as 1 and empty
// text as 0.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first word of a line is its name and the rest are its values, kept as text so that the
// printed digits are compared exactly. A name without values gets no entry.
Dump Parse(const std::string& text) {
    Dump dump;
    for (const std::string& line : Lines(text)) {
        std::istringstream in(line);
        std::string name, value;
        in >> name;
        while (in >> value) dump[name].push_back(value);
    }
    return dump;
}

TEST(Worlddump, PrintsTheTwentyThreeLinesInOrder) {
    RunResult run = RunDump("format", "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Taking the last character of an empty string is undefined, so the check below needs this one
    // first.
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(run.out.find("  "), std::string::npos) << "single blanks";
    struct Item {
        const char* name;
        size_t count;
    };
    // The sizes follow from the index ranges: angles -192 to 1992 are 2185 entries, the map is 26
    // * 26 = 676, a tile 128 * 128 = 16384, and a scheme 256 registers of three values, 768.
    const Item items[] = {
        {"ScreenRowOffset", 200}, {"ShapeHeight", 128}, {"ViewBottom", 320}, {"DepthScale", 210},
        {"CellOrigin", 501},      {"SineTable", 2185},  {"CosineTable", 2185}, {"MoveSin", 2185},
        {"MoveCos", 2185},        {"RaySin", 2185},     {"RayCos", 2185},     {"TileMap", 676},
        {"ShapeTile1", 16384},    {"ShapeTile2", 16384}, {"ShapeTile3", 16384}, {"ShapeTile4", 16384},
        {"ShapeTile5", 16384},    {"GroundTile", 16384}, {"TownTile", 16384},  {"Scheme1", 768},
        {"Scheme2", 768},         {"Scheme3", 768},     {"Random", 3},
    };
    std::vector<std::string> lines = Lines(run.out);
    // This must stop the test on a mismatch, because the loop indexes items by line number.
    ASSERT_EQ(lines.size(), std::size(items));
    // Parse sorts by name, so the order is checked on the lines themselves.
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        std::string name, value;
        in >> name;
        size_t count = 0;
        while (in >> value) ++count;
        EXPECT_EQ(name, items[i].name);
        EXPECT_EQ(count, items[i].count) << name;
    }
    Dump dump = Parse(run.out);
    EXPECT_EQ(dump["Random"], (std::vector<std::string>{"0.67745403748357258", "0.43091327643502442",
                                                        "0.43920098764918558"}));
    // The line begins with angle -192, so angle 900 is value 192 + 900 = 1092.
    EXPECT_EQ(dump["SineTable"][192 + 900], "-8.74227801e-09");
    // The line begins with depth 1, not 0, so its first value is 8000 / 1.
    EXPECT_EQ(dump["DepthScale"][0], "8000");
    // Three values for each register put the blue of register 128 at 3 * 128 + 2 = 386.
    EXPECT_EQ(dump["Scheme1"][3 * 128 + 2], "4") << "register 128 is (0, 0, 4)";
}

TEST(Worlddump, SameClockSameOutputOtherClockOnlyTheRandomPartsDiffer) {
    RunResult first = RunDump("clock_a", "", "06:30:00.50");
    RunResult again = RunDump("clock_b", "", "06:30:00.50");
    RunResult other = RunDump("clock_c", "", "18:45:10.20");
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(other.status, 0);
    EXPECT_EQ(first.out, again.out);
    Dump a = Parse(first.out), b = Parse(other.out);
    // All 23 names must be present and distinct, or the loop below would compare fewer of them.
    ASSERT_EQ(a.size(), 23u);
    for (const auto& [name, values] : a) {
        const bool random = name == "GroundTile" || name == "TownTile" || name == "Random";
        // This checks both directions: the random parts must differ and all the others must be
        // equal.
        EXPECT_EQ(values != b[name], random) << name;
    }
}

TEST(Worlddump, AltitudeRebuildsTheScaleTables) {
    RunResult run = RunDump("altitude", "--altitude -115");
    ASSERT_EQ(run.status, 0) << run.err;
    Dump dump = Parse(run.out);
    // These are the values tables_test expects at altitude -115, where index 18 gives 61 and depth
    // 1 gives 3400.
    EXPECT_EQ(dump["ShapeHeight"][18], "61");
    EXPECT_EQ(dump["DepthScale"][0], "3400");
    // Neither run sets a clock, so both use the default one and their ground tiles can be
    // compared.
    Dump plain = Parse(RunDump("altitude_none", "").out);
    EXPECT_EQ(dump["GroundTile"], plain["GroundTile"]) << "only the scale tables change";
}

TEST(Worlddump, AltitudeAtTheEndsOfItsRange) {
    // Both ends are accepted, and the next values outward, -1020 and 620, are among the refused
    // ones below. An explicit plus sign is allowed too.
    for (const char* altitude : {"-1019", "619", "+5", "0"}) {
        RunResult run = RunDump("range", std::string("--altitude ") + altitude);
        EXPECT_EQ(run.status, 0) << altitude << ": " << run.err;
        EXPECT_EQ(Lines(run.out).size(), 23u) << altitude;
    }
}

TEST(Worlddump, BadArgumentsGiveOneUsageLine) {
    // The cases cover a missing value, one step past each end, trailing characters, an empty
    // value, a fraction, a number too large for 32 bits, an unknown option and stray words, even
    // after a valid altitude.
    const char* cases[] = {"--altitude", "--altitude -1020", "--altitude 620", "--altitude 12x",
                           "--altitude ''", "--altitude 1.5", "--altitude 99999999999", "--height 5",
                           "extra", "--altitude 5 more"};
    for (const char* arguments : cases) {
        RunResult run = RunDump("bad", arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        // Nothing may reach standard output, so a reader of the dump never receives part of one
        // after a bad call.
        EXPECT_EQ(run.out, "") << arguments;
        EXPECT_EQ(Lines(run.err).size(), 1u) << arguments;
        EXPECT_NE(run.err.find("usage"), std::string::npos) << arguments;
    }
}

TEST(Worlddump, AlwaysHeadlessWhateverTheEnvironmentSays) {
    // The environment asks for a window without a display and takes the mouse away. The dump must
    // still succeed and give the same random numbers as a plain run.
    RunResult run = RunDump("video", "", "", {{"SKYVOX_VIDEO", "sdl"}, {"DISPLAY", ""}, {"SKYVOX_MOUSE", "none"}});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Parse(run.out)["Random"], Parse(RunDump("video_plain", "").out)["Random"]);
}

}  // namespace
