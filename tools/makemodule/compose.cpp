/*
 * Synthesises five short samples, builds a tune as patterns of cells, and packs both into one GDM
 * module held in a string. Compose turns a Section into a Pattern, each Place function filling its
 * own channels, and EncodePattern packs that into bytes. ComposeModule appends the parts in
 * sequence, notes where each starts, and patches those offsets into the header at the end. A
 * cell's sample number is a position in the list from Samples, counted from 1.
 */
#include "compose.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

#include "byte_order.h"
#include "rounding.h"

namespace makemodule {
namespace {

constexpr double Pi = 3.14159265358979323846;
// Samples play at this rate at middle C; a 64-sample cycle is then middle C.
constexpr int SampleRate = 16726;
constexpr int Cycle = 64;

// ---------------------------------------------------------------- samples

struct Sample {
    std::string name;
    std::vector<uint8_t> data;  // unsigned 8-bit
    // loopEnd is one past the last looped sample; 0 means the sample plays once.
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t volume = 64;
};

uint8_t ToUnsigned(double v) {
    // Silence is 128; 1.0 becomes 255 and -1.0 becomes 1. Louder sums are clipped rather than
    // wrapped round.
    int64_t s = machine::RoundNearest(v * 127.0);
    if (s > 127) s = 127;
    if (s < -127) s = -127;
    return uint8_t(128 + s);
}

// A fixed-seed generator: the same noise on every run.
struct Noise {
    // Must never be 0: the shifts and exclusive ors would then yield 0 for ever.
    uint32_t state = 0x1234567u;
    double Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return double(state) / 2147483648.0 - 1.0;
    }
};

// A looped waveform: `cycles` cycles decaying from 1 to `sustain`, whose
// last `loopCycles` hold the sustain level and loop.
Sample Tone(const std::string& name, const std::vector<double>& harmonics, int cycles, int loopCycles,
            double sustain, uint8_t volume) {
    // For the lead, 96 cycles with 16 looped put the loop at 80 * 64 = 5120 up to 96 * 64 = 6144,
    // the end of the data. cycles must be greater than loopCycles, as the decay length is a
    // divisor below.
    Sample s{name, {}, uint32_t((cycles - loopCycles) * Cycle), uint32_t(cycles * Cycle), volume};
    int decayCycles = cycles - loopCycles;
    for (int i = 0; i < cycles * Cycle; ++i) {
        // The phase restarts each cycle, so the loop, being whole cycles, joins without a step.
        double phase = 2 * Pi * (i % Cycle) / Cycle, v = 0;
        for (size_t k = 0; k < harmonics.size(); ++k) v += harmonics[k] * std::sin(double(k + 1) * phase);
        // t reaches 1 exactly where the loop starts, so the looped part keeps a constant level.
        // Halfway through the lead's decay the envelope is 0.45 + 0.55 * 0.125 = 0.519.
        double t = std::min(1.0, double(i) / (decayCycles * Cycle));
        double envelope = sustain + (1 - sustain) * std::pow(1 - t, 3);
        double attack = std::min(1.0, i / 48.0);
        s.data.push_back(ToUnsigned(v * envelope * attack));
    }
    return s;
}

Sample Kick() {
    Sample s{"kick", {}, 0, 0, 64};
    double phase = 0;
    for (int i = 0; i < SampleRate * 22 / 100; ++i) {
        double t = double(i) / SampleRate;
        // The pitch falls from 140 Hz towards 45 Hz. Adding up the phase step by step keeps the
        // wave continuous while its frequency changes.
        phase += 2 * Pi * (45 + 95 * std::exp(-t / 0.04)) / SampleRate;
        s.data.push_back(ToUnsigned(0.95 * std::sin(phase) * std::exp(-t / 0.09)));
    }
    return s;
}

Sample Snare() {
    Sample s{"snare", {}, 0, 0, 50};
    Noise noise;
    for (int i = 0; i < SampleRate * 18 / 100; ++i) {
        double t = double(i) / SampleRate;
        double v = 0.65 * noise.Next() * std::exp(-t / 0.05) + 0.45 * std::sin(2 * Pi * 190 * t) * std::exp(-t / 0.03);
        s.data.push_back(ToUnsigned(v));
    }
    return s;
}

Sample Hat() {
    Sample s{"hat", {}, 0, 0, 28};
    Noise noise;
    noise.state = 0x9E3779B9u;
    double previous = 0;
    for (int i = 0; i < SampleRate * 6 / 100; ++i) {
        double t = double(i) / SampleRate, n = noise.Next();
        // The difference of neighbouring noise values favours high frequencies; it can come close
        // to 2 either way, hence the 0.5.
        s.data.push_back(ToUnsigned(0.5 * (n - previous) * std::exp(-t / 0.015)));
        previous = n;
    }
    return s;
}

// Must follow the list in Samples; 0 in a cell means no sample.
enum SampleNumber : uint8_t { LeadSample = 1, BassSample, KickSample, SnareSample, HatSample };

std::vector<Sample> Samples() {
    return {
        Tone("lead", {1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.12, 0.0, 0.06}, 96, 16, 0.45, 40),
        Tone("bass", {1.0, 0.5, 0.33, 0.25, 0.2, 0.16}, 48, 8, 0.6, 52),
        Kick(),
        Snare(),
        Hat(),
    };
}

// ---------------------------------------------------------------- the tune

// One row of one channel.
struct Cell {
    uint8_t note = 0;    // GDM note byte, 0 for none
    uint8_t sample = 0;
    std::vector<uint8_t> effects;  // effect, parameter pairs
};
using Pattern = std::vector<std::vector<Cell>>;  // [row][channel]

enum Effect : uint8_t { JumpToOrder = 0x0B, SetVolume = 0x0C };

// ((octave << 4) | semitone) + 1; octave 4 holds middle C.
uint8_t NoteByte(int octave, int semitone) { return uint8_t(((octave << 4) | semitone) + 1); }

// "C5", "G#4": a note name and its octave.
uint8_t ParseNote(const std::string& name) {
    // Octaves start at C, so A and B carry the highest numbers. "G#4" gives 7 + 1 = 8 in octave 4,
    // byte 0x49. The lookup relies on a capital A to G, an optional # and a one-digit octave.
    static const int Semitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    int semitone = Semitones[name[0] - 'A'];
    size_t at = 1;
    if (name[at] == '#') {
        ++semitone;
        ++at;
    }
    return NoteByte(name[at] - '0', semitone);
}

// Sixteen steps a bar: a note, "." to hold on, "^" to cut the note.
void PlaceLead(Pattern& pattern, const std::string& bars) {
    // Steps are split at white space, so each line of a section's text needs its closing space. If
    // the text runs out early, the remaining rows stay empty.
    std::istringstream steps(bars);
    std::string step;
    for (int row = 0; row < RowsPerPattern && steps >> step; ++row) {
        Cell& cell = pattern[size_t(row)][0];
        if (step == "^") cell.effects = {SetVolume, 0};
        else if (step != ".") cell.note = ParseNote(step), cell.sample = LeadSample;
    }
}

// One chord root a bar, in semitones above the C of octave 2.
void PlaceBass(Pattern& pattern, const int (&roots)[4]) {
    // Rows and Steps pair up: the row within the bar, and the semitones above the root, 12 an
    // octave and 7 a fifth. The highest row written is 3 * 16 + 14 = 62.
    static const int Rows[] = {0, 3, 6, 8, 10, 12, 14};
    static const int Steps[] = {0, 0, 12, 0, 7, 12, 7};
    for (int bar = 0; bar < 4; ++bar) {
        for (int i = 0; i < 7; ++i) {
            int pitch = roots[bar] + Steps[i];
            Cell& cell = pattern[size_t(bar * 16 + Rows[i])][1];
            // Pitches of 12 and more carry into the next octave: root 9 plus 7 is 16, so octave 3,
            // semitone 4.
            cell.note = NoteByte(2 + pitch / 12, pitch % 12);
            cell.sample = BassSample;
        }
    }
}

void PlaceDrums(Pattern& pattern, bool fill) {
    uint8_t middle = NoteByte(4, 0);
    for (int row = 0; row < RowsPerPattern; ++row) {
        int step = row % 16;
        Cell& drum = pattern[size_t(row)][2];
        bool lastBar = row >= 48;
        // The kick on step 10 comes only in the second and fourth bars; a fill adds snares on the
        // last three steps of the last bar.
        if (step == 0 || step == 8 || (step == 10 && row / 16 % 2 == 1)) drum = {middle, KickSample, {}};
        if (step == 4 || step == 12 || (fill && lastBar && step >= 13)) drum = {middle, SnareSample, {}};
        if (row % 2 == 0) {
            Cell& hat = pattern[size_t(row)][3];
            hat = {middle, HatSample, {}};
            // Off-beat hats are set to 40, above the sample's own 28.
            if (step % 4 == 2) hat.effects = {SetVolume, 40};
        }
    }
}

struct Section {
    const char* lead;
    int roots[4];
    bool fill;
};

// A | F | C | G, twice, then F | G | Am | E, twice, and round again.
const Section Sections[Orders] = {
    {"A4 . C5 . E5 . . . D5 . C5 . A4 . . . "
     "F4 . A4 . C5 . . . A4 . C5 . D5 . . . "
     "E5 . . . G5 . E5 . D5 . C5 . D5 . E5 . "
     "D5 . . . B4 . . . G4 . A4 . B4 . . . ",
     {9, 5, 0, 7}, false},
    {"A4 . C5 . E5 . . . D5 . C5 . A4 . . . "
     "F4 . A4 . C5 . . . A4 . C5 . D5 . . . "
     "E5 . G5 . A5 . G5 . E5 . D5 . C5 . . . "
     "D5 . . . . . . . ^ . . . . . . . ",
     {9, 5, 0, 7}, true},
    {"C5 . . . A4 . C5 . F5 . . . E5 . D5 . "
     "D5 . . . B4 . D5 . G5 . . . F5 . E5 . "
     "E5 . . . C5 . E5 . A5 . . . G5 . E5 . "
     "B4 . . . G#4 . B4 . E5 . . . D5 . B4 . ",
     {5, 7, 9, 4}, false},
    {"A4 . C5 . F5 . . . E5 . C5 . A4 . . . "
     "B4 . D5 . G5 . . . F5 . D5 . B4 . . . "
     "C5 . E5 . A5 . . . . . . . G5 . E5 . "
     "G#4 . . . B4 . . . E5 . . . ^ . . . ",
     {5, 7, 9, 4}, true},
};

// The Place functions write separate channels: 0 lead, 1 bass, 2 and 3 drums. The jump shares the
// bass channel, where PlaceBass writes nothing past row 62.
Pattern Compose(int order) {
    Pattern pattern(RowsPerPattern, std::vector<Cell>(Channels));
    const Section& section = Sections[order];
    PlaceLead(pattern, section.lead);
    PlaceBass(pattern, section.roots);
    PlaceDrums(pattern, section.fill);
    // The loop: the last row of the last pattern jumps back to the first order.
    if (order == Orders - 1) pattern[RowsPerPattern - 1][1].effects = {JumpToOrder, 0};
    return pattern;
}

// ---------------------------------------------------------------- the file

void Put8(std::string& out, uint32_t v) { out += char(v & 0xFF); }
// Cuts or pads with zero bytes to exactly `size`; text that fills the field has no terminator.
void PutText(std::string& out, const std::string& text, size_t size) {
    std::string field = text.substr(0, size);
    field.resize(size, '\0');
    out += field;
}
// Empty cells take no bytes, and a 0 byte ends each row. No event can begin with 0, because a
// written cell has at least one flag set. An off-beat hat becomes 0x63 (channel 3, note, effects),
// 0x41, 5, 0x0C, 40.
std::string EncodePattern(const Pattern& pattern) {
    std::string rows;
    for (const auto& row : pattern) {
        for (int channel = 0; channel < Channels; ++channel) {
            const Cell& cell = row[size_t(channel)];
            bool note = cell.note != 0, effects = !cell.effects.empty();
            if (!note && !effects) continue;
            Put8(rows, uint32_t(channel) | (note ? 0x20 : 0) | (effects ? 0x40 : 0));
            if (note) Put8(rows, cell.note), Put8(rows, cell.sample);
            // Effects must come in pairs; the 0x20 bit says that another pair follows.
            for (size_t i = 0; i < cell.effects.size(); i += 2) {
                bool more = i + 2 < cell.effects.size();
                Put8(rows, cell.effects[i] | (more ? 0x20 : 0));
                Put8(rows, cell.effects[i + 1]);
            }
        }
        Put8(rows, 0);
    }
    std::string out;
    // The length counts its own two bytes.
    machine::AppendLe16(out, uint32_t(rows.size() + 2));
    return out + rows;
}

}  // namespace

std::string ComposeModule() {
    std::vector<Sample> samples = Samples();
    std::string out;
    out += "GDM\xFE";
    PutText(out, "Skyvox Intro", 32);
    PutText(out, "makemodule", 32);
    out += "\r\n\x1A";
    out += "GMFS";
    Put8(out, 1), Put8(out, 0);  // format version 1.0
    machine::AppendLe16(out, 0);  // tracker id
    Put8(out, 1), Put8(out, 0);  // tracker version
    // Used channels first and without gaps: every reader counts them alike.
    const uint8_t Panning[Channels] = {9, 6, 7, 10};
    for (int c = 0; c < 32; ++c) Put8(out, c < Channels ? Panning[c] : 255);
    Put8(out, 64);       // master volume
    Put8(out, Speed);
    Put8(out, Tempo);
    machine::AppendLe16(out, 3);  // S3M semantics
    out.resize(157, '\0');  // the offsets and counts are patched in below

    uint32_t orderOffset = uint32_t(out.size());
    for (int i = 0; i < Orders; ++i) Put8(out, uint32_t(i));

    uint32_t sampleHeaders = uint32_t(out.size());
    for (const Sample& s : samples) {
        PutText(out, s.name, 32);
        PutText(out, s.name + ".raw", 12);
        Put8(out, 0);
        machine::AppendLe32(out, uint32_t(s.data.size()));
        machine::AppendLe32(out, s.loopStart);
        machine::AppendLe32(out, s.loopEnd);
        Put8(out, (s.loopEnd > 0 ? 0x01 : 0) | 0x04 | 0x08);
        machine::AppendLe16(out, SampleRate);
        Put8(out, s.volume);
        Put8(out, 8);  // centre
    }

    uint32_t patternOffset = uint32_t(out.size());
    for (int order = 0; order < Orders; ++order) out += EncodePattern(Compose(order));

    // The headers hold lengths but no offsets, so the data must stand in the same order as the
    // headers.
    uint32_t sampleData = uint32_t(out.size());
    for (const Sample& s : samples) out.append(s.data.begin(), s.data.end());

    // 118 is where the header ended before it was stretched to 157, so a field added above moves
    // all these positions. Counts are stored less one: 5 samples give 4.
    machine::WriteLe32(out.data() + 118, orderOffset);
    out[122] = char(Orders - 1);
    machine::WriteLe32(out.data() + 123, patternOffset);
    out[127] = char(Orders - 1);
    machine::WriteLe32(out.data() + 128, sampleHeaders);
    machine::WriteLe32(out.data() + 132, sampleData);
    out[136] = char(samples.size() - 1);
    return out;
}

}  // namespace makemodule
