// Running the programs headless from a test: a fresh folder, a script, and
// what came out (status, standard output and error, transcript, captures).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "command_output.h"

namespace testsupport {

namespace fs = std::filesystem;

// The build's folder of programs.
fs::path BinFolder();
fs::path SourceFolder();

// A new empty folder under the system's temporary folder.
fs::path FreshFolder(const std::string& name);
// Copies programs (by name, from BinFolder) into `folder`.
void CopyPrograms(const fs::path& folder, const std::vector<std::string>& names);
// A fresh folder holding the flat game folder as `cmake --install --component
// gamefolder` lays it out: the programs and every file they read.
fs::path InstalledGameFolder(const std::string& name);

struct RunResult {
    int status = -1;
    std::string out, err;
    std::string transcript;
    fs::path folder;
};

struct RunOptions {
    std::string script{};                      // SKYVOX_INPUT text; none when empty
    std::string clock{};                       // SKYVOX_CLOCK; default when empty
    std::map<std::string, std::string> env{};  // more settings; an empty value unsets
    bool capture = true;                       // SKYVOX_CAPTURE = folder/snaps
    std::vector<std::string> args{};           // the program's arguments
};

// Runs `folder/program` headless with the folder as current directory.
RunResult RunHeadless(const fs::path& folder, const std::string& program, const RunOptions& options = {});

// A capture as the headless machine writes it.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> registers{};  // back to 6-bit values
    bool ok = false;
    int At(int x, int y) const { return pixels[size_t(y * width + x)]; }
};
Capture ReadCapture(const fs::path& png);

std::string ReadFile(const fs::path& file);
// How often `what` stands in `text` (overlaps counted).
int Count(const std::string& text, const std::string& what);
void WriteFile(const fs::path& file, const std::string& bytes);

}  // namespace testsupport
