// clipshow: the intro video player.  It calibrates its delay, then shows the
// title cards and the clip, pass after pass, until a key is pressed.
#include "canvas.h"
#include "player.h"
#include "programs.h"
#include "screen.h"
#include "settings.h"

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "clipshow",
                                   "clipshow\nShows the title cards and the intro clip until a key is pressed."))
        return 0;
    machine::StartMachine("clipshow");
    machine::SetMode(machine::Mode::Vga256);
    video::PlayerState state;
    video::GetSpeed(state);
    draw::ClearScreen();
    std::string name = video::ClipFileName(video::ClipName);
    // After a reader's message, too, the program ends normally.
    if (!name.empty()) video::PlayAvi(state, name);
    machine::EndProgram(0);
}
