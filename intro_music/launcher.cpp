/*
 * Reads the sound settings, brings up the driver and then the module, and plays the song while
 * another program runs. The steps build on each other: the module is loaded at the output format
 * the driver chose, and the channel count for the output comes from the module's header. A failure
 * in the settings, the driver or the module prints one message and ends the run before clipshow
 * starts. What the steps learn is kept in LauncherState.
 */
#include "launcher.h"

#include "byte_order.h"
#include "canvas.h"
#include "files.h"
#include "music_kit.h"
#include "programs.h"
#include "screen.h"
#include "text.h"

namespace tunegate {
namespace {

constexpr int32_t DriverPosition = 0;
// In 16-bit samples this makes 1024 stereo frames or 2048 mono ones.
constexpr uint16_t MixingBufferBytes = 4096;

void Fail(const std::string& message) { machine::Print(message, true); }

}  // namespace

void FillDeviceNames(LauncherState& state) {
    // Device numbers start at 1, so slot 0 is a filler. Each name plus ".MSE" is the driver file's
    // name and has to match the device line inside it.
    state.DeviceNames = {"", "GUS", "SB1X", "SB2X", "SBPRO", "SB16", "PAS"};
}

SoundConfig ReadSoundConfig(const std::string& name) {
    uint8_t bytes[10] = {};
    machine::DosFile file = machine::OpenFile(name);
    machine::ReadAt(file, 0, bytes, sizeof bytes);
    machine::CloseFile(file);
    SoundConfig config;
    // Five little-endian 16-bit words in a row: bytes 20 02 at offset 2 give base port 0x220.
    config.Device = int16_t(machine::ReadLe16(bytes));
    config.BasePort = int16_t(machine::ReadLe16(bytes + 2));
    config.Irq = int16_t(machine::ReadLe16(bytes + 4));
    config.Dma = int16_t(machine::ReadLe16(bytes + 6));
    config.RateCode = int16_t(machine::ReadLe16(bytes + 8));
    return config;
}

// Rates in kHz, which OutputRate moves to the nearest usual one: 45 becomes 44100 Hz. An unknown
// code gives 0, which selects the device's highest rate.
uint8_t MixRateFor(int16_t rateCode) {
    switch (rateCode) {
        case 0: return 16;
        case 1: return 22;
        case 2: return 45;
        case 3: return 8;
        default: return 0;
    }
}

// The numbers are the kit's driver results. 5 has no text of its own and gets the default with the
// number in it.
std::string DriverMessage(int16_t result) {
    switch (result) {
        case 1: return "Base I/O address autodetection failure";
        case 2: return "IRQ level autodetection failure";
        case 3: return "DMA channel autodetection failure";
        case 4: return "DMA channel not supported";
        case 6: return "Sound device does not respond";
        case 7: return "Memory control blocks destroyed";
        case 8: return "Insufficient memory for mixing buffers";
        case 9: return "Insufficient memory for MSE file";
        case 10: return "MSE has invalid identification string (corrupt/non-existant)";
        case 11: return "MSE disk read failure";
        case 12: return "MVSOUND.SYS not loaded (required for PAS use)";
        default: return "Unknown error on MSE startup " + std::to_string(result);
    }
}

std::string ModuleMessage(int16_t result) {
    switch (result) {
        case 1: return "Module is corrupt";
        case 2: return "Could not autodetect module type";
        case 3: return "Bad format ID";
        case 4: return "Out of memory";
        case 5: return "Cannot unpack samples";
        case 6: return "AdLib samples not supported";
        default: return "Unknown Load Error: " + std::to_string(result);
    }
}

// Reads bytes 81 to 112, so it needs a header that LoadSongModule has filled after a successful
// load.
int16_t CountUsedChannels(const uint8_t* header) {
    int16_t used = 0;
    for (size_t i = 0; i < kit::PanningMapSize; ++i)
        if (header[kit::PanningMapOffset + i] != 255) ++used;
    return used;
}

void RunTunegate(LauncherState& state) {
    FillDeviceNames(state);
    state.Config = ReadSoundConfig("MSE.CFG");
    // A settings file without data reads as device 0 and ends here too.
    int16_t device = state.Config.Device;
    if (device < 1 || device > 6) {
        Fail("No Sound Selected in SETUP. Please run SETUP.");
        return;
    }
    state.DriverFile = state.DeviceNames[size_t(device)] + ".MSE";
    state.MixRate = MixRateFor(state.Config.RateCode);

    // A port above 32767 is negative in the signed field; the cast brings back its 16-bit value.
    uint16_t port = uint16_t(state.Config.BasePort);
    uint8_t irq = uint8_t(state.Config.Irq), dma = uint8_t(state.Config.Dma);
    int16_t result = kit::LoadSoundDriver(state.DriverFile, DriverPosition, state.MixRate, MixingBufferBytes,
                                          port, irq, dma);
    if (result != kit::DriverReady) {
        Fail(DriverMessage(result));
        // The failure returns undo nothing here. Once a driver is loaded, the kit's hook at the
        // program's end closes the device and frees the song.
        return;
    }

    state.ModuleName = "vx.gdm";
    int16_t flag = kit::HasExpandedMemory() ? 1 : 0;
    // The module file stays open until the program ends.
    machine::DosFile module = machine::OpenFile(state.ModuleName);
    // Needs the driver loaded first, because the kit copies the rate and channels of its format
    // into the song. `flag` comes back as the module result.
    kit::LoadSongModule(int16_t(module.fd), 0, flag, state.ModuleHeader);
    if (flag != kit::ModuleLoaded) {
        Fail(ModuleMessage(flag));
        return;
    }

    state.UsedChannels = CountUsedChannels(state.ModuleHeader);
    // Module channels numbered from this count upwards are muted.
    kit::BeginOutput(uint8_t(state.UsedChannels), 0);
    kit::BeginSong();
    machine::SetMode(machine::Mode::Vga256);
    machine::RunProgram("clipshow.exe");
    // Taken down in reverse: the song stops and the device closes before the module's memory and
    // the driver's buffer go.
    kit::EndSong();
    kit::EndOutput();
    kit::ReleaseSongModule();
    kit::UnloadSoundDriver();
    draw::ClearScreen();
}

}  // namespace tunegate
