// tunegate: the intro music launcher.  It sets up the sound, plays the music
// while clipshow runs, and stops it when clipshow returns.
#include "launcher.h"
#include "programs.h"

int main() {
    machine::StartMachine("tunegate");
    tunegate::LauncherState state;
    tunegate::RunTunegate(state);
    machine::EndProgram(0);
}
