// This program's sound output: one stream of 16-bit signed samples that
// pulls fixed blocks from a source while it runs.
//
// On the real machine the stream is SDL's default audio device, opened by the
// program itself (no window needed), so the music plays on while a child
// program owns the screen.  Headless, SKYVOX_AUDIO=FILE.wav receives the
// output as a RIFF WAVE file that follows virtual time; without it the sound
// goes nowhere and the source is never called.
#pragma once

#include <cstdint>

namespace machine {

// Fills `frames` frames of interleaved samples (`channels` a frame).  Runs on
// the stream's own thread, never at the same time as another source call or
// a LockAudio section.
using AudioSource = void (*)(void* context, int16_t* samples, int32_t frames);

struct AudioFormat {
    int32_t rate = 44100;      // frames a second
    int32_t channels = 2;      // 1 or 2
    int32_t blockFrames = 1024;
};

// The stop fades the output out over this many frames.
inline int32_t AudioFadeFrames(const AudioFormat& format) {
    return format.blockFrames < 256 ? format.blockFrames : 256;
}

// Opens the output, stopped.  False when there is no sound output to be had
// (no device, or a SKYVOX_AUDIO file that cannot be written).
bool OpenAudio(const AudioFormat& format, AudioSource source, void* context);
bool AudioIsOpen();

// Starts pulling blocks from the source.  Headless, the file then gets
// round(rate x elapsed virtual time) frames by the stop.
void StartAudio();
// Fades to silence within one block and stops; on return the source is not
// called any more.
void StopAudio();
// Closes the output at once (a running stream is stopped first: headless at
// the current virtual time, with its fade).  Does nothing when closed.
void CloseAudio();

// Holds the stream off the source, e.g. while the source's data is changed.
void LockAudio();
void UnlockAudio();

}  // namespace machine
