// makedrivers FOLDER [DEVICE PORT IRQ DMA RATECODE]: writes the six sound
// driver files and "MSE.CFG" into FOLDER.  The configuration defaults to
// device 5 (SB16), port 220 (hexadecimal), IRQ 5, DMA 1 and rate code 2
// (44.1 kHz); given values are written as they are, so a test or a player can
// choose any device or any broken setting.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "driver_file.h"
#include "safe_write.h"
#include "settings.h"

namespace {

const char Usage[] =
    "makedrivers FOLDER [DEVICE PORT(hex) IRQ DMA RATECODE]\n"
    "Writes the six sound driver files and MSE.CFG into FOLDER.";

// The devices and the settings that cards of the period offered.
std::vector<kit::DriverInfo> Devices() {
    return {
        {"GUS", {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}, {2, 3, 5, 7, 11, 12, 15}, {1, 3, 5, 6, 7}, 2, 44100},
        {"SB1X", {0x210, 0x220, 0x230, 0x240, 0x250, 0x260}, {2, 3, 5, 7}, {1}, 1, 22050},
        {"SB2X", {0x220, 0x240}, {2, 3, 5, 7}, {1}, 1, 44100},
        {"SBPRO", {0x220, 0x240}, {2, 5, 7, 10}, {0, 1, 3}, 2, 22050},
        {"SB16", {0x220, 0x240, 0x260, 0x280}, {2, 5, 7, 10}, {0, 1, 3, 5, 6, 7}, 2, 44100},
        {"PAS", {0x388, 0x384, 0x38C, 0x288}, {2, 3, 5, 7, 10, 11, 12, 15}, {0, 1, 3, 5, 6, 7}, 2, 44100},
    };
}

// Through a new file and a rename: a symlink in the game folder is
// replaced, never written through.
bool Write(const std::string& path, const std::string& bytes) {
    bool ok = machine::WriteFileSafely(path, bytes.data(), bytes.size());
    if (!ok) std::fprintf(stderr, "makedrivers: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    return ok;
}

bool Parse(const char* text, int base, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, base);
    return end != text && *end == '\0' && value >= -32768 && value <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "makedrivers", Usage)) return 0;
    if (argc != 2 && argc != 7) {
        std::fprintf(stderr, "usage: %s\n", Usage);
        return 2;
    }
    long fields[5] = {5, 0x220, 5, 1, 2};
    for (int i = 0; argc == 7 && i < 5; ++i) {
        if (!Parse(argv[2 + i], i == 1 ? 16 : 10, fields[i])) {
            std::fprintf(stderr, "makedrivers: not a number: %s\n", argv[2 + i]);
            return 2;
        }
    }
    std::string folder = argv[1];
    bool ok = true;
    for (const kit::DriverInfo& device : Devices())
        ok = Write(folder + "/" + device.Name + ".MSE", kit::FormatDriverFile(device)) && ok;
    std::string config;
    for (long field : fields) machine::AppendLe16(config, uint16_t(field));
    ok = Write(folder + "/MSE.CFG", config) && ok;
    return ok ? 0 : 1;
}
