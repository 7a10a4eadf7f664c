// Small clips, good and broken, built with makeclip's writer; the reader's
// table of cases and the fuzzer's seeds both come from here.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "avi_writer.h"

namespace fixtures {

// Frame f's colour index at picture column x, row y counted from the top.
uint8_t PixelOf(int f, int x, int y);
// Palette entry c: blue c, green 255 - c, red c ^ 0x5A.
std::array<uint8_t, 1024> TestPalette();
// `frames` frames of PixelOf, stored bottom row first, one '00db' each.
avi::ClipLayout SmallClip(int32_t width, int32_t height, int frames);
std::string FrameBytes(int f, int32_t width, int32_t height);

std::string Le32(uint32_t value);
// The first place of `code` at or after `from`; the test fails without one.
size_t Offset(const std::string& bytes, const std::string& code, size_t from = 0);
std::string Patched(std::string bytes, size_t at, const std::string& with);

struct ReaderCase {
    std::string name;
    std::string bytes;
    const char* openMessage;   // nullptr when the header phase passes
    const char* movieMessage;  // what ends the movie phase
    std::string chunks;        // delivered before it: F frame, P palette change, A audio
    int32_t width = 0, height = 0;  // frames to compare with PixelOf; 0: none
};
std::vector<ReaderCase> ReaderCases();
inline void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

}  // namespace fixtures
