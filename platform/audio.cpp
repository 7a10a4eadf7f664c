// The sound output: the back-end's own, the SDL device on the real machine,
// the WAV file headless.
#include "audio.h"

#include "audio_backends.h"
#include "backend.h"

namespace machine {
bool OpenAudio(const AudioFormat& format, AudioSource source, void* context) {
    CloseAudio();
    if (format.rate <= 0 || (format.channels != 1 && format.channels != 2) || format.blockFrames <= 0)
        return false;
    // Before StartMachine, as on the real machine.
    const Backend* machine = ThisProgram().backend;
    const AudioBackend* backend = machine ? machine->audio : &SdlAudio;
    if (!backend->open(format, source, context)) return false;
    ThisProgram().audio = backend;
    return true;
}

bool AudioIsOpen() { return ThisProgram().audio != nullptr; }

void StartAudio() {
    if (const AudioBackend* backend = ThisProgram().audio) backend->start();
}

void StopAudio() {
    if (const AudioBackend* backend = ThisProgram().audio) backend->stop();
}

void CloseAudio() {
    const AudioBackend* backend = ThisProgram().audio;
    if (!backend) return;
    ThisProgram().audio = nullptr;
    backend->close();
}

void LockAudio() {
    if (const AudioBackend* backend = ThisProgram().audio) backend->lock();
}

void UnlockAudio() {
    if (const AudioBackend* backend = ThisProgram().audio) backend->unlock();
}

}  // namespace machine
