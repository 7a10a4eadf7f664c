// Integers in byte buffers, a byte at a time so that the host's own order
// never matters: little-endian for the DOS formats (AVI, WAV, the module,
// the driver files and the console font), big-endian for PNG.  Bytes are
// any one-byte type (uint8_t, char), so the same calls read a file image
// and a std::string.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

template <typename Byte>
constexpr uint64_t ReadLittle(const Byte* at, int bytes) {
    static_assert(sizeof(Byte) == 1);
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | uint8_t(at[i]);
    return v;
}
template <typename Byte>
constexpr uint64_t ReadBig(const Byte* at, int bytes) {
    static_assert(sizeof(Byte) == 1);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | uint8_t(at[i]);
    return v;
}

template <typename Byte>
constexpr uint16_t ReadLe16(const Byte* at) { return uint16_t(ReadLittle(at, 2)); }
template <typename Byte>
constexpr uint32_t ReadLe32(const Byte* at) { return uint32_t(ReadLittle(at, 4)); }
template <typename Byte>
constexpr uint64_t ReadLe64(const Byte* at) { return ReadLittle(at, 8); }
template <typename Byte>
constexpr uint32_t ReadBe32(const Byte* at) { return uint32_t(ReadBig(at, 4)); }

template <typename Byte>
constexpr void WriteLittle(Byte* at, uint64_t v, int bytes) {
    static_assert(sizeof(Byte) == 1);
    for (int i = 0; i < bytes; ++i) at[i] = Byte(uint8_t(v >> (8 * i)));
}
template <typename Byte>
constexpr void WriteLe16(Byte* at, uint16_t v) { WriteLittle(at, v, 2); }
template <typename Byte>
constexpr void WriteLe32(Byte* at, uint32_t v) { WriteLittle(at, v, 4); }
template <typename Byte>
constexpr void WriteLe64(Byte* at, uint64_t v) { WriteLittle(at, v, 8); }

// Appends to a growing buffer (std::string, std::vector<uint8_t>).
template <typename Bytes>
void AppendLittle(Bytes& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(typename Bytes::value_type(uint8_t(v >> (8 * i))));
}
template <typename Bytes>
void AppendLe16(Bytes& out, uint16_t v) { AppendLittle(out, v, 2); }
template <typename Bytes>
void AppendLe32(Bytes& out, uint32_t v) { AppendLittle(out, v, 4); }
template <typename Bytes>
void AppendLe64(Bytes& out, uint64_t v) { AppendLittle(out, v, 8); }
template <typename Bytes>
void AppendBe32(Bytes& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(typename Bytes::value_type(uint8_t(v >> (8 * i))));
}

}  // namespace machine
