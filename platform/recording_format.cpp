/*
 * Packs answers into compressed blocks with checksums, and reads a whole file of such blocks back
 * into runs of equal answers. AddAnswer stores an answer as its kind, the time since the one
 * before and its values, and folds equal answers at equal gaps into a count; TakeBlock closes what
 * has gathered into a block marked with its program. ReadRecording takes the blocks in file order,
 * tests and unpacks each, and passes its records to DecodeRecords, while a ProgramDecoder for each
 * program carries the time and order from block to block. The first fault found ends the reading
 * with one line in `error`.
 */
#include "recording_format.h"

#include <zlib.h>

#include <cstring>

#include "byte_order.h"

namespace machine {
namespace {

constexpr uint8_t BlockMark0 = 'B', BlockMark1 = 'K';
constexpr uint8_t PackingStored = 0, PackingDeflate = 1;
// A block is closed once this much has gathered.
constexpr size_t BlockTargetBytes = 32 * 1024;
// Bounds that keep sums of times and counts far from overflow.
constexpr uint64_t MaxRepeat = uint64_t(1) << 40;
constexpr int64_t MaxMicros = int64_t(1) << 50;
// What one program may keep in memory: a long flight has a few hundred thousand runs.
constexpr size_t MaxAnswerRuns = size_t(1) << 19;

// Puts the sign in the lowest bit, so small values of either sign stay short as varints: 0, -1, 1,
// -2 become 0, 1, 2, 3.
uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes AC 02.
void AppendVarint(std::vector<uint8_t>& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(uint8_t(v | 0x80));
        v >>= 7;
    }
    out.push_back(uint8_t(v));
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    size_t n = text.size() < MaxRecordedText ? text.size() : MaxRecordedText;
    out.push_back(uint8_t(n));
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

// DecodeAnswer reads the fields in this same order and form, so the two must change together. A
// clock reading and a check value take four fixed bytes, and the bits of `a` above 32 are not
// stored.
void EncodeAnswer(std::vector<uint8_t>& out, const Answer& answer, int64_t delta) {
    out.push_back(uint8_t(answer.kind));
    AppendVarint(out, ZigZag(delta));
    switch (answer.kind) {
        case AnswerKind::Start:
            AppendVarint(out, ZigZag(answer.a));
            AppendText(out, answer.text);
            break;
        case AnswerKind::Clock:
        case AnswerKind::Check: AppendLe32(out, uint32_t(answer.a)); break;
        case AnswerKind::Key:
        case AnswerKind::Line:
        case AnswerKind::Setting: AppendText(out, answer.text); break;
        case AnswerKind::Mouse:
            // The reader takes all five values with Short, so `a` must fit in 16 bits too.
            AppendVarint(out, ZigZag(answer.a));
            for (int16_t v : {answer.b, answer.c, answer.d, answer.e}) AppendVarint(out, ZigZag(v));
            break;
        case AnswerKind::End:
        case AnswerKind::Mark: AppendVarint(out, ZigZag(answer.a)); break;
    }
}

// Equal as a repeat sees it: everything but the time.
bool SameAnswer(const Answer& x, const Answer& y) {
    return x.kind == y.kind && x.a == y.a && x.b == y.b && x.c == y.c && x.d == y.d && x.e == y.e &&
           x.text == y.text;
}

void FlushRepeats(BlockWriter& writer) {
    if (writer.repeats == 0) return;
    writer.records.push_back(RepeatTag);
    AppendVarint(writer.records, writer.repeats);
    writer.repeats = 0;
}

}  // namespace

std::vector<uint8_t> RecordingHeader() {
    std::vector<uint8_t> out(RecordingMagic, RecordingMagic + sizeof RecordingMagic);
    AppendLe32(out, RecordingVersion);
    return out;
}

// Turns the answer into a record, or only counts it when it equals the last one and came after the
// same gap. After a different answer at 100, equal ones at 150, 200 and 250 give one record with
// gap 50 and two repeats. True means that the block has reached its target size and the caller
// should take it.
bool AddAnswer(BlockWriter& writer, const Answer& answer) {
    int64_t delta = answer.micros - writer.lastMicros;
    bool repeat = writer.haveLast && SameAnswer(answer, writer.last) &&
                  delta == writer.last.micros && writer.repeats < MaxRepeat;
    writer.lastMicros = answer.micros;
    if (repeat) {
        writer.repeats++;
        return false;
    }
    FlushRepeats(writer);
    EncodeAnswer(writer.records, answer, delta);
    // `last` keeps the gap before it as its time: a repeat must have the same.
    writer.last = answer;
    writer.last.micros = delta;
    writer.haveLast = true;
    return writer.records.size() >= BlockTargetBytes;
}

// `last` survives the block, so the next one may open with a repeat of an answer in this one; the
// reader can follow because its state for a program lasts across blocks. Nothing gathered gives an
// empty vector.
std::vector<uint8_t> TakeBlock(BlockWriter& writer) {
    FlushRepeats(writer);
    std::vector<uint8_t> block;
    if (writer.records.empty()) return block;
    const std::vector<uint8_t>& raw = writer.records;
    std::vector<uint8_t> packed(compressBound(uLong(raw.size())));
    uLongf packedSize = uLongf(packed.size());
    bool deflated = compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6) == Z_OK &&
                    packedSize < raw.size();
    const std::vector<uint8_t>& body = deflated ? packed : raw;
    size_t bodySize = deflated ? size_t(packedSize) : raw.size();
    block = {BlockMark0, BlockMark1, writer.program, deflated ? PackingDeflate : PackingStored};
    AppendLe32(block, uint32_t(raw.size()));
    AppendLe32(block, uint32_t(bodySize));
    // The checksum covers the unpacked bytes, so the reader's test covers the unpacking as well.
    AppendLe32(block, uint32_t(crc32(0, raw.data(), uInt(raw.size()))));
    block.insert(block.end(), body.begin(), body.begin() + std::ptrdiff_t(bodySize));
    writer.records.clear();
    return block;
}

uint32_t ScreenCheck(int32_t mode, const uint8_t* video, size_t videoBytes, const uint8_t registers[768]) {
    uint8_t m[4];
    WriteLe32(m, uint32_t(mode));
    uLong crc = crc32(0, m, 4);
    crc = crc32(crc, video, uInt(videoBytes));
    return uint32_t(crc32(crc, registers, 768));
}

const char* AnswerKindName(AnswerKind kind) {
    switch (kind) {
        case AnswerKind::Start: return "the start";
        case AnswerKind::Clock: return "a clock reading";
        case AnswerKind::Key: return "a key poll";
        case AnswerKind::Mouse: return "a mouse call";
        case AnswerKind::Line: return "a typed line";
        case AnswerKind::Check: return "a check value";
        case AnswerKind::End: return "the program's end";
        case AnswerKind::Setting: return "a setting";
        case AnswerKind::Mark: return "a mark";
    }
    return "an unknown answer";
}

// ---------------------------------------------------------------- reading

namespace {

// A bounded cursor over one block's records.
struct Cursor {
    const uint8_t* at;
    const uint8_t* end;
    // Goes false at the first bad read and stays so, which lets a caller read several fields and
    // test once.
    bool ok = true;

    uint8_t Byte() {
        if (at >= end) return Fail();
        return *at++;
    }
    // Takes ten bytes at most. At shift 63 only the lowest bit of the tenth byte counts, and a
    // tenth that still asks for more fails.
    uint64_t Varint() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t b = Byte();
            if (!ok) return 0;
            v |= uint64_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        return Fail();
    }
    int64_t Signed() { return UnZigZag(Varint()); }
    int16_t Short() {
        int64_t v = Signed();
        if (v < INT16_MIN || v > INT16_MAX) return int16_t(Fail());
        return int16_t(v);
    }
    uint32_t Le32() {
        if (end - at < 4) return Fail();
        uint32_t v = ReadLe32(at);
        at += 4;
        return v;
    }
    std::string Text(size_t limit) {
        size_t n = Byte();
        if (!ok || n > limit || size_t(end - at) < n) return Fail(), std::string();
        std::string text(reinterpret_cast<const char*>(at), n);
        at += n;
        return text;
    }
    // Returns 0 so that a reader can pass it on as its value, and moves to the end so that the
    // next read fails too.
    uint8_t Fail() {
        ok = false;
        at = end;
        return 0;
    }
};

// Decoding state of one program across its blocks.
struct ProgramDecoder {
    int64_t micros = 0;
    int64_t lastDelta = 0;
    bool started = false, ended = false;
    // Kept because a repeat right after the start is refused.
    bool lastIsStart = false;
    uint64_t answers = 0;
};

bool DecodeAnswer(Cursor& in, AnswerKind kind, Answer& answer) {
    answer = Answer{};
    answer.kind = kind;
    switch (kind) {
        case AnswerKind::Start:
            answer.a = in.Signed();
            answer.text = in.Text(MaxRecordedText);
            break;
        case AnswerKind::Clock:
        case AnswerKind::Check: answer.a = in.Le32(); break;
        // A key's text is two bytes at most; a longer length is refused.
        case AnswerKind::Key: answer.text = in.Text(2); break;
        case AnswerKind::Line:
        case AnswerKind::Setting: answer.text = in.Text(MaxRecordedText); break;
        case AnswerKind::Mouse:
            answer.a = in.Short();
            answer.b = in.Short();
            answer.c = in.Short();
            answer.d = in.Short();
            answer.e = in.Short();
            break;
        case AnswerKind::End:
        case AnswerKind::Mark: answer.a = in.Signed(); break;
        default: return false;
    }
    return in.ok;
}

std::string Where(int64_t block, int program) {
    return "block " + std::to_string(block) + " (program " + std::to_string(program) + ")";
}

// Without `keep` the records are checked and timed just the same but not stored, so damage in
// another program's blocks still fails the read.
bool DecodeRecords(Cursor in, int64_t block, int program, ProgramDecoder& state, ProgramAnswers* keep,
                   int64_t& startMark, std::string& error) {
    while (in.at < in.end) {
        uint8_t tag = in.Byte();
        if (state.ended) return error = "records after the program's end in " + Where(block, program), false;
        if (tag == RepeatTag) {
            uint64_t count = in.Varint();
            if (!in.ok || count == 0 || count > MaxRepeat || state.answers == 0 || state.lastIsStart)
                return error = "a bad repeat in " + Where(block, program), false;
            // Dividing first keeps the product below from overflowing: a step of 2000 allows a
            // count of 2^50 / 2000, about 5.6 x 10^11. With the last answer at 150, a gap of 50
            // and a count of 2, the time becomes 250.
            int64_t step = state.lastDelta < 0 ? -state.lastDelta : state.lastDelta;
            if (step != 0 && uint64_t(MaxMicros / step) < count)
                return error = "times out of range in " + Where(block, program), false;
            state.micros += state.lastDelta * int64_t(count);
            if (state.micros < -MaxMicros || state.micros > MaxMicros)
                return error = "times out of range in " + Where(block, program), false;
            state.answers += count;
            if (keep) keep->runs.back().count += count;
            continue;
        }
        if (tag < uint8_t(AnswerKind::Start) || tag > uint8_t(AnswerKind::Mark) || tag == RepeatTag)
            return error = "an unknown record " + std::to_string(tag) + " in " + Where(block, program), false;
        AnswerKind kind = AnswerKind(tag);
        int64_t delta = in.Signed();
        Answer answer;
        if (!in.ok || !DecodeAnswer(in, kind, answer))
            return error = "a record cut short in " + Where(block, program), false;
        if (delta < -MaxMicros || delta > MaxMicros || state.micros + delta < -MaxMicros ||
            state.micros + delta > MaxMicros)
            return error = "times out of range in " + Where(block, program), false;
        // True in two cases: a start when there was one already, and any other record before the
        // start.
        if ((kind == AnswerKind::Start) == state.started)
            return error = std::string(state.started ? "a second start" : "no start") + " in " + Where(block, program),
                   false;
        if (keep && keep->runs.size() >= MaxAnswerRuns)
            return error = "too many answers for one program in " + Where(block, program), false;
        state.started = true;
        state.lastIsStart = kind == AnswerKind::Start;
        state.ended = kind == AnswerKind::End;
        state.micros += delta;
        state.lastDelta = delta;
        state.answers++;
        answer.micros = state.micros;
        // Blocks of different programs need not be in order of time, so the earliest start mark is
        // found by comparison, also among programs that are not kept.
        if (kind == AnswerKind::Mark && answer.a == 1 && (startMark < 0 || answer.micros < startMark))
            startMark = answer.micros;
        if (keep) {
            keep->ended = state.ended;
            // A run begins with count 1; a repeat record raises the count, and Peek works out the
            // later times from `delta`.
            keep->runs.push_back(AnswerRun{answer, 1, delta});
        }
    }
    return true;
}

}  // namespace

// A negative `onlyProgram` keeps all programs. After a false return `out` may still hold what was
// read before the fault, and should not be used.
bool ReadRecording(const uint8_t* data, size_t size, int onlyProgram, Recording& out, std::string& error) {
    out = Recording{};
    if (size > MaxRecordingBytes) return error = "too long for a recording", false;
    // Compares only as many bytes as there are, so a file cut off inside the magic is called
    // truncated and not a foreign file.
    size_t magicBytes = size < sizeof RecordingMagic ? size : sizeof RecordingMagic;
    if (size == 0 || std::memcmp(data, RecordingMagic, magicBytes) != 0) return error = "not a recording", false;
    if (size < RecordingHeaderBytes) return error = "truncated in the header", false;
    uint32_t version = ReadLe32(data + 8);
    if (version < OldestRecordingVersion || version > RecordingVersion)
        return error = "recording version " + std::to_string(version) + "; this build reads versions " +
                       std::to_string(OldestRecordingVersion) + " to " + std::to_string(RecordingVersion),
               false;
    std::vector<ProgramDecoder> decoders;
    std::vector<uint8_t> raw;
    size_t at = RecordingHeaderBytes;
    for (int64_t block = 0; at < size; ++block) {
        const uint8_t* h = data + at;
        if (size - at < RecordingBlockHeaderBytes)
            return error = "truncated in the header of block " + std::to_string(block), false;
        uint8_t program = h[2], packing = h[3];
        uint32_t rawSize = ReadLe32(h + 4), bodySize = ReadLe32(h + 8), crc = ReadLe32(h + 12);
        // The sizes are bounded before `raw` is resized to them. A raw size of 0 is refused, as
        // TakeBlock makes no such block.
        if (h[0] != BlockMark0 || h[1] != BlockMark1 || packing > PackingDeflate || rawSize == 0 ||
            rawSize > MaxRecordingBlockBytes || bodySize > MaxRecordingBlockBytes ||
            (packing == PackingStored && bodySize != rawSize))
            return error = "a damaged header of block " + std::to_string(block), false;
        if (program >= MaxRecordedPrograms)
            return error = "a bad program number in block " + std::to_string(block), false;
        at += RecordingBlockHeaderBytes;
        if (size - at < bodySize) return error = "truncated in block " + std::to_string(block), false;
        raw.resize(rawSize);
        if (packing == PackingStored) {
            std::memcpy(raw.data(), data + at, rawSize);
        } else {
            // `n` goes in as the room and comes out as the length, so data that unpacks to more or
            // to less than `rawSize` is refused.
            uLongf n = rawSize;
            if (uncompress(raw.data(), &n, data + at, bodySize) != Z_OK || n != rawSize)
                return error = "damaged packed data in block " + std::to_string(block), false;
        }
        if (uint32_t(crc32(0, raw.data(), uInt(rawSize))) != crc)
            return error = "a wrong checksum in block " + std::to_string(block), false;
        at += bodySize;
        // A program's blocks may come before those of the program that
        // started it, which writes its own later.
        if (program >= decoders.size()) {
            decoders.resize(size_t(program) + 1);
            out.programs.resize(size_t(program) + 1);
        }
        // Taken anew for each block, since the resize above may move the programs.
        ProgramAnswers* keep = onlyProgram < 0 || onlyProgram == program ? &out.programs[program] : nullptr;
        Cursor in{raw.data(), raw.data() + rawSize};
        if (!DecodeRecords(in, block, program, decoders[program], keep, out.startMark, error)) return false;
        out.blocks = block + 1;
    }
    return true;
}

}  // namespace machine
