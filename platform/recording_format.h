// The recording of a run, as bytes: what the machine answered to each
// program, in order, with the time of every answer and, every so often, a
// check value of the screen.  docs/recordings.md describes the layout.
//
// Nothing here touches the machine or a file: the writer turns records into
// whole blocks, the reader turns bytes back into each program's answers.
// The reader is strict and bounded: damaged, truncated or foreign bytes give
// one line of explanation, never a crash, a hang or an unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace machine {

constexpr char RecordingMagic[8] = {'S', 'K', 'Y', 'V', 'O', 'X', 'R', 'C'};
// Version 2 added the settings record; version 3 has settings records
// during the run too, where the player changed the music's level.  Older
// versions read as ones without them.
constexpr uint32_t RecordingVersion = 3;
constexpr uint32_t OldestRecordingVersion = 1;
constexpr size_t RecordingHeaderBytes = 12;      // magic, version
constexpr size_t RecordingBlockHeaderBytes = 16; // see docs/recordings.md
// A block holds at most this many bytes of records, packed or not.
constexpr uint32_t MaxRecordingBlockBytes = 1 << 20;
// The reader refuses longer files (the programs' memory is small).
constexpr size_t MaxRecordingBytes = 16u << 20;
constexpr int MaxRecordedPrograms = 16;
constexpr size_t MaxRecordedText = 255;

enum class AnswerKind : uint8_t {
    Start = 1,    // text: the program's name; a: the start clock, hundredths since midnight
    Clock = 2,    // a: the reading's IEEE-754 bits
    Key = 3,      // text: the key, "" when none
    Mouse = 4,    // a: ax asked; b, c, d, e: ax, bx, cx, dx answered
    Line = 5,     // text: a line typed in text mode
    Check = 6,    // a: the check value of the screen
    End = 7,      // a: the program's status
    Setting = 9,  // text: "key = value", a setting that changes the run's course
    Mark = 10,    // a: 1 the player's recording starts here, 0 it stops
};
// A record repeating the previous one `count` more times.
constexpr uint8_t RepeatTag = 8;

struct Answer {
    AnswerKind kind = AnswerKind::Clock;
    int64_t micros = 0;   // the run's clock when it was given
    int64_t a = 0;
    int16_t b = 0, c = 0, d = 0, e = 0;
    std::string text;
    bool operator==(const Answer&) const = default;
};

// One program's answers, a run of equal ones kept once with its count (the
// gap between them in time is `step`).
struct AnswerRun {
    Answer answer;
    uint64_t count = 1;
    int64_t step = 0;
};
struct ProgramAnswers {
    std::vector<AnswerRun> runs;
    bool ended = false;  // an End record was read
};

struct Recording {
    std::vector<ProgramAnswers> programs;  // by the order they started in
    int64_t blocks = 0;
    // The first start mark's time in the run, of any program; -1 none.
    int64_t startMark = -1;
};

// ---------------------------------------------------------------- writing

// The file's first bytes.
std::vector<uint8_t> RecordingHeader();

// Collects one program's records and packs them into blocks.
struct BlockWriter {
    uint8_t program = 0;
    std::vector<uint8_t> records;  // encoded, not yet in a block
    Answer last{};
    bool haveLast = false;
    uint64_t repeats = 0;  // of `last`, not yet written
    int64_t lastMicros = 0;
};

// Adds an answer; returns true when enough has gathered for a block.
bool AddAnswer(BlockWriter& writer, const Answer& answer);
// The gathered records as one whole block (deflated when that is smaller),
// and the writer emptied; empty when nothing has gathered.
std::vector<uint8_t> TakeBlock(BlockWriter& writer);

// ---------------------------------------------------------------- reading

// Reads a whole file image.  `onlyProgram` >= 0 keeps that program's answers
// alone (every block is still checked).  False with `error` set to one line.
// A file that ends between two blocks is whole up to there: a run cut short
// keeps what it recorded.
bool ReadRecording(const uint8_t* data, size_t size, int onlyProgram, Recording& out, std::string& error);

// The check value of a screen: CRC-32 of the mode, video memory and colour
// registers.
uint32_t ScreenCheck(int32_t mode, const uint8_t* video, size_t videoBytes, const uint8_t registers[768]);

const char* AnswerKindName(AnswerKind kind);

}  // namespace machine
