// Screen captures as 8-bit indexed PNG files whose palette holds all 256
// colour registers, so a capture keeps the exact pixels and registers.
// Written with stored (uncompressed) deflate blocks: no library needed.
#include <string>
#include <vector>

#include "byte_order.h"
#include "safe_write.h"
#include "state.h"

namespace machine {
namespace {

// Entry 1 is nonzero once the table is built, so it doubles as the "built" mark; entry 0 is 0
// either way. Inverting on entry and exit lets an earlier result be passed as `crc` to continue
// over more data.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The length counts the body alone, while the CRC covers the type as well: an empty IEND has
// length 0 and a CRC over its four letters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
    machine::AppendBe32(out, uint32_t(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    machine::AppendBe32(out, Crc32(out.data() + start, out.size() - start));
}

std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        // Adler-32 of the uncompressed bytes, kept below 65521 at each step so the sums cannot
        // overflow.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    size_t pos = 0;
    // A stored block holds at most 65535 bytes and the last one is flagged 1. A 640 x 200 picture
    // is 641 * 200 = 128200 bytes, so blocks of 65535 and 62665. Testing at the end gives empty
    // input its one final block.
    do {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        out.push_back(pos + n == raw.size() ? 1 : 0);
        machine::AppendLe16(out, uint16_t(n));
        machine::AppendLe16(out, uint16_t(~n));
        out.insert(out.end(), raw.begin() + long(pos), raw.begin() + long(pos + n));
        pos += n;
    } while (pos < raw.size());
    // The checksum is big-endian, unlike the block lengths above.
    machine::AppendBe32(out, (b << 16) | a);
    return out;
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* pixels, int width, int height, const uint8_t registers[768]) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    machine::AppendBe32(header, uint32_t(width));
    machine::AppendBe32(header, uint32_t(height));
    // Eight bits a pixel, colour type 3 (palette), then the standard compression and filter
    // methods and no interlacing.
    header.insert(header.end(), {8, 3, 0, 0, 0});
    Chunk(png, "IHDR", header);
    std::vector<uint8_t> palette(768);
    // Level 32 becomes 130, and 130 >> 2 gives 32 back.
    for (int i = 0; i < 768; ++i) palette[size_t(i)] = ColourLevel8(registers[i]);
    Chunk(png, "PLTE", palette);
    std::vector<uint8_t> raw;
    raw.reserve(size_t(width + 1) * size_t(height));
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type, 0 for unfiltered, hence width + 1 above.
        raw.push_back(0);
        raw.insert(raw.end(), pixels + y * width, pixels + (y + 1) * width);
    }
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", {});
    return png;
}

bool WritePng(const char* path, const uint8_t* pixels, int width, int height, const uint8_t registers[768]) {
    std::vector<uint8_t> png = EncodePng(pixels, width, height, registers);
    return WriteFileSafely(path, png.data(), png.size());
}

}  // namespace machine
