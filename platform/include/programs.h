// Run control: the programs of one run on one machine.
//
// The first program of a run owns the machine; every program it starts
// (directly or through another) attaches to the same one, so a child's last
// picture stays on screen and a key typed during the intro reaches whichever
// program is running.
//
// SKYVOX_VIDEO=headless gives the same machine without a window or sound,
// with a virtual clock and scripted input (see README.md).
#pragma once

#include <string_view>

namespace machine {

// Attaches to the run's machine, or creates it when this program is the first.
// Call once, first thing in main.  `program` names the program in messages.
// When no display can be opened (and the run is not headless), or the display
// does not answer within a few seconds, this prints one line and ends the
// program with status 1.  From here on SIGTERM, SIGINT and SIGHUP are a close
// request (the run ends with 128 + the signal's number), SIGPIPE is ignored,
// and a child program dies with the program that started it.
void StartMachine(const char* program);

// The player's settings (settings.h) for a machine this program creates;
// call before StartMachine.  A program that attaches gets the owner's.
struct Settings;
void UseSettings(const Settings& settings);
const Settings& CurrentSettings();

// Ends this program with `status`, leaving the terminal usable.
[[noreturn]] void EndProgram(int status);

// Runs at program end (EndProgram, exit, a close of the window), before the
// machine lets go of the terminal: the music kit stops its sound here.
void AtProgramEnd(void (*hook)());

bool IsHeadless();

// Runs "name.exe" as the program `name` beside the running one, directly, and
// waits for it; how it ended is ignored.  When it cannot be started, prints
// "Bad command or file name" as a command interpreter would.
void RunProgram(std::string_view commandLine);

}  // namespace machine
