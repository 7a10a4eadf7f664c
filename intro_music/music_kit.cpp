/*
 * Holds the one sound driver and the one song, and feeds the song to the audio stream. Loading a
 * driver checks its file and the chosen settings, then opens the device; loading a module uses the
 * format this set; BeginOutput and BeginSong start the sound. From then on the stream calls
 * MixOutput through PullOutput. All of them share one KitState, so the functions that load, start,
 * stop or free the song change it under the audio lock. The matching calls take things down in
 * reverse, and a hook does so at the program's end.
 */
#include "music_kit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "programs.h"

namespace kit {
namespace {

KitState kit;
// Keeps the hook from being registered again when a driver is loaded a second time.
bool hookRegistered = false;

// The first entry is the starting guess in OutputRate, and a tie goes to the earlier, lower rate.
constexpr int32_t UsualRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// "C:\SOUND\sb16.mse" names the device "SB16".
std::string DeviceOf(const std::string& driverFile) {
    size_t slash = driverFile.find_last_of("/\\");
    std::string name = slash == std::string::npos ? driverFile : driverFile.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    // std::toupper is undefined for negative values, so bytes above 127 go through unsigned char
    // first.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Reads the driver file without ever creating it.  The open does not wait
// (a FIFO with no writer) and only a regular file is read.
int16_t ReadDriverFile(const std::string& driverFile, int32_t position, std::string& image) {
    int fd = open(driverFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A missing file counts as a bad driver file, whose message covers both cases; other errors
    // count as a read failure.
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? BadDriverFile : DriverReadFailure;
    struct stat info {};
    int16_t result = DriverReady;
    // The type is checked first, because st_size is only a dependable length for a regular file.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) result = DriverReadFailure;
    else if (position < 0 || info.st_size < off_t(position)) result = BadDriverFile;
    else if (info.st_size - position > off_t(DriverFileLimit)) result = NoDriverMemory;
    if (result == DriverReady) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        size_t size = size_t(info.st_size - position);
        // One byte more than needed, so an empty file still asks for memory. Its empty image is
        // then refused by ParseDriverFile.
        char* buffer = new (std::nothrow) char[size + 1];
        if (!buffer) result = NoDriverMemory;
        size_t done = 0;
        while (buffer && done < size) {
            // pread may deliver less than asked, so the loop goes on from `done`. A return of 0
            // before `size` means the file has become shorter, which counts as a read failure.
            ssize_t n = pread(fd, buffer + done, size - done, off_t(position) + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                result = DriverReadFailure;
                break;
            }
            done += size_t(n);
        }
        // Without a buffer the result is already NoDriverMemory, so this is skipped and delete[]
        // gets a null pointer, which it ignores.
        if (result == DriverReady) image.assign(buffer, done);
        delete[] buffer;
    }
    close(fd);
    return result;
}

template <typename T>
bool Accepts(const std::vector<T>& values, uint32_t value) {
    for (T v : values)
        if (v == value) return true;
    return false;
}

void PullOutput(void* context, int16_t* samples, int32_t frames) {
    MixOutput(*static_cast<KitState*>(context), samples, frames);
}

// At every end of the program, a failure message or a closed window too:
// the device goes quiet and is let go.
void ShutDownAtEnd() {
    // The device closes first so that the stream no longer pulls from the song. The song has to be
    // freed before the reset, which would only drop its pointers.
    machine::CloseAudio();
    FreeSong(kit.Song);
    kit = KitState{};
}

bool OpenOutput() { return machine::OpenAudio(kit.Format, PullOutput, &kit); }

}  // namespace

KitState& Kit() { return kit; }

// 22 asks for 22000 and gets 22050; 45 gets 44100, or 22050 on a device whose highest rate is
// that.
int32_t OutputRate(uint8_t mixRate, int32_t highest) {
    if (mixRate == 0) return highest;
    int32_t wanted = int32_t(mixRate) * 1000, best = UsualRates[0];
    for (int32_t rate : UsualRates)
        if (std::abs(rate - wanted) < std::abs(best - wanted)) best = rate;
    return best < highest ? best : highest;
}

void MixOutput(KitState& state, int16_t* samples, int32_t frames) {
    int32_t channels = state.Format.channels;
    // The buffer's size in frames: 2048 samples in stereo are 1024 frames. An empty buffer gives
    // 0, which means silence and also keeps the loop below from standing still.
    int32_t block = int32_t(state.MixingBuffer.size()) / channels;
    if (!state.SongPlaying || !state.SongLoaded || block == 0) {
        std::memset(samples, 0, size_t(frames) * size_t(channels) * 2);
        return;
    }
    for (int32_t done = 0; done < frames;) {
        // A request for 2500 frames with blocks of 1024 is mixed as 1024, 1024 and 452.
        int32_t n = frames - done < block ? frames - done : block;
        MixSong(state.Song, state.MixingBuffer.data(), n);
        std::memcpy(samples + done * channels, state.MixingBuffer.data(), size_t(n) * size_t(channels) * 2);
        done += n;
    }
}

int16_t LoadSoundDriver(const std::string& driverFile, int32_t position, uint8_t mixRate, uint16_t bufferBytes,
                        uint16_t& basePort, uint8_t& irq, uint8_t& dma) {
    // The old driver goes first, so a failure further down leaves none loaded.
    UnloadSoundDriver();
    std::string image;
    int16_t result = ReadDriverFile(driverFile, position, image);
    if (result != DriverReady) return result;
    DriverInfo driver;
    // The device line has to match the file's own name, so a renamed driver file is refused.
    if (!ParseDriverFile(image, driver) || driver.Name != DeviceOf(driverFile)) return BadDriverFile;
    if (!Accepts(driver.Ports, basePort)) return PortRefused;
    if (!Accepts(driver.Irqs, irq)) return IrqRefused;
    if (!Accepts(driver.Dmas, dma)) return DmaRefused;

    machine::AudioFormat format;
    format.rate = OutputRate(mixRate, driver.HighestRate);
    format.channels = driver.Channels;
    // Two bytes a sample: 4096 bytes make 1024 stereo frames. A buffer smaller than one frame
    // gives 0 and is refused.
    format.blockFrames = int32_t(bufferBytes) / (2 * format.channels);
    if (format.blockFrames == 0) return NoMixingMemory;
    std::vector<int16_t> buffer;
    try {
        buffer.assign(size_t(format.blockFrames) * size_t(format.channels), 0);
    } catch (const std::bad_alloc&) {
        return NoMixingMemory;
    }
    // Has to be set before OpenOutput, which opens the device with it.
    kit.Format = format;
    if (!OpenOutput()) return NoSoundOutput;
    kit.Driver = driver;
    kit.DriverImage = std::move(image);
    kit.MixingBuffer = std::move(buffer);
    kit.DriverLoaded = true;
    if (!hookRegistered) {
        machine::AtProgramEnd(ShutDownAtEnd);
        hookRegistered = true;
    }
    return DriverReady;
}

// The launcher therefore passes 0 as `flag`, and LoadSongModule overwrites it without reading it.
bool HasExpandedMemory() { return false; }

void LoadSongModule(int16_t handle, int32_t position, int16_t& flag, uint8_t* header) {
    // Held through the whole load, since the song the stream mixes from is freed and replaced.
    machine::LockAudio();
    kit.SongLoaded = false;
    kit.SongPlaying = false;
    kit.Song.Rate = kit.Format.rate;
    kit.Song.Channels = kit.Format.channels;
    flag = LoadSongImage(handle, position, kit.Song, header);
    kit.SongLoaded = flag == ModuleLoaded;
    // Before BeginOutput has run there is no channel count yet, so 32 are let through; BeginOutput
    // then sets its own limit.
    if (kit.SongLoaded) LimitSongChannels(kit.Song, kit.OutputOn ? kit.MixChannels : 32);
    machine::UnlockAudio();
}

uint16_t BeginOutput(uint8_t channels, uint8_t) {
    if (!kit.DriverLoaded) return 0;
    // EndOutput closes the device but keeps the driver loaded, so output can begin again by
    // reopening it here.
    if (!machine::AudioIsOpen() && !OpenOutput()) return 0;
    machine::LockAudio();
    kit.MixChannels = channels;
    kit.OutputOn = true;
    LimitSongChannels(kit.Song, channels);
    machine::UnlockAudio();
    return channels;
}

// Does nothing unless BeginOutput has succeeded and a module is loaded. Each call starts the song
// from its beginning.
void BeginSong() {
    if (!kit.OutputOn || !kit.SongLoaded) return;
    machine::LockAudio();
    RewindSong(kit.Song);
    kit.SongPlaying = true;
    machine::UnlockAudio();
    machine::StartAudio();
}

void EndSong() {
    machine::StopAudio();
    machine::LockAudio();
    kit.SongPlaying = false;
    machine::UnlockAudio();
}

// The driver and the module stay loaded.
void EndOutput() {
    EndSong();
    machine::CloseAudio();
    kit.OutputOn = false;
}

void ReleaseSongModule() {
    // Under the lock, so the song is not freed in the middle of a mix; the cleared flags make
    // later pulls silent.
    machine::LockAudio();
    kit.SongPlaying = false;
    kit.SongLoaded = false;
    FreeSong(kit.Song);
    machine::UnlockAudio();
}

void UnloadSoundDriver() {
    if (!kit.DriverLoaded) return;
    // Closed before the mixing buffer is emptied, since MixOutput writes into it. The song is left
    // for ReleaseSongModule.
    machine::CloseAudio();
    kit.DriverLoaded = false;
    kit.OutputOn = false;
    kit.Driver = DriverInfo{};
    kit.DriverImage.clear();
    kit.MixingBuffer.clear();
}

}  // namespace kit
