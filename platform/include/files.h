// Files as the programs use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

// A file opened for reading and writing, a missing file created empty.  When
// the file or its folder cannot be written the open falls back to reading;
// when even that fails the file reads as empty.
struct DosFile {
    int fd = -1;
    bool writable = false;
};
DosFile OpenFile(const std::string& name);
int64_t FileLength(const DosFile& file);
// Reads `count` bytes at `position`; bytes past the end read as 0.  Returns
// false only on a read error (the buffer is then zero-filled from there).
bool ReadAt(const DosFile& file, int64_t position, void* buffer, size_t count);
void CloseFile(DosFile& file);

}  // namespace machine
