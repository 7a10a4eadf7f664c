// tunegate: the intro music launcher.  It plays the music while clipshow runs.
#include "machine.h"

int main() {
    machine::StartMachine("tunegate");
    machine::RunProgram("clipshow.exe");
    machine::EndProgram(0);
}
