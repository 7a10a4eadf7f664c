// Shared by the music tests: game folders with the sound files, configs,
// and the WAV files that the headless machine writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "headless_run.h"
#include "song_module.h"

namespace music_test {

namespace fs = testsupport::fs;

// The 10 bytes of "MSE.CFG".
std::string Config(int device, int port, int irq, int dma, int rateCode);

// A folder with the build's vx.gdm and driver files, a config, and the
// programs named (each copied from the build under the same name).
fs::path GameFolder(const std::string& name, const std::vector<std::string>& programs);

struct Wav {
    bool ok = false;          // a well-formed 16-bit PCM file whose sizes agree
    int32_t rate = 0, channels = 0;
    std::vector<int16_t> samples;
    int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};
Wav ReadWav(const fs::path& file);

// A little-endian 32-bit field of a file's bytes.
uint32_t Le32(const std::string& bytes, size_t at);

// Loads a module file into the kit's mixer; a failure fails the test.
void LoadSong(const fs::path& file, kit::SongMixer& song);

// The kit's own mixing of the build's vx.gdm from its start, `frames`
// stereo frames at the kit's rate, block by block as it plays.
std::vector<int16_t> KitMix(int64_t frames);

// Root mean square of samples [from, to).
double Rms(const std::vector<int16_t>& samples, size_t from, size_t to);

}  // namespace music_test
