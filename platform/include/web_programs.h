// The programs that the page's module holds, by name, for RunProgram: the
// page runs them one after another in one process, as a DOS machine runs
// them.  Only the web build has them.
#pragma once

namespace machine {

struct WebProgram {
    const char* name;  // as RunProgram names it, without ".exe"
    int (*entry)(int argc, char** argv);  // the program's main
};

// The module's programs; called once, before the first one starts.
void UseWebPrograms(const WebProgram* programs, int count);

}  // namespace machine
