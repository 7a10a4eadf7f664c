// The page runs one process: there is no other process to wait on, so no
// pidfd is ever had and callers take their fallback.
#pragma once
#include <errno.h>
#include <sys/types.h>

static inline int pidfd_open(pid_t, unsigned) {
    errno = ENOSYS;
    return -1;
}
