// One program's session: what a recorded program was answered comes back in
// order; a replay that leaves the recording says where, once.
#include "recording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "headless_run.h"

namespace {

using machine::AnswerKind;
using machine::ReplayOutcome;

struct Screen {
    std::vector<uint8_t> video = std::vector<uint8_t>(640 * 200);
    uint8_t registers[768] = {};
    machine::ScreenView View() { return {1, video.data(), video.size(), registers}; }
};

machine::Answer Clock(int64_t micros, int64_t bits) {
    machine::Answer a;
    a.kind = AnswerKind::Clock;
    a.micros = micros;
    a.a = bits;
    return a;
}

// Records a program that draws a pixel between readings: ten readings, each
// new, so each has a check value before it.
std::string Record(const testsupport::fs::path& folder) {
    std::string file = (folder / "run.rec").string(), error;
    machine::RecordingSession s;
    EXPECT_TRUE(machine::OpenRecording(s, machine::RecordingRole::Record, file, 0, "skyvox", 100, 0, error)) << error;
    Screen screen;
    for (int i = 0; i < 10; ++i) {
        machine::RecordAnswer(s, Clock(1000 * i, 5000 + i), screen.View());
        screen.video[size_t(i)] = 9;
    }
    machine::EndRecording(s, 7, 20000);
    return file;
}

struct Replay {
    machine::RecordingSession s;
    Screen screen;
    std::string line;
    ReplayOutcome Next(AnswerKind kind, machine::Answer& answer) {
        return machine::ReplayAnswer(s, kind, screen.View(), answer, line);
    }
};

TEST(RecordingSession, AReplayGivesTheAnswersInOrderAndEndsAsTheProgramDid) {
    std::string file = Record(testsupport::FreshFolder("session_replay")), error;
    Replay r;
    ASSERT_TRUE(machine::OpenRecording(r.s, machine::RecordingRole::Replay, file, 0, "skyvox", 0, 0, error)) << error;
    machine::Answer answer;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(r.Next(AnswerKind::Clock, answer), ReplayOutcome::Answered) << r.line;
        EXPECT_EQ(answer.a, 5000 + i);
        EXPECT_EQ(answer.micros, 1000 * i);
        r.screen.video[size_t(i)] = 9;
    }
    ASSERT_EQ(r.Next(AnswerKind::Clock, answer), ReplayOutcome::Ended);
    EXPECT_EQ(answer.a, 7);
}

TEST(RecordingSession, EachDepartureNamesTheProgramFrameAndCall) {
    std::string file = Record(testsupport::FreshFolder("session_depart")), error;
    struct Case {
        const char* what;
        int drawnWrongAt;         // the pixel drawn into another place at this answer, or -1
        AnswerKind askedAt3;      // what the fourth call asks for
        std::string line;
    } cases[] = {
        {"another picture", 2, AnswerKind::Clock,
         "replay departs at skyvox (program 0), frame 3, call 3: the screen's check value is"},
        {"another call", -1, AnswerKind::Key,
         "replay departs at skyvox (program 0), frame 4, call 3: the program asks for a key poll where the "
         "recording has a clock reading"},
    };
    for (const Case& c : cases) {
        Replay r;
        ASSERT_TRUE(machine::OpenRecording(r.s, machine::RecordingRole::Replay, file, 0, "skyvox", 0, 0, error));
        machine::Answer answer;
        ReplayOutcome outcome = ReplayOutcome::Answered;
        for (int i = 0; i < 10 && outcome == ReplayOutcome::Answered; ++i) {
            outcome = r.Next(i == 3 ? c.askedAt3 : AnswerKind::Clock, answer);
            r.screen.video[size_t(i == c.drawnWrongAt ? 100 : i)] = 9;
        }
        EXPECT_EQ(outcome, ReplayOutcome::Departed) << c.what;
        EXPECT_EQ(r.line.substr(0, c.line.size()), c.line) << c.what;
    }
    Replay other;
    EXPECT_FALSE(machine::OpenRecording(other.s, machine::RecordingRole::Replay, file, 0, "tunegate", 0, 0, error));
    EXPECT_EQ(error, "replay departs at tunegate (program 0), frame 0, call 0: the recording has skyvox here");
}

}  // namespace

namespace {

// A player's recording is named by its start's local date and time; a name
// taken gets the next free number.
// The check values from what changed are the format's, whatever changed
// since the last one: each step changes the screen and then checks.
TEST(RecordingSession, CheckValuesFromWhatChangedAreTheFormatsOwn) {
    Screen screen;
    for (size_t i = 0; i < screen.video.size(); ++i) screen.video[i] = uint8_t(i * 7 + i / 640);
    int32_t mode = 1;
    size_t shown = screen.video.size();
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"the first check", [] {}},
        {"nothing", [] {}},
        {"a byte in the first slice", [&] { screen.video[5] ^= 1; }},
        {"the bytes either side of a slice's end", [&] { screen.video[4095] ^= 2, screen.video[4096] ^= 2; }},
        {"the last byte, in the short last slice", [&] { screen.video.back() ^= 4; }},
        {"a colour register", [&] { screen.registers[767] = 63; }},
        {"the mode", [&] { mode = 3; }},
        {"every byte", [&] { for (uint8_t& b : screen.video) b = uint8_t(~b); }},
        {"a byte in the unused half", [&] { screen.video[70000] ^= 8; }},
        {"that byte back again", [&] { screen.video[70000] ^= 8; }},
        {"a shorter screen", [&] { shown = 64000; }},
        {"a byte of it", [&] { screen.video[63999] ^= 16; }},
    };
    machine::ScreenSlices kept;
    for (const auto& step : steps) {
        step.change();
        const machine::ScreenView view{mode, screen.video.data(), shown, screen.registers};
        EXPECT_EQ(machine::ScreenCheck(kept, view), machine::ScreenCheck(mode, screen.video.data(), shown, screen.registers))
            << "after " << step.what;
    }
}

TEST(RecordingSession, APlayersRecordingIsNamedByItsStartsLocalTime) {
    const char* zone = std::getenv("TZ");
    const std::string kept = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(machine::RecordingFileName(1766561393, 0), "skyvox-2025-12-24-072953.rec");
    EXPECT_EQ(machine::RecordingFileName(1766561393, 1), "skyvox-2025-12-24-072953-2.rec");
    EXPECT_EQ(machine::RecordingFileName(1766561393, 99), "skyvox-2025-12-24-072953-100.rec");
    if (zone) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
