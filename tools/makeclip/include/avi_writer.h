// Writes RIFF AVI files laid out the way clipshow's reader scans them: the
// main header at 24, the stream lists from 88, every chunk on a 4-byte step
// when the sizes are multiples of 4.  The tests build their broken clips
// with it too, so it writes what it is given, odd sizes included.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace avi {

struct MovieChunk {
    std::string id;     // four characters
    uint32_t size = 0;  // the size field as written
    std::string data;   // written as it is, after the header
};

// A chunk whose size field is its data's length, padded to even as RIFF
// wants it.
MovieChunk Chunk(const std::string& id, const std::string& data);

struct ClipLayout {
    int32_t width = 0;
    int32_t height = 0;  // positive: rows bottom-up
    int32_t totalFrames = 0;
    uint32_t framesPerSecond = 10;
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    // Stream lists of these types (e.g. "auds") ahead of the video stream.
    std::vector<std::string> streamsAhead;
    std::array<uint8_t, 1024> palette{};  // blue, green, red, reserved
    std::vector<MovieChunk> chunks;
    bool index = true;  // an 'idx1' after the movie list
};

int64_t RowStride(int32_t width);
std::string BuildClip(const ClipLayout& layout);

}  // namespace avi
