// The music and sound kit as tunegate calls it: the sound driver, the GDM
// module and the music that plays in the background while another program
// runs.  Behind it: the driver files of driver_file.h, libopenmpt and the
// machine's audio stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "driver_file.h"
#include "song_module.h"

namespace kit {

// Driver results as the launcher reports them (3, 5, 7 and 12 are never
// produced here).
inline constexpr int16_t DriverReady = 0, PortRefused = 1, IrqRefused = 2, DmaRefused = 4, NoSoundOutput = 6,
                         NoMixingMemory = 8, NoDriverMemory = 9, BadDriverFile = 10, DriverReadFailure = 11;

struct KitState {
    bool DriverLoaded = false;
    DriverInfo Driver;
    std::string DriverImage;  // the driver file as loaded
    machine::AudioFormat Format;
    std::vector<int16_t> MixingBuffer;  // one block of output
    SongMixer Song;
    bool SongLoaded = false;
    bool OutputOn = false;
    bool SongPlaying = false;  // read by the audio thread under its lock
    int32_t MixChannels = 0;
};
KitState& Kit();

int16_t LoadSoundDriver(const std::string& driverFile, int32_t position, uint8_t mixRate, uint16_t bufferBytes,
                        uint16_t& basePort, uint8_t& irq, uint8_t& dma);
bool HasExpandedMemory();
// `flag` in: 1 when expanded memory may be used; out: the module result.
void LoadSongModule(int16_t handle, int32_t position, int16_t& flag, uint8_t* header);
uint16_t BeginOutput(uint8_t channels, uint8_t option);
void BeginSong();
void EndSong();
void EndOutput();
void ReleaseSongModule();
void UnloadSoundDriver();

// The output rate for a rate in kHz on a device whose highest rate is
// `highest`: the nearest usual rate, at most the highest; 0 takes the highest.
int32_t OutputRate(uint8_t mixRate, int32_t highest);

// What the audio stream pulls: the song in whole mixing-buffer blocks, or
// silence while none plays.
void MixOutput(KitState& kit, int16_t* samples, int32_t frames);

}  // namespace kit
