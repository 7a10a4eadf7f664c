/*
 * Reads a module file, checks its structure and hands it to libopenmpt, which then mixes it into
 * 16-bit samples. LoadSongImage runs the path: ReadImage brings in the bytes, CheckGdm tests the
 * offsets and lengths in them, and only an image that passes reaches the player. SongMixer carries
 * the player's handles and the output format between calls; the caller sets Rate and Channels
 * before mixing. A song without a loaded module is allowed throughout and mixes to silence.
 */
#include "song_module.h"

#include <libopenmpt/libopenmpt.h>
#include <libopenmpt/libopenmpt_ext.h>
#include <sys/stat.h>

#include <cstring>
#include <new>
#include <vector>

#include "byte_order.h"
#include "files.h"

namespace kit {
namespace {

constexpr size_t SampleHeaderSize = 62;
constexpr uint8_t CompressedSample = 0x10;


// Subtracts instead of adding, so a huge offset or length cannot wrap around. With size 100,
// offset 90 takes a length of 10 but not 11, and offset 100 takes only 0.
bool Inside(uint64_t offset, uint64_t length, size_t size) { return offset <= size && length <= size - offset; }

// Every pattern's length stays inside the image and covers at least itself.
bool PatternsInside(const uint8_t* image, size_t size, uint64_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!Inside(offset, 2, size)) return false;
        uint32_t length = machine::ReadLe16(image + offset);
        // The length counts its own two bytes. Anything below 2 is refused, and a 0 would keep the
        // walk on the same pattern.
        if (length < 2 || !Inside(offset, length, size)) return false;
        offset += length;
    }
    return true;
}

// Reads up to byte 74, so callers make sure first that a full header is there.
bool HasGdmIds(const uint8_t* image) {
    return std::memcmp(image, "GDM\xFE", 4) == 0 && std::memcmp(image + 71, "GMFS", 4) == 0;
}

// The whole file from `position`; false with `result` set on failure.  The
// IDs are checked before the rest is read, so a large file of another kind
// fails at once.
bool ReadImage(int16_t handle, int32_t position, std::vector<uint8_t>& image, int16_t& result) {
    struct stat info {};
    // Only wraps the caller's handle for ReadAt; the file is not closed here.
    const machine::DosFile file{handle, false};
    uint8_t header[GdmHeaderSize];
    result = BadFormatId;  // nothing to read is a file without the IDs
    if (handle < 0 || position < 0 || fstat(handle, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size - off_t(position) < off_t(GdmHeaderSize))
        return false;
    if (!machine::ReadAt(file, position, header, sizeof header)) {
        result = ModuleReadFailure;
        return false;
    }
    if (!HasGdmIds(header)) return false;
    // Comes after the ID check, so a large file of another kind is reported as a bad format and
    // not as lack of memory.
    if (info.st_size - off_t(position) > off_t(ModuleSizeLimit)) {
        result = ModuleOutOfMemory;
        return false;
    }
    try {
        image.resize(size_t(info.st_size - position));
    } catch (const std::bad_alloc&) {
        result = ModuleOutOfMemory;
        return false;
    }
    if (!machine::ReadAt(file, position, image.data(), image.size())) {
        result = ModuleReadFailure;
        return false;
    }
    return true;
}

}  // namespace

int16_t CheckGdm(const uint8_t* image, size_t size) {
    if (size < GdmHeaderSize || !HasGdmIds(image)) return BadFormatId;
    // The counts are stored less one: a byte of 0 means 1 and 255 means 256.
    uint32_t orders = image[122] + 1u, patterns = image[127] + 1u, samples = image[136] + 1u;
    uint32_t orderOffset = machine::ReadLe32(image + 118), patternOffset = machine::ReadLe32(image + 123);
    uint32_t sampleHeaders = machine::ReadLe32(image + 128), sampleData = machine::ReadLe32(image + 132);
    if (!Inside(orderOffset, orders, size) || !Inside(sampleHeaders, uint64_t(samples) * SampleHeaderSize, size) ||
        !Inside(machine::ReadLe32(image + 137), machine::ReadLe32(image + 141), size) ||
        !Inside(machine::ReadLe32(image + 145), machine::ReadLe16(image + 149), size) ||
        !Inside(machine::ReadLe32(image + 151), machine::ReadLe16(image + 155), size) ||
        !PatternsInside(image, size, patternOffset, patterns))
        return ModuleCorrupt;
    uint64_t dataBytes = 0;
    for (uint32_t i = 0; i < samples; ++i) {
        // All the sample headers were found to lie inside the image above, so the reads in this
        // loop stay within it.
        const uint8_t* header = image + sampleHeaders + i * SampleHeaderSize;
        if (header[57] & CompressedSample) return CannotUnpack;
        // Summed in 64 bits, where 256 lengths of 32 bits cannot overflow. The samples' data
        // counts as one run starting at `sampleData`.
        dataBytes += machine::ReadLe32(header + 45);
    }
    return Inside(sampleData, dataBytes, size) ? ModuleLoaded : ModuleCorrupt;
}

int16_t LoadSongImage(int16_t handle, int32_t position, SongMixer& song, uint8_t* header) {
    // The old song goes first, so after a failure `song` holds no module. `header` is written only
    // on success.
    FreeSong(song);
    std::vector<uint8_t> image;
    int16_t result = ModuleLoaded;
    if (!ReadImage(handle, position, image, result)) return result;
    result = CheckGdm(image.data(), image.size());
    if (result != ModuleLoaded) return result;
    int error = OPENMPT_ERROR_OK;
    // The player stays quiet: the launcher's message is the only text.
    openmpt_module_ext* ext =
        openmpt_module_ext_create_from_memory(image.data(), image.size(), openmpt_log_func_silent, nullptr,
                                              openmpt_error_func_store, &error, &error, nullptr, nullptr);
    // Apart from lack of memory, whatever the player refuses is reported as a corrupt module.
    if (!ext) return error == OPENMPT_ERROR_OUT_OF_MEMORY ? ModuleOutOfMemory : ModuleCorrupt;
    song.Ext = ext;
    // This handle belongs to the ext object and goes with it, so FreeSong destroys only Ext.
    song.Module = openmpt_module_ext_get_module(ext);
    openmpt_module_set_repeat_count(song.Module, -1);
    // Dither draws on a random generator: no dither, so the same song mixes
    // to the same frames every time.
    openmpt_module_ctl_set_integer(song.Module, "dither", 0);
    // The header's 157 bytes plus the closing 0 fill the 158 that the caller provides.
    std::memcpy(header, image.data(), GdmHeaderSize);
    header[GdmHeaderSize] = 0;
    return ModuleLoaded;
}

// Can be called again on an empty song. Rate and Channels are kept on purpose: LoadSongModule sets
// them just before LoadSongImage calls this.
void FreeSong(SongMixer& song) {
    if (song.Ext) openmpt_module_ext_destroy(song.Ext);
    song.Ext = nullptr;
    song.Module = nullptr;
}

void LimitSongChannels(SongMixer& song, int32_t count) {
    if (!song.Ext) return;
    openmpt_module_ext_interface_interactive interactive{};
    if (!openmpt_module_ext_get_interface(song.Ext, LIBOPENMPT_EXT_C_INTERFACE_INTERACTIVE, &interactive,
                                          sizeof interactive))
        return;
    int32_t channels = openmpt_module_get_num_channels(song.Module);
    // Each channel is set one way or the other, so a later, higher limit brings muted ones back.
    // With 8 channels and a count of 4, channels 0 to 3 sound and 4 to 7 are muted.
    for (int32_t c = 0; c < channels; ++c) interactive.set_channel_mute_status(song.Ext, c, c >= count ? 1 : 0);
}

void RewindSong(SongMixer& song) {
    if (song.Module) openmpt_module_set_position_seconds(song.Module, 0.0);
}

double SongSeconds(const SongMixer& song) {
    return song.Module ? openmpt_module_get_duration_seconds(song.Module) : 0.0;
}

// The player may return fewer frames than asked, or there may be no module; the rest of the buffer
// is zeroed so that no old samples are heard. `samples` needs room for `frames` times Channels
// values.
void MixSong(SongMixer& song, int16_t* samples, int32_t frames) {
    int32_t done = 0;
    if (song.Module && frames > 0) {
        done = int32_t(song.Channels == 1
                           ? openmpt_module_read_mono(song.Module, song.Rate, size_t(frames), samples)
                           : openmpt_module_read_interleaved_stereo(song.Module, song.Rate, size_t(frames), samples));
    }
    if (done < frames) std::memset(samples + done * song.Channels, 0, size_t(frames - done) * size_t(song.Channels) * 2);
}

}  // namespace kit
