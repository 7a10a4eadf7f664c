// tunegate's sequence: the sound set-up from "MSE.CFG", the music started
// around clipshow, and the messages of every set-up failure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "song_module.h"

namespace tunegate {

struct SoundConfig {
    int16_t Device = 0;
    int16_t BasePort = 0;
    int16_t Irq = 0;
    int16_t Dma = 0;
    int16_t RateCode = 0;
};

struct LauncherState {
    std::array<std::string, 7> DeviceNames;  // 1 to 6
    SoundConfig Config;
    std::string DriverFile;
    uint8_t MixRate = 0;
    std::string ModuleName;
    uint8_t ModuleHeader[kit::ModuleHeaderSize] = {};
    int16_t UsedChannels = 0;
};

void FillDeviceNames(LauncherState& state);
// The first 10 bytes of the file; what the file lacks reads as 0.
SoundConfig ReadSoundConfig(const std::string& name);
uint8_t MixRateFor(int16_t rateCode);
std::string DriverMessage(int16_t result);
std::string ModuleMessage(int16_t result);
// The channels of the header's panning map that are not 255.
int16_t CountUsedChannels(const uint8_t* header);

// The whole program; returns at its end or after a failure's message.
void RunTunegate(LauncherState& state);

}  // namespace tunegate
