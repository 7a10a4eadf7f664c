// The music kit's driver files ("SB16.MSE" and the rest): a few lines of
// text that name one sound device and the settings it accepts.  The format
// is described in docs/driver-files.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

inline constexpr std::string_view DriverIdentification = "SKYVOX SOUND DEVICE DRIVER 1";
// The kit holds a driver file in one block of memory of at most this size.
inline constexpr size_t DriverFileLimit = 65536;

struct DriverInfo {
    std::string Name;              // "SB16"
    std::vector<uint16_t> Ports;   // base I/O ports it accepts
    std::vector<uint8_t> Irqs;     // IRQ levels
    std::vector<uint8_t> Dmas;     // DMA channels
    int32_t Channels = 2;          // 1 mono, 2 stereo
    int32_t HighestRate = 44100;   // Hz
};

std::string FormatDriverFile(const DriverInfo& driver);
// False when the text is not a driver file: another identification, a line
// missing, out of order or that does not parse.
bool ParseDriverFile(std::string_view text, DriverInfo& driver);

}  // namespace kit
