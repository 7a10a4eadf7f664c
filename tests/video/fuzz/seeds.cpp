// Writes the reader's fixtures into a folder, one file each: the fuzzer's
// seeds.
#include <cstdio>
#include <filesystem>

#include "clip_fixtures.h"
#include "headless_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: video_seeds FOLDER\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    for (const fixtures::ReaderCase& c : fixtures::ReaderCases())
        testsupport::WriteFile(std::filesystem::path(argv[1]) / (c.name + ".avi"), c.bytes);
    return 0;
}
