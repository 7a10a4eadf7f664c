// makemodule FILE: writes the intro music "vx.gdm".
#include <cstdio>
#include <fstream>

#include "compose.h"
#include "settings.h"

// Composes the whole module in memory before opening the output file, and reports a wrong argument
// count with status 2 and a failed write with 1.
int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "makemodule", "makemodule FILE.gdm\nWrites the intro music."))
        return 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: makemodule FILE.gdm\n");
        return 2;
    }
    std::string bytes = makemodule::ComposeModule();
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    // Checked after close, so a failed open, write or final flush shows here.
    if (!out) {
        std::fprintf(stderr, "makemodule: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
