// The kit's module player: a GDM module checked by the kit, loaded into
// libopenmpt and mixed into 16-bit frames.  Only this file and its
// implementation see libopenmpt.
#pragma once

#include <cstddef>
#include <cstdint>

struct openmpt_module;
struct openmpt_module_ext;

namespace kit {

inline constexpr size_t GdmHeaderSize = 157;
inline constexpr size_t ModuleHeaderSize = 158;
inline constexpr size_t PanningMapOffset = 81;
inline constexpr size_t PanningMapSize = 32;

// Module results as the launcher reports them.  A read error leaves the
// module unknown: it is reported as corrupt, wherever in the file it falls.
inline constexpr int16_t ModuleLoaded = 0, ModuleCorrupt = 1, BadFormatId = 3, ModuleOutOfMemory = 4,
                         CannotUnpack = 5, ModuleReadFailure = ModuleCorrupt;
// Far larger than any real module: a larger file does not fit the kit's
// memory.
inline constexpr size_t ModuleSizeLimit = size_t(16) << 20;

// Checks a GDM image before the player sees it: its IDs, that every offset
// and length stays inside the image, and that no sample is compressed.
int16_t CheckGdm(const uint8_t* image, size_t size);

struct SongMixer {
    openmpt_module_ext* Ext = nullptr;
    openmpt_module* Module = nullptr;
    int32_t Rate = 44100;
    int32_t Channels = 2;  // output: 1 mono, 2 stereo
};

// Reads the module through the open file `handle` from `position` to the
// end of the file, checks it, loads it into `song` and copies its header into
// `header` (ModuleHeaderSize bytes, the last one 0).  Returns a module result.
int16_t LoadSongImage(int16_t handle, int32_t position, SongMixer& song, uint8_t* header);
void FreeSong(SongMixer& song);

// The player mixes at most `count` of the module's channels.
void LimitSongChannels(SongMixer& song, int32_t count);
// Back to the start of the song, which repeats without end.
void RewindSong(SongMixer& song);
// How long the song plays before it repeats.
double SongSeconds(const SongMixer& song);
// Mixes `frames` frames at the song's rate and channels; what the player
// does not give is silence.
void MixSong(SongMixer& song, int16_t* samples, int32_t frames);

}  // namespace kit
