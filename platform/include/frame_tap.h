// The frames of a headless run, for a video: with SKYVOX_FRAMES=FD (an open
// descriptor) and SKYVOX_FRAME_RATE=N (frames a second, 60 by default), each
// time the run's clock passes the times of frames first..last (frame k at
// k / N seconds), the screen as it stood then goes to FD as one message:
//   header  4 bytes "SKVF", then little-endian: mode (4), first (8),
//           last (8), bytes of video memory (4): 0 in text mode,
//           64,000 or 128,000
//   the 768 colour registers, then the video memory
// When the sound starts (headless, the first sample of SKYVOX_AUDIO's file),
// a message of 12 bytes: "SKVA", the run's clock in microseconds (8).
// Every program of the run writes to the one descriptor in turn.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

constexpr size_t FrameHeaderBytes = 28;
constexpr int32_t DefaultFrameRate = 60;

struct FrameMessage {
    int32_t mode = 0;
    int64_t first = 0, last = 0;
    uint32_t videoBytes = 0;
};

// Reads the settings (once a program).
void StartFrameTap();
// The run's clock moves from `fromMicros` to `toMicros`; the screen is as
// it stands.  A reader that went away ends the tap, never the run.
void TapFrames(int64_t fromMicros, int64_t toMicros);

// The sound starts at `micros` of the run's clock.
void TapSoundStart(int64_t micros);

// The header's fields; false when `bytes` are not a frame header.
bool ReadFrameHeader(const uint8_t* bytes, FrameMessage& message);

}  // namespace machine
