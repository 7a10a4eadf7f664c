// Running "name.exe": the program of that name beside the running one,
// started directly (no shell), waited for, its end ignored.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "state.h"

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

// Only a plain name ending ".exe" names a program; anything else, as on DOS,
// is not a command we know.
bool ProgramName(std::string_view commandLine, std::string& name) {
    if (commandLine.size() <= 4 || commandLine.substr(commandLine.size() - 4) != ".exe") return false;
    name = std::string(commandLine.substr(0, commandLine.size() - 4));
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

}  // namespace

void RunProgram(std::string_view commandLine) {
    CheckRunEnd();
    std::string name;
    pid_t pid = -1;
    if (ProgramName(commandLine, name)) {
        std::string path = ProgramFolder() + "/" + name;
        char* argv[] = {name.data(), nullptr};
        std::fflush(nullptr);
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) pid = -1;
    }
    if (pid < 0) {
        Print("Bad command or file name", true);
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child that was killed could not take itself off the list.
    for (auto& slot : State().programs) {
        pid_t child = pid;
        slot.compare_exchange_strong(child, 0);
    }
    CheckRunEnd();
}

}  // namespace machine
