/*
 * Runs a shell command through a pipe and gathers its standard output until end of file; a failed
 * popen gives empty text.
 */
#include "command_output.h"

#include <cstdio>

namespace testsupport {

std::string CommandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    pclose(pipe);
    return text;
}

}  // namespace testsupport
