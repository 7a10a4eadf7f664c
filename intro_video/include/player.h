// The intro's video program: the calibrated delay, the clock waits, the
// pass loop of cards and clip, the frame loop and the video fades.
#pragma once

#include <cstdint>
#include <string>

#include "avi_reader.h"

namespace video {

inline constexpr const char* ClipName = "Test.avi";
inline constexpr const char* RunGetSpeedFirst = " First run the GetSpeed sub";
inline constexpr const char* NeedsPositive = " The sub needs a number greater than 0";

// What carries over from pass to pass; only the reader's state and the
// colours start afresh.
struct PlayerState {
    int32_t SpeedCount = 0;  // calibration turns a second, less 7 %
    std::string StopKey;     // the key that stopped the intro; never cleared
    float FrameDue = 0;      // no frame may begin before this reading
    float paceReading = 0;   // the frame pacing's last clock reading
    float waitReading = 0;   // WaitSeconds' last clock reading
};

// A clock reading plus a step, as every wait's target is kept: single
// precision.
float DueTime(float reading, float step);

void GetSpeed(PlayerState& state);
void DelayMs(PlayerState& state, int16_t milliseconds);
void WaitSeconds(PlayerState& state, float step);

// All 256 colours of the clip, each component a quarter of the file's byte,
// less `level`, not below 0.
void SetVideoPalette(const AviClip& clip, int level);
void FadeInVideo(PlayerState& state, const AviClip& clip);
void FadeOutVideo(PlayerState& state, const AviClip& clip);

enum class Turn { Next, Stop, Failed };
// One turn of the frame loop; audio takes one off `counter`.
Turn FrameTurn(PlayerState& state, AviClip& clip, ClipFrame& frame, int32_t& counter);

// The frame loop over the clip's movie chunks, TotalFrames taken as 16 bits
// for its bound; false when the reader failed (its message not shown yet).
bool PlayFrames(PlayerState& state, AviClip& clip);

// The clip's name as the program takes it: empty (nothing to play) when it
// is blank, ".avi" added when it has no extension.
std::string ClipFileName(const std::string& name);

enum class Ending { Stopped, Failed };
// Passes of cards and clip until a key (Stopped) or a reader's message
// (Failed, the message shown).
Ending PlayAvi(PlayerState& state, const std::string& name);

}  // namespace video
