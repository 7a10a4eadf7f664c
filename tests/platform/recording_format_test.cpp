// The recording's bytes: what is written reads back the same, and every
// kind of damage is refused with its one line.
#include "recording_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "byte_order.h"

namespace {

using machine::Answer;
using machine::AnswerKind;

// The fields b to e keep their defaults; the mouse answer sets them itself.
Answer Make(AnswerKind kind, int64_t micros, int64_t a, std::string text = {}) {
    Answer answer;
    answer.kind = kind;
    answer.micros = micros;
    answer.a = a;
    answer.text = std::move(text);
    return answer;
}

// Two programs as a run writes them: the first starts, hands over to the
// second, which ends, and goes on.  A long poll of an empty keyboard at a
// steady pace is one record and a repeat.
struct Fixture {
    std::vector<uint8_t> file = machine::RecordingHeader();
    // Two empty lists, one for each program, with what the reader should give back.
    std::vector<std::vector<Answer>> answers{2};
    // Offsets in the file just after each block. They mark where a cut is allowed and where the
    // next block starts.
    std::vector<size_t> blockEnds;

    // Each answer goes both into the expected list and into the writer, so the two cannot drift
    // apart.
    void Add(machine::BlockWriter& writer, const Answer& answer) {
        answers[writer.program].push_back(answer);
        machine::AddAnswer(writer, answer);
    }
    // The end is noted after the block is appended. The writer is used again after a flush, so
    // TakeBlock must leave it ready for more answers.
    void Flush(machine::BlockWriter& writer) {
        std::vector<uint8_t> block = machine::TakeBlock(writer);
        file.insert(file.end(), block.begin(), block.end());
        blockEnds.push_back(file.size());
    }
    // The flushes give three blocks, for programs 0, 1 and 0 again. The reader therefore has to
    // join the blocks of program 0 around the one of program 1.
    Fixture() {
        machine::BlockWriter first, second;
        second.program = 1;
        Add(first, Make(AnswerKind::Start, 0, 4523100, "skyvox"));
        Add(first, Make(AnswerKind::Setting, 0, 0, "intro = no"));
        // The polls run from 500 to 1,500,000 microseconds with the same step and the same empty
        // answer, which lets them be stored as one run.
        for (int i = 0; i < 3000; ++i) Add(first, Make(AnswerKind::Key, 500 * (i + 1), 0));
        Add(first, Make(AnswerKind::Clock, 1'600'000, 0x478D2A66));
        Flush(first);
        Add(second, Make(AnswerKind::Start, 1'600'000, 4523260, "tunegate"));
        Answer mouse = Make(AnswerKind::Mouse, 1'600'500, 3);
        mouse.b = 0, mouse.c = 1, mouse.d = -320, mouse.e = 199;
        Add(second, mouse);
        Add(second, Make(AnswerKind::Check, 1'601'000, 0xDEADBEEF));
        Add(second, Make(AnswerKind::Key, 1'601'500, 0, std::string("\0H", 2)));
        Add(second, Make(AnswerKind::Line, 1'601'800, 0, std::string(200, 'A')));
        Add(second, Make(AnswerKind::Setting, 1'601'900, 0, "volume = 90"));
        Add(second, Make(AnswerKind::End, 1'602'000, 0));
        Flush(second);
        Add(first, Make(AnswerKind::Line, 1'700'000, 0, "NORTH"));
        Add(first, Make(AnswerKind::End, 1'800'000, 3));
        Flush(first);
    }
};

// Undoes the packing of repeats: answer i of a run lies i steps after the first. For the polls, i
// = 2999 gives 500 + 2999 * 500 = 1,500,000 microseconds.
std::vector<Answer> Expand(const machine::ProgramAnswers& program) {
    std::vector<Answer> out;
    for (const machine::AnswerRun& run : program.runs)
        for (uint64_t i = 0; i < run.count; ++i) {
            Answer answer = run.answer;
            answer.micros += int64_t(i) * run.step;
            out.push_back(answer);
        }
    return out;
}

// Returns "ok" or the error line, so that a test can compare one string. The -1 asks for all
// programs.
std::string ReadError(const std::vector<uint8_t>& bytes) {
    machine::Recording recording;
    std::string error;
    bool ok = machine::ReadRecording(bytes.data(), bytes.size(), -1, recording, error);
    return ok ? "ok" : error;
}

TEST(RecordingFormat, ReadsBackWhatWasWrittenPerProgramAndPacksRepeats) {
    Fixture f;
    machine::Recording recording;
    std::string error;
    ASSERT_TRUE(machine::ReadRecording(f.file.data(), f.file.size(), -1, recording, error)) << error;
    ASSERT_EQ(recording.programs.size(), 2u);
    EXPECT_EQ(recording.blocks, 3);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(Expand(recording.programs[size_t(p)]), f.answers[size_t(p)]) << "program " << p;
        EXPECT_TRUE(recording.programs[size_t(p)].ended);
    }
    // 3002 answers before the first block: the polls are one run.
    EXPECT_LT(recording.programs[0].runs.size(), 10u);
    EXPECT_LT(f.file.size(), 250u);
    // Block 1 starts where block 0 ends, and its fourth byte is the flag for packed data. The line
    // of 200 equal letters makes packing worthwhile.
    EXPECT_EQ(f.file[f.blockEnds[0] + 3], 1) << "the long line is packed";
    // One program alone: the other's blocks are checked but not kept.
    ASSERT_TRUE(machine::ReadRecording(f.file.data(), f.file.size(), 1, recording, error)) << error;
    // Program 0 keeps its place in the list, so program 1 is still found at index 1.
    EXPECT_TRUE(recording.programs[0].runs.empty());
    EXPECT_EQ(Expand(recording.programs[1]), f.answers[1]);
}

TEST(RecordingFormat, ACutBetweenBlocksKeepsWhatCameBeforeAndACutInsideOneIsRefused) {
    Fixture f;
    // Every length shorter than the whole file is tried, so each field of the headers and records
    // is cut somewhere.
    for (size_t size = 0; size < f.file.size(); ++size) {
        std::vector<uint8_t> cut(f.file.begin(), f.file.begin() + std::ptrdiff_t(size));
        std::string error = ReadError(cut);
        // The bare header counts as a boundary too: a recording without any block is valid.
        bool boundary = size == machine::RecordingHeaderBytes ||
                        std::find(f.blockEnds.begin(), f.blockEnds.end(), size) != f.blockEnds.end();
        if (boundary) {
            EXPECT_EQ(error, "ok") << "cut at " << size;
        } else if (size == 0) {
            EXPECT_EQ(error, "not a recording");
        } else {
            // Only the start of the line is compared, since the rest depends on where the cut
            // falls.
            EXPECT_EQ(error.rfind("truncated in ", 0), 0u) << "cut at " << size << ": " << error;
        }
    }
}

TEST(RecordingFormat, EachDamageGivesItsOneLine) {
    Fixture f;
    // Works on a copy, so each case has just its one changed byte and the fixture stays whole.
    auto altered = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = f.file;
        bytes[at] = value;
        return bytes;
    };
    size_t block0 = machine::RecordingHeaderBytes, block1 = f.blockEnds[0];
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13};
    std::vector<uint8_t> newer = f.file;
    // The version is a 32-bit number at offset 8, low byte first; 4 is one above the newest that
    // is read.
    machine::WriteLe32(newer.data() + 8, 4);
    // A stored block whose records are out of order: a repeat with nothing
    // before it.
    std::vector<uint8_t> repeatFirst = machine::RecordingHeader();
    // A block header made by hand: the mark, program 0, no packing, and the value 2 twice for the
    // two bytes of records. The checksum follows at offset 12 and the records at 16.
    for (int b : {66, 75, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0}) repeatFirst.push_back(uint8_t(b));  // "BK"
    uint8_t records[2] = {machine::RepeatTag, 5};
    // The checksum is correct on purpose. With a wrong one the reader would stop there and never
    // reach the misplaced repeat.
    machine::AppendLe32(repeatFirst, uint32_t(crc32(0, records, 2)));
    repeatFirst.insert(repeatFirst.end(), records, records + 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string line;
    } cases[] = {
        {"a foreign file", png, "not a recording"},
        {"a newer version", newer, "recording version 4; this build reads versions 1 to 3"},
        {"a block's mark", altered(block0, 'X'), "a damaged header of block 0"},
        {"a program out of range", altered(block0 + 2, 16), "a bad program number in block 0"},
        {"the packed bytes", altered(block1 + 16, 0), "damaged packed data in block 1"},
        {"the checksum", altered(block0 + 12, f.file[block0 + 12] ^ 1), "a wrong checksum in block 0"},
        {"a stored record", altered(block0 + 16, 99), "a wrong checksum in block 0"},
        {"a repeat first", repeatFirst, "a bad repeat in block 0 (program 0)"},
    };
    // The whole line must match, so a damage that is reported as a different one fails too.
    for (const Case& c : cases) EXPECT_EQ(ReadError(c.bytes), c.line) << c.what;
    // Files of the older versions (before settings, before changes of the
    // music's level were recorded) read.
    for (uint32_t version : {1u, 2u}) {
        std::vector<uint8_t> older = f.file;
        // Only the number in the header changes. The blocks still hold settings, and the reader
        // accepts them under the older versions.
        machine::WriteLe32(older.data() + 8, version);
        EXPECT_EQ(ReadError(older), "ok") << version;
    }
}

TEST(RecordingFormat, TheCheckValueCoversModeVideoAndEveryRegister) {
    std::vector<uint8_t> video(640 * 200, 7);
    uint8_t registers[768] = {};
    // Each comparison below changes one input and puts it back before the next. For the video and
    // the registers it is the last byte, so a check that stops short of the end would be noticed.
    uint32_t base = machine::ScreenCheck(1, video.data(), video.size(), registers);
    EXPECT_NE(machine::ScreenCheck(2, video.data(), video.size(), registers), base);
    video.back() = 8;
    EXPECT_NE(machine::ScreenCheck(1, video.data(), video.size(), registers), base);
    video.back() = 7;
    registers[767] = 1;
    EXPECT_NE(machine::ScreenCheck(1, video.data(), video.size(), registers), base);
}

}  // namespace
