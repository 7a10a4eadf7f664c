// Files as the programs use them: read and write, a missing file created
// empty, with fall-backs so that a read-only install still runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files.h"

namespace machine {

int64_t readFailsFrom = -1;

namespace {

// Opens without waiting (a FIFO with no writer, a device) and without
// making the open the controlling terminal.
int OpenExisting(const std::string& name, int access) {
    return open(name.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Only regular files are read: a FIFO, a device or a folder is let go at
// once.  The rest is read with ordinary blocking reads.
int KeepIfRegular(int fd) {
    struct stat info {};
    if (fd < 0) return -1;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

DosFile OpenFile(const std::string& name) {
    DosFile file;
    int fd = OpenExisting(name, O_RDWR);
    // A missing file is made new in the folder itself: O_EXCL refuses to
    // follow a symlink of that name, dangling or not.
    if (fd < 0 && errno == ENOENT)
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
    file.writable = fd >= 0;
    if (fd < 0) fd = OpenExisting(name, O_RDONLY);
    file.fd = KeepIfRegular(fd);  // -1: the file reads as empty
    if (file.fd < 0) file.writable = false;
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
    // The test hook: the bytes before the failing offset read, then EIO.
    bool fails = readFailsFrom >= 0 && position + int64_t(count) > readFailsFrom;
    if (fails) count = position < readFailsFrom ? size_t(readFailsFrom - position) : 0;
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(file.fd, bytes + done, count - done, off_t(position + int64_t(done)));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    if (fails) errno = EIO;
    return !fails;
}

void CloseFile(DosFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    file.writable = false;
}

}  // namespace machine
