// The clip reader: a fixed-offset main header, then four-character codes
// found by scanning in steps of 4 bytes, not by walking the chunk tree.
// Files a full parser would take may fail here; that is the product's
// behaviour and the messages below are part of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "files.h"

namespace video {

inline constexpr const char* FileIsEmpty = " FILE IS EMPTY";
inline constexpr const char* UnableToUse = " UNABLE TO USE AVI FILE";
inline constexpr const char* TooManyStreams = " AVI HAS MORE 2 STREAMS WHICH ARENT VIDEO STREAMS";
inline constexpr const char* OnlyEightBit = " PROGRAM CAN ONLY RUN 8-BIT AVIs";
inline constexpr const char* OnlyUncompressed = " PROGRAM CAN ONLY PLAY UNCOMPRESSED AVIs";
inline constexpr const char* CompressedFrame = " ONLY UNCOMPRESSED AVI SEQUENCIES CAN BE SHOWN";
inline constexpr const char* SomethingWrong = " SOMETHING IS WRONG";
// A read error is not the end of the file: the clip cannot be read.
inline constexpr const char* ReadFailure = " UNABLE TO READ AVI FILE";

// A frame is shown stretched 3 x 2 with its top-left corner at (0, 28), so
// only rows 0..85 and bytes 0..106 can reach the 320 x 200 screen.
inline constexpr int VisibleRows = 86;
inline constexpr int VisibleBytes = 107;
inline constexpr int FrameTop = 28;

struct AviClip {
    machine::DosFile file;
    int64_t Length = 0;
    // 64-bit so that a chunk size near 4 GiB moves on instead of wrapping
    // back to the same header.
    int64_t Position = 0;
    int32_t TotalFrames = 0;
    int32_t FrameWidth = 0;
    int32_t FrameHeight = 0;
    int64_t RowStride = 0;  // from the 32-bit width, so no 16-bit wrap
    std::array<uint8_t, 1024> ClipPalette{};  // blue, green, red, reserved
    int16_t NonVideoStreams = 0;
    const char* Message = nullptr;  // the failure's text, when one happened
    bool ReadError = false;  // a read failed: what followed read as zeros
};

// The part of a frame that can reach the screen: Pixels[r * VisibleBytes + x]
// for picture row r < Rows and byte x < Width.
struct ClipFrame {
    std::array<uint8_t, VisibleRows * VisibleBytes> Pixels{};
    int32_t Rows = 0;
    int32_t Width = 0;
};

enum class Chunk { Frame, PaletteChange, Audio, Failed };

// Header phase.  On failure clip.Message holds the text (the empty file is
// closed already).
bool OpenClip(AviClip& clip, const std::string& name);
// Movie phase: positions the clip at its first movie chunk and sets RowStride.
bool FindMovieList(AviClip& clip);
// One movie chunk; a frame fills `frame`.
Chunk ReadChunk(AviClip& clip, ClipFrame& frame);
void CloseClip(AviClip& clip);

// Draws a frame into a 320 x 200 screen: row r at y = 2r + 28, byte x as
// pixels 3x .. 3x + 2, clipped; the lines between stay untouched.
void DrawFrame(const ClipFrame& frame, uint8_t* screen);

}  // namespace video
