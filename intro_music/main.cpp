// tunegate: the intro music launcher.  It sets up the sound, plays the music
// while clipshow runs, and stops it when clipshow returns.
#include "launcher.h"
#include "programs.h"
#include "settings.h"

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "tunegate",
                                   "tunegate\nPlays the intro music and runs clipshow; skyvox starts it."))
        return 0;
    machine::StartMachine("tunegate");
    tunegate::LauncherState state;
    tunegate::RunTunegate(state);
    machine::EndProgram(0);
}
