#include "safe_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace machine {
namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new empty file in `folder` under a random name, made with O_EXCL and
// O_NOFOLLOW: whatever already has a name there, symlink or file, stays
// untouched.
int CreateTemporary(const std::string& folder, std::string& name) {
    static uint64_t counter = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
            random = (uint64_t(getpid()) << 32) ^ ++counter;
        char leaf[40];
        std::snprintf(leaf, sizeof leaf, "/.skyvox-%016" PRIx64 ".part", random);
        name = folder + leaf;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// The bytes in a new temporary file in `folder`, closed; false with errno
// set and nothing left behind on failure.
bool WriteTemporary(const std::string& folder, const void* data, size_t size, std::string& temporary) {
    int fd = CreateTemporary(folder, temporary);
    if (fd < 0) return false;
    bool ok = WriteAllBytes(fd, data, size);
    int error = errno;
    // A full disk can show only at the close.
    if (close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

// Gives `from` the name `to` unless `to` exists (EEXIST).
bool PlaceWithoutReplacing(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // File systems without the flag: a hard link fails just the same on a
    // name that is taken.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

void RemoveKeepingErrno(const std::string& path) {
    int error = errno;
    unlink(path.c_str());
    errno = error;
}

}  // namespace

bool WriteAllBytes(int fd, const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool WriteFileSafely(const std::string& path, const void* data, size_t size) {
    std::string temporary;
    if (!WriteTemporary(FolderOf(path), data, size, temporary)) return false;
    if (rename(temporary.c_str(), path.c_str()) == 0) return true;
    RemoveKeepingErrno(temporary);
    return false;
}

int WriteUnderFreeName(const std::function<std::string(int)>& nameOf, int count, const void* data, size_t size) {
    std::string temporary;
    if (count <= 0 || !WriteTemporary(FolderOf(nameOf(0)), data, size, temporary)) return -1;
    for (int i = 0; i < count; ++i) {
        if (PlaceWithoutReplacing(temporary, nameOf(i))) return i;
        if (errno != EEXIST) break;
    }
    RemoveKeepingErrno(temporary);
    return -1;
}

bool FolderTakesFiles(const std::string& folder) {
    std::string temporary;
    int fd = CreateTemporary(folder, temporary);
    if (fd < 0) return false;
    close(fd);
    unlink(temporary.c_str());
    return true;
}

}  // namespace machine
