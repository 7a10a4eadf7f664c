// Starting a child program as a process: the program of that name beside
// the running one, started directly (no shell), waited for, its end ignored
// unless it was killed: a program of the run that dies by a signal ends the
// whole run.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "processes.h"

extern char** environ;

namespace machine {
namespace {

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string self(path, size_t(n));
    size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// A descriptor that becomes readable when the process ends; -1 when the
// kernel has none.  Through the system call: the libc wrapper's header in
// Debian 12's ARM64 cross build declares it without C linkage.
int OpenPidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// Waits for the child while taking the run's end events meanwhile (a signal
// to this program, the display's death), so that the child hears of them.
int WaitForChild(pid_t pid) {
    int pidfd = OpenPidfd(pid);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        TakeEndEvents();
        struct pollfd ended {pidfd, POLLIN, 0};
        poll(&ended, pidfd >= 0 ? 1 : 0, 100);
    }
    if (pidfd >= 0) close(pidfd);
    return status;
}

}  // namespace

bool SpawnProgram(ProgramState& program, const std::string& name) {
    std::string path = ProgramFolder() + "/" + name;
    std::string argument = name;
    char* argv[] = {argument.data(), nullptr};
    std::fflush(nullptr);
    program.shared->starterPid = getpid();
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    int status = WaitForChild(pid);
    ForgetProgram(pid);
    if (WIFSIGNALED(status)) {
        // Its own status, whatever its orphans asked for meanwhile.
        int signal = WTERMSIG(status);
        RequestRunEnd(128 + signal, name + " was killed by " + SignalName(signal) + "; the run ends");
        EndProgram(128 + signal);
    }
    return true;
}

}  // namespace machine
