// Emscripten's libc lacks these; the page's file system is in memory and
// has one process, which makes each of them short.
#include "linux_extras.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

extern "C" const char* sigabbrev_np(int signal) {
    switch (signal) {
        case SIGHUP: return "HUP";
        case SIGINT: return "INT";
        case SIGKILL: return "KILL";
        case SIGTERM: return "TERM";
        case SIGCHLD: return "CHLD";
        case SIGPIPE: return "PIPE";
        default: return nullptr;
    }
}

// Nothing runs between the check and the rename: the page has one process.
extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
    if (flags & ~RENAME_NOREPLACE) {
        errno = EINVAL;
        return -1;
    }
    struct stat info {};
    if ((flags & RENAME_NOREPLACE) && fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return renameat(fromFolder, from, toFolder, to);
}

// An anonymous file: a fresh one in the in-memory /tmp, unlinked at once.
extern "C" int memfd_create(const char* name, unsigned) {
    static uint32_t serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = "/tmp/memfd-" + std::string(name ? name : "") + "-" + std::to_string(serial++);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            unlink(path.c_str());
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

extern "C" long getrandom(void* buffer, unsigned long length, unsigned) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (unsigned long done = 0; done < length;) {
        unsigned long part = length - done < 256 ? length - done : 256;
        if (getentropy(bytes + done, part) != 0) return -1;
        done += part;
    }
    return long(length);
}

// The options asked for (a signal when the parent dies, a subreaper) concern
// processes that the page does not have: there is nothing to do.
extern "C" int prctl(int, ...) { return 0; }

// With one thread a lock's owner never dies holding it.
extern "C" int pthread_mutexattr_setrobust(pthread_mutexattr_t*, int) { return 0; }

// The system calls asked for by number (a pidfd) concern other processes.
extern "C" long syscall(long, ...) {
    errno = ENOSYS;
    return -1;
}
