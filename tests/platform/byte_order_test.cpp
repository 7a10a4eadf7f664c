// The byte-order helper against hand-written byte strings, through both byte
// types the readers use: bytes of 0x80 and above in a char must not carry
// their sign into the value.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_order.h"

namespace {

// Each row reads the same bytes in four ways; the 16-bit and 32-bit values cover only the first
// two or four of them.
struct Case {
    std::vector<uint8_t> bytes;  // eight bytes as stored
    uint16_t le16;
    uint32_t le32;
    uint64_t le64;
    uint32_t be32;
};

// Bytes 01 02 03 04 are 0x04030201 low byte first and 0x01020304 high byte first. The rows with
// 0x80 and 0xFF catch a sign carried along: a signed char 0x80 widened as it is would turn 0x0080
// into 0xFF80.
const Case Cases[] = {
    {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
    {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0201, 0x04030201, 0x0807060504030201, 0x01020304},
    {{0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8}, 0xFEFF, 0xFCFDFEFF, 0xF8F9FAFBFCFDFEFF, 0xFFFEFDFC},
    {{0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}, 0x0080, 0x80000080, 0x8000000080000080, 0x80000080},
    {{0x00, 0x80, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x00}, 0x8000, 0x007F8000, 0x00000000007F8000, 0x00807F00},
};

TEST(ByteOrder, ReadsAsStored) {
    for (const Case& c : Cases) {
        // Built from a range, so zero bytes are kept; a C string would end at the first one.
        const std::string chars(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(machine::ReadLe16(c.bytes.data()), c.le16);
        EXPECT_EQ(machine::ReadLe32(c.bytes.data()), c.le32);
        EXPECT_EQ(machine::ReadLe64(c.bytes.data()), c.le64);
        EXPECT_EQ(machine::ReadBe32(c.bytes.data()), c.be32);
        EXPECT_EQ(machine::ReadLe16(chars.data()), c.le16) << "through char";
        EXPECT_EQ(machine::ReadLe32(chars.data()), c.le32) << "through char";
        EXPECT_EQ(machine::ReadLe64(chars.data()), c.le64) << "through char";
        EXPECT_EQ(machine::ReadBe32(chars.data()), c.be32) << "through char";
    }
}

TEST(ByteOrder, WritesAndAppendsWhatIsRead) {
    for (const Case& c : Cases) {
        // The 0xAA filling makes a byte left unwritten visible, in the row of zeros too.
        std::vector<uint8_t> written(8, 0xAA);
        machine::WriteLe64(written.data(), c.le64);
        EXPECT_EQ(written, c.bytes);
        // Four bytes and then two are cleared, so just the top two survive: 0x0807060504030201
        // becomes 0x0807000000000000. A write wider than its name would clear those as well.
        machine::WriteLe32(written.data(), 0);
        machine::WriteLe16(written.data() + 4, 0);
        EXPECT_EQ(machine::ReadLe64(written.data()), c.le64 & 0xFFFF000000000000u) << "only the bytes named";

        // The four calls must add 2 + 4 + 8 + 4 = 18 bytes at the end, none over what is there.
        // The big-endian value comes back as the first four bytes in stored order, because that is
        // how it was read.
        std::string appended;
        machine::AppendLe16(appended, c.le16);
        machine::AppendLe32(appended, c.le32);
        machine::AppendLe64(appended, c.le64);
        machine::AppendBe32(appended, c.be32);
        const std::string first2(c.bytes.begin(), c.bytes.begin() + 2), first4(c.bytes.begin(), c.bytes.begin() + 4);
        EXPECT_EQ(appended, first2 + first4 + std::string(c.bytes.begin(), c.bytes.end()) + first4);
    }
}

}  // namespace
