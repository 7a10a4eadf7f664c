// Files as the programs open them: created when missing, read-only when they
// cannot be written, empty when they cannot be read at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files.h"
#include "headless_run.h"

using namespace machine;
namespace fs = std::filesystem;

namespace {

// The name is looked up on disk only after CloseFile, so what is checked is what a program leaves
// behind.
TEST(Files, MissingFileIsCreatedEmpty) {
    fs::path folder = testsupport::FreshFolder("files-missing");
    fs::path name = folder / "MSE.CFG";
    DosFile file = OpenFile(name.string());
    EXPECT_TRUE(file.writable);
    EXPECT_EQ(FileLength(file), 0);
    CloseFile(file);
    EXPECT_TRUE(fs::exists(name));
}

TEST(Files, ReadsPastTheEndGiveZeros) {
    fs::path folder = testsupport::FreshFolder("files-read");
    testsupport::WriteFile(folder / "a.bin", "\x05\x06\x07");
    DosFile file = OpenFile((folder / "a.bin").string());
    uint8_t bytes[6] = {1, 1, 1, 1, 1, 1};
    // Reading six bytes from offset 1 of a three-byte file gives 6 and 7, then four zeros. The
    // buffer starts as ones, so each zero must have been written by ReadAt.
    EXPECT_TRUE(ReadAt(file, 1, bytes, sizeof bytes));
    EXPECT_EQ(std::vector<int>(bytes, bytes + 6), std::vector<int>({6, 7, 0, 0, 0, 0}));
    // The offset does not fit in 32 bits, and the read must still succeed with zeros and leave the
    // length at 3.
    EXPECT_TRUE(ReadAt(file, 1'000'000'000'000LL, bytes, 2));
    EXPECT_EQ(bytes[0] + bytes[1], 0);
    EXPECT_EQ(FileLength(file), 3);
    CloseFile(file);
    EXPECT_EQ(testsupport::ReadFile(folder / "a.bin"), "\x05\x06\x07") << "opening never changes a file";
}

TEST(Files, AFileThatCannotBeWrittenIsReadOnly) {
    // A running program cannot be opened for writing, whoever asks.
    fs::path self = fs::read_symlink("/proc/self/exe");
    // Permission bits would not stop root, but a running executable refuses writers even then, so
    // the read-only fallback is reached under either user.
    DosFile file = OpenFile(self.string());
    EXPECT_FALSE(file.writable);
    EXPECT_GT(FileLength(file), 4);
    char magic[4];
    ReadAt(file, 0, magic, 4);
    // The first byte of an ELF file is 0x7F, so the comparison starts at the second.
    EXPECT_EQ(std::string(magic + 1, 3), "ELF");
    CloseFile(file);
}

TEST(Files, WhatCannotBeOpenedReadsAsEmpty) {
    fs::path folder = testsupport::FreshFolder("files-empty");
    fs::create_directory(folder / "Test.avi");
    // A folder exists but has no bytes to read, while the /proc name neither exists nor can be
    // created. Both must behave like an empty file.
    for (const std::string& name : {(folder / "Test.avi").string(), std::string("/proc/no-such-file")}) {
        DosFile file = OpenFile(name);
        EXPECT_EQ(FileLength(file), 0) << name;
        uint8_t byte = 9;
        EXPECT_TRUE(ReadAt(file, 0, &byte, 1));
        EXPECT_EQ(byte, 0);
        CloseFile(file);
    }
}

}  // namespace
