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
#include "state.h"
#include "volume_keys.h"

namespace {

using machine::AnswerKind;
using machine::ReplayOutcome;

// A new Screen is all zero, so two of them stay equal as long as the same pixels are drawn in
// both. Record draws one pixel after each answer and the replaying tests draw the same one at the
// same place in the order, which is what makes their check values agree. View only points into
// this Screen, so it shows the bytes as they are when the check is taken and must not outlive it.
struct Screen {
    std::vector<uint8_t> video = std::vector<uint8_t>(640 * 200);
    uint8_t registers[768] = {};
    machine::ScreenView View() { return {1, video.data(), video.size(), registers}; }
};

// The moment and the value differ in scale (1000 and 5001 for the second reading), so a replay
// that mixed up the two fields would fail the comparisons.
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
    // EXPECT, because gtest's ASSERT macros return without a value and this function returns a
    // string.
    EXPECT_TRUE(machine::OpenRecording(s, machine::RecordingRole::Record, file, 0, "skyvox", 100, 0, error)) << error;
    Screen screen;
    for (int i = 0; i < 10; ++i) {
        // The check belongs to the picture before this turn's pixel: the answer at i = 3 goes with
        // pixels 0 to 2 drawn. A replay has to draw after the answer as well, or its picture runs
        // one pixel ahead.
        machine::RecordAnswer(s, Clock(1000 * i, 5000 + i), screen.View());
        screen.video[size_t(i)] = 9;
    }
    // The 7 comes back as the answer's value when a replay reaches the end.
    machine::EndRecording(s, 7, 20000);
    return file;
}

// A replaying program in small: the session, the picture it is checked against, and the text of a
// departure. Callers draw into the screen between calls to Next, which hands over the picture as
// it then stands.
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
        // ASSERT stops at the first call that isn't answered, as the answers after it would tell
        // nothing more.
        ASSERT_EQ(r.Next(AnswerKind::Clock, answer), ReplayOutcome::Answered) << r.line;
        EXPECT_EQ(answer.a, 5000 + i);
        EXPECT_EQ(answer.micros, 1000 * i);
        r.screen.video[size_t(i)] = 9;
    }
    // The eleventh call asks for a clock reading like the others, but meets the recorded end.
    ASSERT_EQ(r.Next(AnswerKind::Clock, answer), ReplayOutcome::Ended);
    EXPECT_EQ(answer.a, 7);
}

TEST(RecordingSession, EachDepartureNamesTheProgramFrameAndCall) {
    std::string file = Record(testsupport::FreshFolder("session_depart")), error;
    struct Case {
        const char* what;
        // With 2, the third pixel lands at 100, so the picture first differs when the fourth
        // answer is asked for, which is call 3 counted from zero.
        int drawnWrongAt;         // the pixel drawn into another place at this answer, or -1
        // Asked for with the right picture on the screen, so the check passes first and the
        // expected line names frame 4, where a wrong picture is caught at frame 3.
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
        // A fresh session for each case, so each replay starts at the file's first answer with an
        // empty screen.
        Replay r;
        ASSERT_TRUE(machine::OpenRecording(r.s, machine::RecordingRole::Replay, file, 0, "skyvox", 0, 0, error));
        machine::Answer answer;
        ReplayOutcome outcome = ReplayOutcome::Answered;
        for (int i = 0; i < 10 && outcome == ReplayOutcome::Answered; ++i) {
            outcome = r.Next(i == 3 ? c.askedAt3 : AnswerKind::Clock, answer);
            r.screen.video[size_t(i == c.drawnWrongAt ? 100 : i)] = 9;
        }
        EXPECT_EQ(outcome, ReplayOutcome::Departed) << c.what;
        // Only the beginning is compared, as the first case's line goes on after "is".
        EXPECT_EQ(r.line.substr(0, c.line.size()), c.line) << c.what;
    }
    Replay other;
    // The program's name is compared on opening, before an answer is asked for: hence frame 0,
    // call 0, and the text in `error` instead of in a line from Next.
    EXPECT_FALSE(machine::OpenRecording(other.s, machine::RecordingRole::Replay, file, 0, "tunegate", 0, 0, error));
    EXPECT_EQ(error, "replay departs at tunegate (program 0), frame 0, call 0: the recording has skyvox here");
}

// A change of a setting during the run comes back at its place, before the
// answer after it, and a replay's next answer is found past it; a second
// program's setting right after its start is such a change too.
TEST(RecordingSession, ASettingChangedDuringTheRunIsHandedBackAtItsPlace) {
    testsupport::fs::path folder = testsupport::FreshFolder("session_change");
    std::string file = (folder / "run.rec").string(), error;
    Screen screen;
    machine::RecordingSession s;
    ASSERT_TRUE(machine::OpenRecording(s, machine::RecordingRole::Record, file, 0, "skyvox", 100, 0, error)) << error;
    // Before the first answer of program 0, so this is one of the run's settings and not a change.
    machine::RecordSetting(s, "volume = 100", 0);
    machine::RecordAnswer(s, Clock(1000, 5000), screen.View());
    // Two changes at the same microsecond: only their order in the recording tells which comes
    // first, and the steps below expect that order.
    machine::RecordSetting(s, "volume = 90", 1500);
    machine::RecordSetting(s, "mute = no", 1500);
    machine::RecordAnswer(s, Clock(2000, 5001), screen.View());
    machine::EndRecording(s, 0, 3000);
    machine::RecordingSession second;
    // The second program goes into the same file as program 1, after the first session has ended.
    ASSERT_TRUE(machine::OpenRecording(second, machine::RecordingRole::Record, file, 1, "tunegate", 100, 4000, error));
    machine::RecordSetting(second, "mute = yes", 4000);
    machine::RecordAnswer(second, Clock(4500, 5002), screen.View());
    machine::EndRecording(second, 0, 5000);

    Replay r;
    ASSERT_TRUE(machine::OpenRecording(r.s, machine::RecordingRole::Replay, file, 0, "skyvox", 0, 0, error)) << error;
    EXPECT_EQ(r.s.settings, std::vector<std::string>{"volume = 100"}) << "the run's settings at the start";
    machine::Answer answer;
    ASSERT_EQ(r.Next(AnswerKind::Clock, answer), ReplayOutcome::Answered) << r.line;
    // A look ahead that takes nothing: both changes are still handed back by the calls below.
    EXPECT_EQ(machine::NextAnswerKind(r.s), AnswerKind::Clock) << "past the changes";
    struct Step {
        ReplayOutcome outcome;
        int64_t micros;
        std::string text;
    } steps[] = {{ReplayOutcome::Changed, 1500, "volume = 90"},
                 {ReplayOutcome::Changed, 1500, "mute = no"},
                 {ReplayOutcome::Answered, 2000, ""}};
    // One change comes back per call, so the program has to ask again until it is answered: three
    // calls here for one reading. The same `answer` is used throughout, so the empty text at the
    // end also shows that "mute = no" doesn't linger.
    for (const Step& step : steps) {
        ASSERT_EQ(r.Next(AnswerKind::Clock, answer), step.outcome) << r.line;
        EXPECT_EQ(answer.micros, step.micros);
        EXPECT_EQ(answer.text, step.text);
    }
    Replay t;
    ASSERT_TRUE(machine::OpenRecording(t.s, machine::RecordingRole::Replay, file, 1, "tunegate", 0, 0, error)) << error;
    // Unlike the first program's "volume = 100", this setting is not collected on opening but
    // comes from the first call to Next.
    EXPECT_TRUE(t.s.settings.empty());
    ASSERT_EQ(t.Next(AnswerKind::Clock, answer), ReplayOutcome::Changed);
    EXPECT_EQ(answer.text, "mute = yes");
    EXPECT_EQ(t.Next(AnswerKind::Clock, answer), ReplayOutcome::Answered);
}

// A replay's music takes the recorded level of each moment; the viewer's
// volume keys move the viewer's own level on top of it, are never counted
// for a recording, and a recorded change keeps the viewer's offset.
TEST(RecordingSession, AReplaysLevelIsTheRecordedOneWithTheViewersOnTop) {
    using machine::VolumeChange;
    auto state = std::make_unique<machine::SharedState>();
    machine::MusicLevel level;
    int64_t until = 0;
    // Without a recorded level to follow there is nothing to look up, and this is how a live run
    // is told from a replay.
    EXPECT_FALSE(machine::RecordedLevelAt(*state, 0, level, until)) << "a live run";
    machine::ChangeVolume(VolumeChange::Down, *state);
    EXPECT_EQ(state->volumeChanges.load(), 1) << "a live run's change is counted for its recording";

    auto fresh = std::make_unique<machine::SharedState>();
    machine::SharedState& s = *fresh;
    machine::FollowRecordedLevel(s, 0, {50, 0});
    machine::FollowRecordedLevel(s, 2'000'000, {40, 0});
    // `until` is where the next level starts, or INT64_MAX after the last one. A time before the
    // first level takes the first, and a level holds from its own microsecond on: 1'999'999 still
    // gives 50, 2'000'000 gives 40.
    struct At {
        int64_t micros;
        int32_t volume;
        int64_t until;
    } ats[] = {{-5, 50, 2'000'000}, {1'999'999, 50, 2'000'000}, {2'000'000, 40, INT64_MAX}, {9'000'000, 40, INT64_MAX}};
    for (const At& at : ats) {
        ASSERT_TRUE(machine::RecordedLevelAt(s, at.micros, level, until));
        EXPECT_EQ(level.volume, at.volume) << at.micros;
        EXPECT_EQ(until, at.until) << at.micros;
    }
    // The steps build on each other, starting from the recorded 40. Down makes the viewer's offset
    // -10, so 40 is heard as 30, 70 as 60, 80 as 70 and 10 as 0. Up then brings the offset back to
    // 0, and 10 is heard as 10. Either side's mute silences the music, and each side lifts only
    // its own.
    struct Step {
        const char* what;
        VolumeChange change;  // the viewer's, or a recorded level when `recorded` >= 0
        int32_t recorded, recordedMute;
        const char* heard;
    } steps[] = {
        {"the viewer turns down", VolumeChange::Down, -1, 0, "volume 30%"},
        {"the recording turns up", VolumeChange::Up, 70, 0, "volume 60%"},
        {"the viewer mutes", VolumeChange::Mute, -1, 0, "muted"},
        {"the recording cannot lift the viewer's mute", VolumeChange::Up, 80, 0, "muted"},
        {"the viewer unmutes", VolumeChange::Mute, -1, 0, "volume 70%"},
        {"the recording mutes", VolumeChange::Up, 80, 1, "muted"},
        {"the recording unmutes", VolumeChange::Up, 10, 0, "volume 0%"},
        {"the viewer's step up from there", VolumeChange::Up, -1, 0, "volume 10%"},
    };
    for (const Step& step : steps) {
        std::string note;
        // The recorded levels all carry the same moment, so the one followed last is the one that
        // must count.
        if (step.recorded >= 0) machine::FollowRecordedLevel(s, 3'000'000, {step.recorded, step.recordedMute});
        else note = machine::ChangeVolume(step.change, s);
        machine::MusicLevel now = machine::MusicLevelNow(s);
        EXPECT_STREQ(machine::VolumeNote(now.volume, now.mute), step.heard) << step.what;
        // For the viewer's own steps, the note returned by the key must also agree with the level
        // heard.
        EXPECT_TRUE(step.recorded >= 0 || note == step.heard) << step.what << ": the note says " << note;
    }
    EXPECT_EQ(s.volumeChanges.load(), 0) << "a replay records nothing";
    EXPECT_EQ(s.settings.volume, 100) << "the player's settings are not the viewer's";
}

}  // namespace

namespace {

// A player's recording is named by its start's local date and time; a name
// taken gets the next free number.
// The check values from what changed are the format's, whatever changed
// since the last one: each step changes the screen and then checks.
TEST(RecordingSession, CheckValuesFromWhatChangedAreTheFormatsOwn) {
    Screen screen;
    // A pattern that shifts with each 640 bytes, so that neighbouring slices don't hold the same
    // bytes.
    for (size_t i = 0; i < screen.video.size(); ++i) screen.video[i] = uint8_t(i * 7 + i / 640);
    int32_t mode = 1;
    size_t shown = screen.video.size();
    // The changes add up, so their order matters: byte 70000 lies inside the screen until `shown`
    // drops to 64000, and 63999 is then its last byte. With slices of 4096 bytes, 4095 and 4096
    // fall into two slices, and 128000 bytes leave a last one of 1024.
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
    // Kept across all steps: a slice wrongly taken as unchanged shows up as a difference from the
    // check made afresh.
    machine::ScreenSlices kept;
    for (const auto& step : steps) {
        step.change();
        // Built anew each time, since the view holds the mode and the length by value.
        const machine::ScreenView view{mode, screen.video.data(), shown, screen.registers};
        EXPECT_EQ(machine::ScreenCheck(kept, view), machine::ScreenCheck(mode, screen.video.data(), shown, screen.registers))
            << "after " << step.what;
    }
}

TEST(RecordingSession, APlayersRecordingIsNamedByItsStartsLocalTime) {
    const char* zone = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text getenv points to. Afterwards `zone` only
    // tells whether TZ was set at all.
    const std::string kept = zone ? zone : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(machine::RecordingFileName(1766561393, 0), "skyvox-2025-12-24-072953.rec");
    // The second argument counts the names already taken, so the suffix is one more: 1 gives -2,
    // 99 gives -100, and 0 gives none.
    EXPECT_EQ(machine::RecordingFileName(1766561393, 1), "skyvox-2025-12-24-072953-2.rec");
    EXPECT_EQ(machine::RecordingFileName(1766561393, 99), "skyvox-2025-12-24-072953-100.rec");
    // An unset TZ is not the same as an empty one, so it is unset again; the tests after this one
    // in the process then see the zone they started with.
    if (zone) setenv("TZ", kept.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
