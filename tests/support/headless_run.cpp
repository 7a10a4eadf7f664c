/*
 * Runs a built program as a child process in a scratch folder and gathers what it leaves there.
 * FreshFolder or InstalledGameFolder makes the folder; RunHeadless builds the environment and
 * arguments, spawns the program, waits for it and reads its files back as strings; ReadCapture
 * turns a PNG from such a run into pixels and palette values. Apart from the exit status, results
 * come back through files in the run's folder, so a second run there replaces the output and
 * transcript of the first.
 */
#include "headless_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "byte_order.h"

extern char** environ;

namespace testsupport {

fs::path BinFolder() { return SKYVOX_BIN; }
fs::path SourceFolder() { return SKYVOX_SOURCE; }

namespace {
// The test program's scratch folders go when it ends, unless
// SKYVOX_KEEP_TEST_FILES asks to keep them for a look.  A death test's
// child ends too, and must leave them to its parent.
struct ScratchFolder {
    // A forked child inherits this value from its parent, so the comparison with getpid() fails
    // there and the child deletes nothing.
    pid_t owner = getpid();
    fs::path path = fs::temp_directory_path() / ("skyvox-test-" + std::to_string(owner));
    ~ScratchFolder() {
        std::error_code ignored;
        if (getpid() == owner && !std::getenv("SKYVOX_KEEP_TEST_FILES")) fs::remove_all(path, ignored);
    }
};
}  // namespace

fs::path FreshFolder(const std::string& name) {
    static ScratchFolder scratch;
    const fs::path& base = scratch.path;
    fs::path folder = base / name;
    // A name used again loses its earlier contents, so runs that must coexist need different
    // names.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

void CopyPrograms(const fs::path& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        fs::copy_file(BinFolder() / name, folder / name, fs::copy_options::overwrite_existing);
}

fs::path InstalledGameFolder(const std::string& name) {
    fs::path folder = FreshFolder(name);
    std::string command = "cmake --install \"" + BinFolder().parent_path().string() + "\" --component gamefolder --prefix \"" +
                          folder.string() + "\" >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return folder;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moving on by one character makes "aa" count twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

RunResult RunHeadless(const fs::path& folder, const std::string& program, const RunOptions& options) {
    RunResult result;
    result.folder = folder;
    fs::path transcript = folder / "transcript.txt";
    // Without this, a program that writes no transcript would seem to have produced the previous
    // run's.
    fs::remove(transcript);
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        size_t eq = entry.find('=');
        // SKYVOX_ settings of the calling process are dropped, so that a run takes them from
        // `options` alone; the rest of the environment passes through.
        if (eq == std::string::npos || entry.rfind("SKYVOX_", 0) == 0) continue;
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env["SKYVOX_VIDEO"] = "headless";
    env["SKYVOX_TRANSCRIPT"] = transcript.string();
    if (!options.script.empty()) {
        WriteFile(folder / "input.txt", options.script);
        env["SKYVOX_INPUT"] = (folder / "input.txt").string();
    }
    if (!options.clock.empty()) env["SKYVOX_CLOCK"] = options.clock;
    if (options.capture) {
        fs::create_directories(folder / "snaps");
        env["SKYVOX_CAPTURE"] = (folder / "snaps").string();
    }
    // Applied last, so a test can override or remove the settings made above.
    for (const auto& [key, value] : options.env) {
        if (value.empty()) env.erase(key);
        else env[key] = value;
    }
    std::vector<std::string> entries;
    for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
    // The pointers go into the strings' own buffers, so `entries` must be full before the first is
    // taken and stay unchanged until the spawn.
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);

    fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child is in `folder` before the program is executed, so a relative `folder` would have
    // its paths looked up from inside itself.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::string path = (folder / program).string();
    std::vector<std::string> args = options.args;
    std::vector<char*> argv = {path.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // The status stays -1 when the program could not be started. A death by signal is reported
        // as shells do: signal 11 gives 139.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    result.transcript = ReadFile(transcript);
    return result;
}

namespace {
uint32_t Big32(const std::string& s, size_t at) { return machine::ReadBe32(s.data() + at); }
}  // namespace

// Reads the PNG files the machine writes: indexed, stored deflate blocks.
Capture ReadCapture(const fs::path& png) {
    Capture capture;
    std::string bytes = ReadFile(png);
    if (bytes.size() < 8 || bytes.compare(1, 3, "PNG") != 0) return capture;
    std::string zlib;
    // A chunk is 12 bytes longer than its body (length, type, checksum), so a 13-byte IHDR moves
    // `at` on by 25. The checksum is passed over unread.
    for (size_t at = 8; at + 8 <= bytes.size();) {
        uint32_t length = Big32(bytes, at);
        std::string type = bytes.substr(at + 4, 4);
        if (at + 12 + length > bytes.size()) return capture;
        std::string body = bytes.substr(at + 8, length);
        if (type == "IHDR") {
            capture.width = int(Big32(body, 0));
            capture.height = int(Big32(body, 4));
        } else if (type == "PLTE" && body.size() == 768) {
            for (int i = 0; i < 768; ++i) capture.registers[size_t(i)] = uint8_t(uint8_t(body[size_t(i)]) >> 2);
        } else if (type == "IDAT") {
            zlib += body;
        }
        at += 12 + length;
    }
    std::string raw;
    // Starts after the two-byte zlib header. Five bytes stand before a stored block's data: a flag
    // byte, the length and its complement.
    for (size_t at = 2; at + 5 <= zlib.size();) {
        bool last = zlib[at] & 1;
        size_t n = machine::ReadLe16(zlib.data() + at + 1);
        raw += zlib.substr(at + 5, n);
        at += 5 + n;
        if (last) break;
    }
    // Each row leads with a filter byte, so 320 by 200 pixels need 321 * 200 = 64200 bytes. That
    // byte is dropped, not applied: rows must be stored unfiltered.
    size_t row = size_t(capture.width) + 1;
    if (capture.width <= 0 || raw.size() != row * size_t(capture.height)) return capture;
    for (int y = 0; y < capture.height; ++y)
        capture.pixels.insert(capture.pixels.end(), raw.begin() + long(y * row + 1), raw.begin() + long((y + 1) * row));
    capture.ok = true;
    return capture;
}

}  // namespace testsupport
