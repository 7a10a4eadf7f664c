// Recording and replay of one program's answers: SKYVOX_RECORD=FILE writes
// what the machine answers to each program of the run into FILE, and
// SKYVOX_REPLAY=FILE gives every program those answers again, checking the
// screen against the recorded check values as it goes (docs/recordings.md).
//
// The machine calls in here where it answers a program; this file knows the
// file and the order, not the machine's state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording_format.h"

namespace machine {

enum class RecordingRole { Off, Record, Replay };

// The screen as a check value sees it.
struct ScreenView {
    int32_t mode = 0;
    const uint8_t* video = nullptr;
    size_t videoBytes = 0;
    const uint8_t* registers = nullptr;
};

// What the last check value hashed, kept so that the next one hashes only
// what changed (ScreenCheck below).
struct ScreenSlices {
    std::vector<uint8_t> copy;    // video memory, then the registers
    std::vector<uint32_t> crcs;   // the CRC-32 of each slice of the copy
    bool known = false;
    unsigned long whole = 0, last = 0, registers = 0;  // zlib's operators to append a slice of each length
};

// The screen's check value, recording_format.h's ScreenCheck, from what
// changed since the last one: the screen is taken in slices, and a slice
// equal to its copy in `kept` is not hashed again.
uint32_t ScreenCheck(ScreenSlices& kept, const ScreenView& screen);

struct RecordingSession {
    RecordingRole role = RecordingRole::Off;
    int32_t program = 0;  // the program's number in the run
    std::string name;     // the program's name, for messages
    // recording
    int fd = -1;
    BlockWriter writer;
    int64_t lastFlushMicros = 0;
    bool failed = false;
    uint32_t answersSinceCheck = 0;
    int64_t lastReading = -1;
    ScreenSlices slices;  // recording and replay
    // replay
    std::vector<std::string> settings;  // the run's, after the first program's start, "key = value"
    int64_t startMark = -1;             // the run's first start mark; -1 none
    ProgramAnswers answers;
    size_t run = 0;        // the run of equal answers next
    uint64_t inRun = 0;    // answers of it already given
    uint64_t call = 0;     // answers given so far
    uint64_t frame = 0;    // check values passed so far
};

// How a replayed answer came out.
enum class ReplayOutcome {
    Answered,   // `answer` is what was recorded
    Departed,   // `line` says where; the run ends with status ReplayDepartedStatus
    Ended,      // the program ended here in the recording, with status answer.a
    Exhausted,  // the recording stops here (it was cut short)
    Changed,    // a setting of the run changed here (answer.text); ask again
};
constexpr int32_t ReplayDepartedStatus = 5;
constexpr int32_t BadRecordingStatus = 2;

// Opens the session for program number `program`: the first program of a
// recorded run creates FILE (an existing one is replaced, a symlink never
// followed), the others append to it.  A replay reads its program's answers.
// False with `error` set to one line.
bool OpenRecording(RecordingSession& session, RecordingRole role, const std::string& path, int32_t program,
                   const std::string& name, int64_t startHundredths, int64_t micros, std::string& error);

// Records a setting of the run ("key = value"): right after the start, and
// where the player changes one during the run.
void RecordSetting(RecordingSession& session, const std::string& text, int64_t micros);

// "skyvox-YYYY-MM-DD-HHMMSS" for a recording started at `seconds` since the
// epoch, local time; `copy` > 0 adds "-N" (N = copy + 1); then ".rec".
std::string RecordingFileName(int64_t seconds, int copy);

// Records the player's mark: `starting` or stopping.
void RecordMark(RecordingSession& session, bool starting, int64_t micros);

// Records an answer given at `micros` of the run's clock, with a check value
// of `screen` before it when one is due.  A write that fails stops the
// recording with one line on standard error; the run goes on.
void RecordAnswer(RecordingSession& session, Answer answer, const ScreenView& screen);
// Writes what has gathered as a block.
void FlushRecording(RecordingSession& session);
// The program's end with `status`; flushes and closes.
void EndRecording(RecordingSession& session, int32_t status, int64_t micros);

// The kind of the next recorded answer past the check values, marks and
// settings; End at the end of the recording.
AnswerKind NextAnswerKind(const RecordingSession& session);

// The next recorded answer, which must be of `kind`; a check value on the
// way is compared with `screen`, and a setting on the way is handed back
// first (Changed).
ReplayOutcome ReplayAnswer(RecordingSession& session, AnswerKind kind, const ScreenView& screen, Answer& answer,
                           std::string& line);

}  // namespace machine
