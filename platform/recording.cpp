/*
 * Writes the answers given to one program into a recording, or hands a recorded program its
 * answers again in the same order. When recording, answers gather in the session's block writer
 * and Write appends the finished blocks to the file; when replaying, OpenRecording loads the
 * program's runs of answers, and Peek and Take step through them. Both sides hash the screen with
 * slices kept in the session: RecordAnswer puts the value before an answer, and ReplayAnswer
 * compares it at the same point. OpenRecording must come first, since it sets the role that the
 * recording calls test.
 */
#include "recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "byte_order.h"
#include "crc.h"
#include "safe_write.h"

namespace machine {
namespace {

// A check value at least every this many answers, and at every new clock
// reading.
constexpr uint32_t CheckEveryAnswers = 256;
// What has gathered is written at least this often (run's clock).
constexpr int64_t FlushEveryMicros = 500'000;

bool OpenForRecording(RecordingSession& s, const std::string& path, bool first, std::string& error) {
    // A regular file or a new one; never through a symlink, never a FIFO or
    // a device.
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (first ? O_CREAT : O_APPEND);
    // Only the first program may create the file; for the others a missing one is an error.
    // O_NONBLOCK keeps the open from hanging on a FIFO without a reader. The file is emptied by
    // the ftruncate below, once fstat has shown a regular file.
    s.fd = open(path.c_str(), flags, 0644);
    struct stat info {};
    bool regular = s.fd >= 0 && fstat(s.fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || (first && ftruncate(s.fd, 0) != 0)) {
        error = "cannot record into " + path + ": " + (s.fd >= 0 && !regular ? "not a regular file" : std::strerror(errno));
        if (s.fd >= 0) close(s.fd);
        s.fd = -1;
        return false;
    }
    if (first) {
        std::vector<uint8_t> header = RecordingHeader();
        if (!WriteAllBytes(s.fd, header.data(), header.size())) {
            error = "cannot record into " + path + ": " + std::strerror(errno);
            return false;
        }
        // Later writes append, as the other programs' do.
        fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) | O_APPEND);
    }
    return true;
}

bool ReadForReplay(RecordingSession& s, const std::string& path, std::string& error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot replay " + path + ": " + (fd < 0 ? std::strerror(errno) : "not a regular file");
        if (fd >= 0) close(fd);
        return false;
    }
    if (size_t(info.st_size) > MaxRecordingBytes) {
        close(fd);
        return error = "cannot replay " + path + ": too long for a recording", false;
    }
    std::vector<uint8_t> bytes(size_t(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
    bytes.resize(done);
    Recording recording;
    std::string why;
    if (!ReadRecording(bytes.data(), bytes.size(), s.program, recording, why))
        return error = "cannot replay " + path + ": " + why, false;
    // `programs` reaches only up to the highest program number with a block. A number skipped
    // below that has an empty entry, passes here and fails in OpenRecording for want of a start.
    if (size_t(s.program) >= recording.programs.size())
        return error = "cannot replay " + path + ": it has no program " + std::to_string(s.program), false;
    s.answers = std::move(recording.programs[size_t(s.program)]);
    s.startMark = recording.startMark;
    return true;
}

// A failed write closes the descriptor, so the message is printed once and later blocks are
// dropped in silence.
void Write(RecordingSession& s, const std::vector<uint8_t>& block) {
    if (block.empty() || s.fd < 0) return;
    // One write a block: the programs of the run append in turn.
    if (WriteAllBytes(s.fd, block.data(), block.size())) return;
    std::fprintf(stderr, "%s: the recording stops here: %s\n", s.name.c_str(), std::strerror(errno));
    close(s.fd);
    s.fd = -1;
    s.failed = true;
}

// Writes the block out when it is full or old: with the last write at 1,000,000, an answer at
// 1,499,999 waits and one at 1,500,000 goes out with those before it. The age is tested only when
// an answer arrives.
void Add(RecordingSession& s, const Answer& answer) {
    bool full = AddAnswer(s.writer, answer);
    if (full || answer.micros - s.lastFlushMicros >= FlushEveryMicros) {
        Write(s, TakeBlock(s.writer));
        s.lastFlushMicros = answer.micros;
    }
}

// A check value hashes the whole screen, much of which is often as it was at
// the last one: the unused half of video memory in the 256-colour mode, the
// cockpit, the colour registers.
constexpr size_t SliceBytes = 4096;

// The copy starts out as zeros and its CRCs as 0, so until `known` is set a screen of zero bytes
// would match it and return a CRC that was never computed.
uint32_t SliceCrc(ScreenSlices& kept, size_t slice, size_t at, const uint8_t* bytes, size_t length) {
    uint8_t* copy = kept.copy.data() + at;
    if (kept.known && std::memcmp(copy, bytes, length) == 0) return kept.crcs[slice];
    std::memcpy(copy, bytes, length);
    return kept.crcs[slice] = Crc32(0, bytes, length);
}

uint32_t CheckOf(RecordingSession& s, const ScreenView& screen) { return ScreenCheck(s.slices, screen); }

std::string Place(const RecordingSession& s) {
    return s.name + " (program " + std::to_string(s.program) + "), frame " + std::to_string(s.frame) + ", call " +
           std::to_string(s.call);
}

// The next recorded answer, without taking it; false at the end.
bool Peek(const RecordingSession& s, Answer& answer) {
    if (s.run >= s.answers.runs.size()) return false;
    const AnswerRun& run = s.answers.runs[s.run];
    answer = run.answer;
    // A run stores the time of its first answer and the gap between answers: first at 1000, step
    // 50 and three already given make 1150.
    answer.micros += int64_t(s.inRun) * run.step;
    return true;
}

// Call only after Peek has returned true, since the run is indexed without a test. A run of three
// answers is left at the third call.
void Take(RecordingSession& s) {
    if (++s.inRun >= s.answers.runs[s.run].count) {
        s.run++;
        s.inRun = 0;
    }
}

}  // namespace

// Joins the slices' own CRCs into the CRC of mode, video memory and registers as one stream, so an
// unchanged slice costs a compare instead of a hash. The result must equal that of the one-pass
// ScreenCheck in recording_format.cpp, which fixes the order of the three parts.
uint32_t ScreenCheck(ScreenSlices& kept, const ScreenView& screen) {
    const size_t bytes = screen.videoBytes;
    // Another size of video memory makes the kept copy useless, so everything starts afresh. 10000
    // bytes make slices of 4096, 4096 and 1808, and with one for the registers four CRCs. The
    // operators depend only on the lengths, so they are kept too.
    if (kept.copy.size() != bytes + 768) {
        kept = ScreenSlices{};
        kept.copy.resize(bytes + 768);
        kept.crcs.resize((bytes + SliceBytes - 1) / SliceBytes + 1);
        kept.whole = crc32_combine_gen(SliceBytes);
        kept.last = crc32_combine_gen(z_off_t(bytes % SliceBytes ? bytes % SliceBytes : SliceBytes));
        kept.registers = crc32_combine_gen(768);
    }
    uint8_t mode[4];
    WriteLe32(mode, uint32_t(screen.mode));
    uLong crc = Crc32(0, mode, 4);
    size_t slice = 0;
    for (size_t at = 0; at < bytes; at += SliceBytes, ++slice) {
        const size_t length = std::min(SliceBytes, bytes - at);
        crc = crc32_combine_op(crc, SliceCrc(kept, slice, at, screen.video + at, length),
                               length == SliceBytes ? kept.whole : kept.last);
    }
    crc = crc32_combine_op(crc, SliceCrc(kept, slice, bytes, screen.registers, 768), kept.registers);
    kept.known = true;
    return uint32_t(crc);
}

bool OpenRecording(RecordingSession& s, RecordingRole role, const std::string& path, int32_t program,
                   const std::string& name, int64_t startHundredths, int64_t micros, std::string& error) {
    s = RecordingSession{};
    s.program = program;
    s.name = name;
    if (role == RecordingRole::Off) return true;
    if (program < 0 || program >= MaxRecordedPrograms)
        return error = "a run records at most " + std::to_string(MaxRecordedPrograms) + " programs", false;
    if (role == RecordingRole::Replay) {
        if (!ReadForReplay(s, path, error)) return false;
        s.role = role;
        Answer start;
        if (!Peek(s, start) || start.kind != AnswerKind::Start) return error = "cannot replay " + path + ": no start", false;
        if (start.text != name)
            return error = "replay departs at " + Place(s) + ": the recording has " + start.text + " here", false;
        Take(s);
        // The run's settings follow the first program's start; any other
        // setting is a change during the run.
        for (Answer setting; program == 0 && Peek(s, setting) && setting.kind == AnswerKind::Setting; Take(s))
            s.settings.push_back(setting.text);
        return true;
    }
    if (!OpenForRecording(s, path, program == 0, error)) return false;
    // The role is set only now, so after a failed open it stays Off and the calls that record do
    // nothing.
    s.role = role;
    s.writer.program = uint8_t(program);
    s.lastFlushMicros = micros;
    Answer start;
    start.kind = AnswerKind::Start;
    start.micros = micros;
    start.a = startHundredths;
    start.text = name;
    AddAnswer(s.writer, start);
    // The file names every program that started, whatever comes after.
    FlushRecording(s);
    return true;
}

void RecordSetting(RecordingSession& s, const std::string& text, int64_t micros) {
    if (s.role != RecordingRole::Record || s.failed) return;
    Answer setting;
    setting.kind = AnswerKind::Setting;
    setting.micros = micros;
    setting.text = text.substr(0, MaxRecordedText);
    Add(s, setting);
}

std::string RecordingFileName(int64_t seconds, int copy) {
    std::time_t when = std::time_t(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "skyvox-%Y-%m-%d-%H%M%S", &local);
    if (copy > 0) std::snprintf(name + std::strlen(name), sizeof name - std::strlen(name), "-%d", copy + 1);
    return std::string(name) + ".rec";
}

// A mark goes in without a check value and is not counted in `answersSinceCheck`, so marking does
// not move the places where the screen is hashed.
void RecordMark(RecordingSession& s, bool starting, int64_t micros) {
    if (s.role != RecordingRole::Record || s.failed) return;
    Answer mark;
    mark.kind = AnswerKind::Mark;
    mark.micros = micros;
    mark.a = starting ? 1 : 0;
    Add(s, mark);
}

void RecordAnswer(RecordingSession& s, Answer answer, const ScreenView& screen) {
    if (s.role != RecordingRole::Record || s.failed) return;
    bool newReading = answer.kind == AnswerKind::Clock && answer.a != s.lastReading;
    // A changed reading takes a check at once; otherwise the 256th answer since the last check
    // does. The check goes before the answer, while the screen is still as the program had left it
    // when it asked, and ReplayAnswer meets the two in the same order.
    if (newReading || ++s.answersSinceCheck >= CheckEveryAnswers) {
        Answer check;
        check.kind = AnswerKind::Check;
        check.micros = answer.micros;
        check.a = CheckOf(s, screen);
        Add(s, check);
        s.answersSinceCheck = 0;
    }
    if (answer.kind == AnswerKind::Clock) s.lastReading = answer.a;
    Add(s, answer);
}

void FlushRecording(RecordingSession& s) {
    if (s.role != RecordingRole::Record) return;
    Write(s, TakeBlock(s.writer));
}

// After a failed write no end is recorded, so the file reads as cut short for this program.
// Setting the role to Off makes a second call do nothing.
void EndRecording(RecordingSession& s, int32_t status, int64_t micros) {
    if (s.role != RecordingRole::Record) return;
    if (!s.failed) {
        Answer end;
        end.kind = AnswerKind::End;
        end.micros = micros;
        end.a = status;
        AddAnswer(s.writer, end);
        FlushRecording(s);
    }
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    s.role = RecordingRole::Off;
}

// Looks ahead without taking anything, run by run, because the answers of a run share a kind. End
// is also the result when the recording was cut short, so it alone does not prove a recorded end.
AnswerKind NextAnswerKind(const RecordingSession& s) {
    for (size_t run = s.run; run < s.answers.runs.size(); ++run)
        switch (AnswerKind kind = s.answers.runs[run].answer.kind) {
            case AnswerKind::Check:
            case AnswerKind::Mark:
            case AnswerKind::Setting: break;
            default: return kind;
        }
    return AnswerKind::End;
}

// Goes past marks and matching check values until it has something to return. Only Answered counts
// a call, and `line` is set for Departed and Exhausted alone.
ReplayOutcome ReplayAnswer(RecordingSession& s, AnswerKind kind, const ScreenView& screen, Answer& answer,
                           std::string& line) {
    for (;;) {
        if (!Peek(s, answer)) {
            if (s.answers.ended) {
                line = "replay departs at " + Place(s) + ": the program asks for " + AnswerKindName(kind) +
                       " after its recorded end";
                return ReplayOutcome::Departed;
            }
            line = "the recording stops at " + Place(s);
            return ReplayOutcome::Exhausted;
        }
        if (answer.kind == AnswerKind::Mark) {
            Take(s);  // the player's marks change nothing in the run
            continue;
        }
        if (answer.kind == AnswerKind::Setting) {
            Take(s);
            return ReplayOutcome::Changed;
        }
        if (answer.kind != AnswerKind::Check) break;
        uint32_t now = CheckOf(s, screen);
        if (now != uint32_t(answer.a)) {
            char values[64];
            std::snprintf(values, sizeof values, "%08X where the recording has %08X", now, uint32_t(answer.a));
            line = "replay departs at " + Place(s) + ": the screen's check value is " + values;
            return ReplayOutcome::Departed;
        }
        Take(s);
        s.frame++;
    }
    // The end is not taken, so asking again gives Ended again.
    if (answer.kind == AnswerKind::End) return ReplayOutcome::Ended;
    if (answer.kind != kind) {
        line = "replay departs at " + Place(s) + ": the program asks for " + AnswerKindName(kind) +
               " where the recording has " + AnswerKindName(answer.kind);
        return ReplayOutcome::Departed;
    }
    Take(s);
    s.call++;
    return ReplayOutcome::Answered;
}

}  // namespace machine
