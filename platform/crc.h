// The CRC-32 of zlib and PNG (the reflected polynomial 0xEDB88320), in
// zlib's running form: Crc32(Crc32(0, a, n), b, m) is the CRC of a followed
// by b, and each value is the one zlib's crc32 gives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace machine {

// By carry-less multiplication where the CPU has it (x86-64 with PCLMULQDQ),
// by zlib elsewhere.  An empty run leaves `crc` as it is.
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t length);

// The two ways Crc32 takes, for the tests and benchmarks: zlib's, and the
// folding one, which exists on x86-64 only and may be called only where
// CpuFoldsCrc32() holds.
uint32_t Crc32ByZlib(uint32_t crc, const uint8_t* bytes, size_t length);
bool CpuFoldsCrc32();
#if defined(__x86_64__)
uint32_t Crc32Folded(uint32_t crc, const uint8_t* bytes, size_t length);
#endif

}  // namespace machine
