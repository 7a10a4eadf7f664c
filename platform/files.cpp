// Files as the programs use them: read and write, a missing file created
// empty, with fall-backs so that a read-only install still runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine.h"

namespace machine {

namespace {
bool IsRegular(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}
}  // namespace

DosFile OpenFile(const std::string& name) {
    DosFile file;
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        file.fd = fd;
        file.writable = true;
        return file;
    }
    fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && !IsRegular(fd)) {
        close(fd);
        fd = -1;
    }
    file.fd = fd;  // -1: the file reads as empty
    return file;
}

int64_t FileLength(const DosFile& file) {
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0) return 0;
    return int64_t(info.st_size);
}

bool ReadAt(const DosFile& file, int64_t position, void* buffer, size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memset(bytes, 0, count);
    if (file.fd < 0 || position < 0) return true;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(file.fd, bytes + done, count - done, off_t(position + int64_t(done)));
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void CloseFile(DosFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.writable = false;
}

}  // namespace machine
