// makeicon FOLDER SIZE...: draws the game's icon, a square of the landscape
// as the game's own renderer shows it on a headless machine whose clock, and
// so whose world, is fixed, and writes FOLDER/SIZE/skyvox.png for each size,
// the same bytes on every run.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "landscape.h"
#include "png.h"
#include "programs.h"
#include "screen.h"
#include "settings.h"

namespace {

// The square in the middle of the part of the view that every column fills.
constexpr int ViewTop = 1, ViewHeight = 119;
constexpr int CropLeft = 50 + (220 - ViewHeight) / 2;
constexpr int16_t FlightLevel = -4;  // low, so the hills fill the square
constexpr int SmallestSize = 8, LargestSize = 1024;

void Usage() {
    std::fprintf(stderr, "usage: makeicon FOLDER SIZE...   (each SIZE %d to %d pixels)\n", SmallestSize, LargestSize);
    std::exit(2);
}

// The square scaled to size x size by taking the nearest pixel: the icon keeps
// the game's own colours.
std::vector<uint8_t> Square(int size) {
    std::vector<uint8_t> pixels(size_t(size) * size_t(size));
    const uint8_t* video = machine::VideoMemory();
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels[size_t(y * size + x)] =
                video[(ViewTop + y * ViewHeight / size) * machine::ScreenWidth + CropLeft + x * ViewHeight / size];
    return pixels;
}

bool WriteIcon(const std::string& folder, int size, const uint8_t registers[768]) {
    std::string sized = folder + "/" + std::to_string(size);
    if ((mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) || (mkdir(sized.c_str(), 0755) != 0 && errno != EEXIST))
        return false;
    std::string path = sized + "/skyvox.png";
    std::remove(path.c_str());
    std::vector<uint8_t> pixels = Square(size);
    return machine::WritePng(path.c_str(), pixels.data(), size, size, registers);
}

}  // namespace

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "makeicon",
                                   "makeicon FOLDER SIZE...\nDraws the game's icon as FOLDER/SIZE/skyvox.png for each SIZE."))
        return 0;
    if (argc < 3) Usage();
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) {
        char* end = nullptr;
        long size = std::strtol(argv[i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || size < SmallestSize || size > LargestSize) Usage();
        sizes.push_back(int(size));
    }
    landscape::StartOwnMachine("makeicon");
    landscape::Landscape land = landscape::BuildLandscape(FlightLevel);
    landscape::DrawLandscape(land);
    uint8_t registers[768];
    machine::ReadColourRegisters(registers, sizeof registers);
    for (int size : sizes) {
        if (!WriteIcon(argv[1], size, registers)) {
            std::fprintf(stderr, "makeicon: cannot write %s/%d/skyvox.png\n", argv[1], size);
            machine::EndProgram(1);
        }
    }
    machine::EndProgram(0);
}
