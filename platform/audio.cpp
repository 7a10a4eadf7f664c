// The sound output: the back-end's own, the SDL device on the real machine,
// the WAV file headless.
#include "audio.h"

#include "audio_backends.h"
#include "backend.h"

namespace machine {
namespace {
const AudioBackend* current = nullptr;
}  // namespace

bool OpenAudio(const AudioFormat& format, AudioSource source, void* context) {
    CloseAudio();
    if (format.rate <= 0 || (format.channels != 1 && format.channels != 2) || format.blockFrames <= 0)
        return false;
    // Before StartMachine, as on the real machine.
    const Backend* machine = ThisProgram().backend;
    const AudioBackend* backend = machine ? machine->audio : &SdlAudio;
    if (!backend->open(format, source, context)) return false;
    current = backend;
    return true;
}

bool AudioIsOpen() { return current != nullptr; }

void StartAudio() {
    if (current) current->start();
}

void StopAudio() {
    if (current) current->stop();
}

void CloseAudio() {
    if (!current) return;
    const AudioBackend* backend = current;
    current = nullptr;
    backend->close();
}

void LockAudio() {
    if (current) current->lock();
}

void UnlockAudio() {
    if (current) current->unlock();
}

}  // namespace machine
