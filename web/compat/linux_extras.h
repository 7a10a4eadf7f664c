// The few Linux and glibc calls that the machine uses and Emscripten's libc
// lacks, for the web build (included into every machine source there).
#pragma once
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif
const char* sigabbrev_np(int signal);
int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
int memfd_create(const char* name, unsigned flags);
long getrandom(void* buffer, unsigned long length, unsigned flags);
int prctl(int option, ...);
long syscall(long number, ...);
int pthread_mutexattr_setrobust(pthread_mutexattr_t* attributes, int robust);
#ifdef __cplusplus
}
#endif

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1u << 0)
#endif
