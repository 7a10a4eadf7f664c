// The CRC-32 helper against zlib's crc32, the oracle: by each way it takes,
// at every length the folding treats apart (shorter than its four lanes,
// whole lanes, single 16-byte steps, odd tails), from every start within 16
// bytes, and as a running value chained across calls.  Each run sits at the
// very end of its buffer, so that a read past it is AddressSanitizer's.
#include "crc.h"
#include "noise.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

struct Way {
    const char* name;
    uint32_t (*crc)(uint32_t, const uint8_t*, size_t);
};

// The fallback is always there; the folding only where this CPU has it.
std::vector<Way> Ways() {
    std::vector<Way> ways = {{"Crc32", machine::Crc32}, {"the fallback", machine::Crc32ByZlib}};
#if defined(__x86_64__)
    if (machine::CpuFoldsCrc32()) ways.push_back({"the folding", machine::Crc32Folded});
#endif
    return ways;
}

uint32_t Zlib(uint32_t crc, const uint8_t* bytes, size_t length) { return uint32_t(crc32_z(crc, bytes, length)); }

using testsupport::Noise;

TEST(Crc32, SameAsZlibAtEveryLengthFromEveryStart) {
    const size_t lengths[] = {0,   1,   3,   15,  16,  17,  31,   48,   63,   64,   65,    79,    80,    81,
                              127, 128, 129, 143, 191, 255, 256,  1000, 4095, 4096, 4097,  64000, 64768, 65537};
    const uint32_t running[] = {0, 0xFFFFFFFFu, 0x9E3779B9u};
    for (size_t length : lengths)
        for (size_t start = 0; start < 16; ++start) {
            const std::vector<uint8_t> bytes = Noise(start + length, uint32_t(length * 16 + start));
            if (bytes.empty()) continue;  // no buffer: zlib's own rule, below
            const uint8_t* run = bytes.data() + start;
            for (const Way& way : Ways())
                for (uint32_t crc : running)
                    ASSERT_EQ(way.crc(crc, run, length), Zlib(crc, run, length))
                        << way.name << ", " << length << " bytes from " << start << ", running value " << crc;
        }
}

// Cut anywhere, the calls chained give the CRC of the whole: a cut inside
// the first lanes, on and beside 16-byte steps, near the end.
TEST(Crc32, ChainedAcrossCallsAsOneRun) {
    const std::vector<uint8_t> bytes = Noise(64768, 7);
    const uint32_t whole = Zlib(0, bytes.data(), bytes.size());
    const size_t cuts[][2] = {{0, 0},       {1, 2},       {17, 80},      {63, 64},       {64, 128},
                              {65, 4161},   {4096, 8192}, {33333, 33334}, {64000, 64767}, {64768, 64768}};
    for (const Way& way : Ways())
        for (const auto& cut : cuts) {
            uint32_t crc = way.crc(0, bytes.data(), cut[0]);
            crc = way.crc(crc, bytes.data() + cut[0], cut[1] - cut[0]);
            crc = way.crc(crc, bytes.data() + cut[1], bytes.size() - cut[1]);
            EXPECT_EQ(crc, whole) << way.name << ", cut at " << cut[0] << " and " << cut[1];
        }
}

// zlib answers 0 for no buffer at all; the helper's empty run keeps the
// running value, whatever the pointer.
TEST(Crc32, AnEmptyRunKeepsTheRunningValue) {
    for (const Way& way : Ways()) EXPECT_EQ(way.crc(0x12345678u, nullptr, 0), 0x12345678u) << way.name;
}

#if defined(__x86_64__)
// Where the CPU can fold, the helper does: the kernel's flags say so, not
// the code under test.
TEST(Crc32, FoldsWhereTheCpuHasCarrylessMultiply) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    bool pclmul = false;
    for (std::string line; std::getline(cpuinfo, line);)
        if (line.rfind("flags", 0) == 0) pclmul = line.find(" pclmulqdq") != std::string::npos;
    EXPECT_EQ(machine::CpuFoldsCrc32(), pclmul);
}
#endif

}  // namespace
