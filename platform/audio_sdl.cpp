// The sound output on the real machine: SDL's default audio device, opened in
// this program's own process.  SDL's audio thread calls the source; the stop
// lets it fade one block out before the device is paused.
#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio_backends.h"
#include "programs.h"
#include "settings_hooks.h"
#include "state.h"
#include "volume_keys.h"

namespace machine {
namespace {

enum Fade : int { Playing, FadeWanted, Faded };

struct SdlStream {
    SDL_AudioDeviceID device = 0;
    AudioFormat format;
    AudioSource source = nullptr;
    void* context = nullptr;
    std::atomic<int> fade{Playing};
    bool running = false;
} stream;

void Callback(void*, Uint8* bytes, int length) {
    auto* samples = reinterpret_cast<int16_t*>(bytes);
    int32_t frames = length / int32_t(sizeof(int16_t)) / stream.format.channels;
    if (stream.fade.load() == Faded) {
        std::memset(bytes, 0, size_t(length));
        return;
    }
    stream.source(stream.context, samples, frames);
    if (stream.fade.load() == FadeWanted) {
        ApplyFade(samples, stream.format.channels, frames, 0, AudioFadeFrames(stream.format));
        stream.fade = Faded;
    }
    ApplyVolume(samples, frames * stream.format.channels, MusicLevelNow(State()));
}

bool Open(const AudioFormat& format, AudioSource source, void* context) {
    // A program that only plays sound must still end on Ctrl-C.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    stream.format = format;
    stream.source = source;
    stream.context = context;
    stream.fade = Playing;
    stream.running = false;
    SDL_AudioSpec want{};
    want.freq = format.rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(format.channels);
    want.samples = Uint16(format.blockFrames);
    want.callback = Callback;
    // No changes allowed: SDL converts to whatever the device really takes.
    stream.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (stream.device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void Start() {
    SDL_LockAudioDevice(stream.device);
    stream.fade = Playing;
    SDL_UnlockAudioDevice(stream.device);
    SDL_PauseAudioDevice(stream.device, 0);
    stream.running = true;
}

void Stop() {
    if (!stream.running) return;
    stream.fade = FadeWanted;
    // The callback fades its next block; a device that has stalled does not
    // keep the program waiting.
    double blockSeconds = double(stream.format.blockFrames) / stream.format.rate;
    auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(3 * blockSeconds + 0.2);
    while (stream.fade.load() != Faded && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    SDL_PauseAudioDevice(stream.device, 1);
    stream.running = false;
}

void Close() {
    SDL_CloseAudioDevice(stream.device);
    stream.device = 0;
    stream.running = false;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Lock() { SDL_LockAudioDevice(stream.device); }
void Unlock() { SDL_UnlockAudioDevice(stream.device); }

}  // namespace

const AudioBackend SdlAudio{Open, Start, Stop, Close, Lock, Unlock};

}  // namespace machine
