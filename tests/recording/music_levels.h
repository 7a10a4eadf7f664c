// The recordings' tests of the music's level: a recording's answers edited
// and written back whole, and the level of one replay's sound measured
// against another's, sample by sample.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "byte_order.h"
#include "headless_run.h"
#include "recording_format.h"

namespace testsupport {

using Answers = std::vector<machine::Answer>;

// Each program's answers of a recording, one by one.
inline std::vector<Answers> ReadAnswers(const std::vector<uint8_t>& bytes) {
    machine::Recording recording;
    std::string error;
    EXPECT_TRUE(machine::ReadRecording(bytes.data(), bytes.size(), -1, recording, error)) << error;
    std::vector<Answers> out;
    for (const machine::ProgramAnswers& program : recording.programs) {
        out.emplace_back();
        for (const machine::AnswerRun& run : program.runs)
            for (uint64_t i = 0; i < run.count; ++i) {
                out.back().push_back(run.answer);
                out.back().back().micros += int64_t(i) * run.step;
            }
    }
    return out;
}

// The answers written as a recording, a block per program.
inline std::vector<uint8_t> WriteAnswers(const std::vector<Answers>& programs) {
    std::vector<uint8_t> out = machine::RecordingHeader();
    for (size_t p = 0; p < programs.size(); ++p) {
        machine::BlockWriter writer;
        writer.program = uint8_t(p);
        for (const machine::Answer& answer : programs[p]) {
            if (!machine::AddAnswer(writer, answer)) continue;
            std::vector<uint8_t> block = machine::TakeBlock(writer);
            out.insert(out.end(), block.begin(), block.end());
        }
        std::vector<uint8_t> block = machine::TakeBlock(writer);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

inline machine::Answer SettingAt(int64_t micros, const std::string& text) {
    machine::Answer answer;
    answer.kind = machine::AnswerKind::Setting;
    answer.micros = micros;
    answer.text = text;
    return answer;
}

// `answer` among `answers` before the first one after its time.
inline void InsertInTime(Answers& answers, const machine::Answer& answer) {
    auto at = answers.begin() + 1;  // after the start
    while (at != answers.end() && at->micros <= answer.micros) ++at;
    answers.insert(at, answer);
}

struct Wav {
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> samples;
};

// A WAV file as the headless machine writes it (a 44-byte header).
inline Wav ReadWav(const fs::path& file) {
    std::string bytes = ReadFile(file);
    Wav wav;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return wav;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    wav.channels = machine::ReadLe16(b + 22);
    wav.rate = int32_t(machine::ReadLe32(b + 24));
    size_t n = std::min<size_t>(machine::ReadLe32(b + 40), bytes.size() - 44) / 2;
    wav.samples.resize(n);
    for (size_t i = 0; i < n; ++i) wav.samples[i] = int16_t(machine::ReadLe16(b + 44 + 2 * i));
    return wav;
}

// How the sound `heard` follows the sound `plain` at the levels `levels`
// (percent, 0 for muted) in turn: where each next level begins (in frames),
// how many clearly audible samples each stretch has, and the first sample
// that fits neither the level of its stretch nor the next (-1 none).  A
// sample fits a level when it is the plain one at that level, give or take
// one for the rounding.
struct LevelSteps {
    std::vector<int64_t> starts;
    std::vector<int64_t> audible;
    int64_t misfit = -1;
};

inline LevelSteps FollowLevels(const Wav& heard, const Wav& plain, const std::vector<int>& levels) {
    LevelSteps steps;
    steps.audible.assign(levels.size(), 0);
    size_t level = 0;
    auto fits = [&](size_t i, int percent) { return std::abs(heard.samples[i] - plain.samples[i] * percent / 100) <= 1; };
    size_t n = std::min(heard.samples.size(), plain.samples.size());
    for (size_t i = 0; i < n; ++i) {
        if (!fits(i, levels[level])) {
            if (level + 1 < levels.size() && fits(i, levels[level + 1])) {
                ++level;
                steps.starts.push_back(int64_t(i) / heard.channels);
            } else {
                steps.misfit = int64_t(i);
                break;
            }
        }
        steps.audible[level] += std::abs(int(plain.samples[i])) > 1000;
    }
    return steps;
}

}  // namespace testsupport
