// A run of the programs in a process group of its own, watched from outside:
// which programs of it are alive, how it ended, and whether anything of it
// is left.  Shared by the tests of how a run ends.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "headless_run.h"
#include "virtual_display.h"

namespace testsupport {

struct RunProcess {
    pid_t pid = 0, parent = 0;
    std::string name;
};

// The live processes of process group `group` (zombies are gone already:
// they hold nothing but a number until someone reaps them).
inline std::vector<RunProcess> LiveInGroup(pid_t group) {
    std::vector<RunProcess> found;
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        // A process may end while it is read: a plain read, not a stream that throws.
        int fd = open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        ssize_t n = read(fd, buffer, sizeof buffer);
        close(fd);
        if (n <= 0) continue;
        std::string text(buffer, size_t(n));
        size_t open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        char state = 0;
        long parent = 0, processGroup = 0;
        fields >> state >> parent >> processGroup;
        if (processGroup != group || state == 'Z' || state == 'X') continue;
        found.push_back({pid_t(pid), pid_t(parent), text.substr(open + 1, close - open - 1)});
    }
    closedir(proc);
    return found;
}

// The live process named `name` in the group, 0 when there is none.
inline pid_t FindInGroup(pid_t group, const std::string& name) {
    for (const RunProcess& process : LiveInGroup(group))
        if (process.name == name) return process.pid;
    return 0;
}

// Whether process `pid` has a handler for `signal` (it has started its
// machine), from the caught-signal mask in /proc.
inline bool CatchesSignal(pid_t pid, int signal) {
    int fd = open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) return false;
    buffer[n] = 0;
    const char* line = std::strstr(buffer, "SigCgt:");
    if (!line) return false;
    unsigned long long mask = std::strtoull(line + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

struct GroupRun {
    pid_t pid = -1;  // the first program; also the group's number
    int status = -1; // as waitpid gives it
    bool ended = false;
};

// Starts `argv` (with `env` as its whole environment, in `folder`) as the
// leader of a new process group; its standard output goes to `out`, or to a
// pipe that nobody reads (closed at once) when `out` is empty.
inline GroupRun StartGroup(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& folder, const std::string& out, const std::string& err) {
    GroupRun run;
    int unread[2] = {-1, -1};
    if (out.empty() && pipe(unread) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out.empty()) {
        posix_spawn_file_actions_adddup2(&actions, unread[1], 1);
        posix_spawn_file_actions_addclose(&actions, unread[0]);
        posix_spawn_file_actions_addclose(&actions, unread[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> args = argv, entries = env;
    std::vector<char*> a, e;
    for (std::string& s : args) a.push_back(s.data());
    for (std::string& s : entries) e.push_back(s.data());
    a.push_back(nullptr);
    e.push_back(nullptr);
    if (posix_spawn(&run.pid, a[0], &actions, &attributes, a.data(), e.data()) != 0) run.pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (out.empty()) {
        close(unread[0]);
        close(unread[1]);
    }
    return run;
}

// Waits up to `seconds` for the first program to end; true when it did.
inline bool WaitForEnd(GroupRun& run, double seconds) {
    return WaitUntil([&] {
        if (!run.ended && waitpid(run.pid, &run.status, WNOHANG) == run.pid) run.ended = true;
        return run.ended;
    }, seconds);
}

// Whatever is left of a run that failed its test goes, so that one failure
// does not leave processes behind for the next test.
inline void KillGroup(GroupRun& run) {
    if (run.pid <= 0) return;
    kill(-run.pid, SIGKILL);
    if (!run.ended) waitpid(run.pid, &run.status, 0);
    run.ended = true;
}

// ---------------------------------------------------------------- a watched run of the game

// A run ends within this after whatever ends it.
constexpr double EndSeconds = 2.0;

inline std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

inline std::set<std::string> SharedMemoryOfRuns() {
    std::set<std::string> names;
    for (const std::string& name : FilesIn("/dev/shm"))
        if (name.find("skyvox") != std::string::npos) names.insert(name);
    return names;
}

struct WatchedRun {
    fs::path folder;
    GroupRun group;
    std::set<std::string> filesBefore, shmBefore;
};

// Starts the game folder's skyvox with `script` as its input, `env` on top
// of this process's environment, sound to SDL's dummy device.
inline WatchedRun StartGame(const fs::path& folder, const std::map<std::string, std::string>& env,
                            const std::string& script, bool stdoutUnread = false) {
    WatchedRun run;
    run.folder = folder;
    WriteFile(folder / "input.txt", script);
    run.filesBefore = FilesIn(folder);
    run.shmBefore = SharedMemoryOfRuns();
    std::map<std::string, std::string> settings = {{"SKYVOX_INPUT", (folder / "input.txt").string()},
                                                   {"SKYVOX_TRANSCRIPT", (folder / "transcript.txt").string()},
                                                   {"SDL_AUDIODRIVER", "dummy"}};
    for (const auto& [key, value] : env) settings[key] = value;
    run.group = StartGroup({(folder / "skyvox").string()}, RunEnvironment(settings), folder.string(),
                           stdoutUnread ? "" : (folder / "stdout.txt").string(), (folder / "stderr.txt").string());
    return run;
}

// The game's window once the intro's clip player runs in `run` (up to 30 s
// for a start on a loaded machine).
inline std::string IntroWindow(const WatchedRun& run) {
    std::string window;
    WaitUntil(
        [&] {
            window = VisibleWindow();
            return !window.empty() && FindInGroup(run.group.pid, "clipshow") != 0;
        },
        30);
    return window;
}

// The first program ends by itself within `seconds`, through the machine's
// own end (an exit, not a death by signal), with `status` and `lines` lines
// on standard error, holding `says`; then within EndSeconds nothing of the
// run is left: no process of its group, no file but its outputs and `made`.
inline void ExpectCleanEnd(WatchedRun& run, double seconds, int status, int lines, const std::string& says,
                           std::set<std::string> made = {}) {
    bool ended = WaitForEnd(run.group, seconds);
    bool empty = ended && WaitUntil([&] { return LiveInGroup(run.group.pid).empty(); }, EndSeconds);
    std::vector<RunProcess> left = LiveInGroup(run.group.pid);
    KillGroup(run.group);
    std::string err = ReadFile(run.folder / "stderr.txt");
    ASSERT_TRUE(ended) << "the run goes on; stderr: " << err;
    EXPECT_TRUE(WIFEXITED(run.group.status)) << "died by signal " << WTERMSIG(run.group.status);
    if (WIFEXITED(run.group.status)) {
        EXPECT_EQ(WEXITSTATUS(run.group.status), status) << err;
    }
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), lines) << err;
    EXPECT_NE(err.find(says), std::string::npos) << err;
    EXPECT_TRUE(empty) << left.size() << " processes of the run are left"
                       << (left.empty() ? "" : ", the first " + left[0].name);
    for (const char* output : {"stdout.txt", "stderr.txt", "transcript.txt"}) made.insert(output);
    std::set<std::string> files = FilesIn(run.folder), unexpected;
    for (const std::string& name : files)
        if (!run.filesBefore.count(name) && !made.count(name)) unexpected.insert(name);
    EXPECT_TRUE(unexpected.empty()) << "left behind: " << *unexpected.begin();
    EXPECT_EQ(SharedMemoryOfRuns(), run.shmBefore);
}

}  // namespace testsupport
