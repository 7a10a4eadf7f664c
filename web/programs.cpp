// The page's one module: skyvox, tunegate and clipshow, each main under its
// own name (the build renames them), started by name through RunProgram.
// The game folder is the package preloaded into /game; only MSE.CFG, the
// sound settings, may be written there, and only in memory.
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "web_programs.h"

int skyvox_main(int argc, char** argv);
int tunegate_main(int argc, char** argv);
int clipshow_main(int argc, char** argv);

namespace {

constexpr machine::WebProgram Programs[] = {
    {"skyvox", skyvox_main},
    {"tunegate", tunegate_main},
    {"clipshow", clipshow_main},
};

constexpr const char* ReadOnlyFiles[] = {"Test.avi", "vx.gdm", "GUS.MSE", "SB1X.MSE", "SB2X.MSE",
                                         "SBPRO.MSE", "SB16.MSE", "PAS.MSE"};

}  // namespace

int main(int argc, char** argv) {
    if (chdir("/game") != 0) return 1;
    for (const char* name : ReadOnlyFiles) chmod(name, 0444);
    machine::UseWebPrograms(Programs, int(std::size(Programs)));
    return skyvox_main(argc, argv);
}
