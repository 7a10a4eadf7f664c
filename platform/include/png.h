// A picture of palette indices as a PNG file: 8-bit indexed colour with the
// 256 colour registers as its palette (6-bit levels widened to 8 bits).
#pragma once

#include <cstdint>
#include <vector>

namespace machine {

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, const uint8_t registers[768]);
// Written through a new temporary file and a rename (see safe_write.h);
// false with errno set when the file could not be written.
bool WritePng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t registers[768]);

}  // namespace machine
