// The programs of a run as processes, the part that the SDL and the
// headless back-ends share: the state in a memory file that every child
// maps, children started by posix_spawn and dying with their parent,
// SIGTERM, SIGINT and SIGHUP as a close request, and the first program
// reaping the run at its end.
#pragma once

#include <string>

#include "backend.h"

namespace machine {

// Maps the state of the run that started this program (named by an
// inherited descriptor); false when there is none.
bool AttachInheritedState(ProgramState& program);
// Makes the run's state in a new memory file that children inherit.
void CreateProcessState(ProgramState& program);
// The first program's and a child's part of the start: the signals, the
// death of a child with its parent, the run's list of programs.
void StartFirstProcess(ProgramState& program);
void StartChildProcess(ProgramState& program);
bool IsFirstProgram(const ProgramState& program);
// A signal noted that the calls have not yet acted on.
bool SignalPending();
// Acts on a noted SIGTERM, SIGINT or SIGHUP by requesting the run's end.
void TakeSignals(ProgramState& program);
// True once after SIGCHLD (perhaps the display's end).
bool TakeChildEnded();
// The first program ends last: its display goes, the programs of the run
// that outlived their parents are waited for, then ended by force.
void ReapTheRun(ProgramState& program);
// A program's end: the first program reaps the run.
void EndProcess(ProgramState& program);
// Starts the program `name` from this program's folder and waits for it
// (child.cpp); false when it cannot be started.  A program killed by a
// signal ends the whole run.
bool SpawnProgram(ProgramState& program, const std::string& name);

}  // namespace machine
