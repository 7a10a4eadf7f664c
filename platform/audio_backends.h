// The two sound outputs behind audio.h; each machine back-end (backend.h)
// names its own, and audio.cpp opens that one.
#pragma once

#include <cstdint>

#include "audio.h"

namespace machine {

struct AudioBackend {
    bool (*open)(const AudioFormat& format, AudioSource source, void* context);
    void (*start)();
    void (*stop)();
    void (*close)();
    void (*lock)();
    void (*unlock)();
};

extern const AudioBackend SdlAudio;
extern const AudioBackend WavAudio;

// Scales `count` frames that stand at positions `first`.. of a linear fade of
// `fade` frames down to silence; frames past the fade become silent.
inline void ApplyFade(int16_t* samples, int32_t channels, int32_t count, int32_t first, int32_t fade) {
    for (int32_t i = 0; i < count; ++i) {
        int32_t position = first + i;
        int32_t gain = position < fade ? fade - 1 - position : 0;
        for (int32_t c = 0; c < channels; ++c) {
            int16_t& s = samples[i * channels + c];
            s = int16_t(int32_t(s) * gain / fade);
        }
    }
}

}  // namespace machine
