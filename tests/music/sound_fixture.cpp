/*
 * Prepares the folders in which the music tests run the programs, and supplies both sides of their
 * main comparison: the samples read back from a WAV file and those the kit mixes itself. The
 * reader gives out samples only when the header's fields agree with each other and with the file's
 * length. The mixing side loads the module afresh on each call and frees it afterwards, so no
 * playing position carries over. Load failures are reported as test expectations, so the loading
 * helpers belong inside a running test.
 */
#include "sound_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "byte_order.h"
#include "song_module.h"

namespace music_test {

// Five 16-bit fields, low byte first, in the order of the parameters: a port of 0x220 is stored as
// 20 02.
std::string Config(int device, int port, int irq, int dma, int rateCode) {
    std::string bytes;
    for (int field : {device, port, irq, dma, rateCode}) machine::AppendLe16(bytes, uint16_t(field));
    return bytes;
}

fs::path GameFolder(const std::string& name, const std::vector<std::string>& programs) {
    fs::path folder = testsupport::FreshFolder(name);
    testsupport::CopyPrograms(folder, programs);
    for (const char* file : {"vx.gdm", "GUS.MSE", "SB1X.MSE", "SB2X.MSE", "SBPRO.MSE", "SB16.MSE", "PAS.MSE"})
        fs::copy_file(testsupport::BinFolder() / file, folder / file);
    testsupport::WriteFile(folder / "MSE.CFG", Config(5, 0x220, 5, 1, 2));
    return folder;
}

namespace {
uint32_t Le(const std::string& s, size_t at, int bytes) { return uint32_t(machine::ReadLittle(s.data() + at, bytes)); }
}  // namespace

Wav ReadWav(const fs::path& file) {
    Wav wav;
    std::string bytes = testsupport::ReadFile(file);
    // The length is tested first, so that the fixed offsets used from here on lie inside the
    // string. The "data" chunk must follow a 16-byte "fmt " chunk directly; a file with another
    // chunk between them is refused.
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0 ||
        bytes.compare(36, 4, "data") != 0)
        return wav;
    uint32_t data = Le(bytes, 40, 4);
    wav.channels = int32_t(Le(bytes, 22, 2));
    wav.rate = int32_t(Le(bytes, 24, 4));
    // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 plus the data. For
    // 44100 Hz stereo the other fields must say 4 bytes a frame and 176400 bytes a second.
    bool sizes = Le(bytes, 4, 4) == 36 + data && data == bytes.size() - 44 && Le(bytes, 20, 2) == 1 &&
                 Le(bytes, 34, 2) == 16 && Le(bytes, 32, 2) == uint32_t(2 * wav.channels) &&
                 Le(bytes, 28, 4) == uint32_t(wav.rate * 2 * wav.channels);
    // The channel test stands before the remainder, which would otherwise divide by zero. A data
    // size of 0 passes: a header alone is a valid, empty recording.
    if (!sizes || wav.channels < 1 || data % uint32_t(2 * wav.channels) != 0) return wav;
    wav.samples.resize(data / 2);
    if (data > 0) std::memcpy(wav.samples.data(), bytes.data() + 44, data);
    wav.ok = true;
    return wav;
}

uint32_t Le32(const std::string& bytes, size_t at) { return Le(bytes, at, 4); }

double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
    // `to` may lie past the end and is cut back; an empty range gives 0 rather than 0 / 0.
    if (to > samples.size()) to = samples.size();
    if (from >= to) return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

// The caller owns the loaded song and must pass it to FreeSong. The descriptor is needed only
// during the load and is closed here.
void LoadSong(const fs::path& file, kit::SongMixer& song) {
    int fd = open(file.c_str(), O_RDONLY);
    uint8_t header[kit::ModuleHeaderSize];
    EXPECT_EQ(kit::LoadSongImage(int16_t(fd), 0, song, header), kit::ModuleLoaded) << file;
    if (fd >= 0) close(fd);
}

std::vector<int16_t> KitMix(int64_t frames) {
    constexpr int64_t Block = 1024;
    kit::SongMixer song;
    LoadSong(testsupport::BinFolder() / "vx.gdm", song);
    std::vector<int16_t> samples(size_t(frames) * 2);
    // The last block may be short: 2500 frames are mixed as 1024, 1024 and 452. Offsets double
    // because each frame holds two samples.
    for (int64_t done = 0; done < frames; done += Block)
        kit::MixSong(song, samples.data() + done * 2, int32_t(std::min<int64_t>(Block, frames - done)));
    kit::FreeSong(song);
    return samples;
}

}  // namespace music_test
