// What a shell command writes on standard output, whole (add " 2>&1" for
// standard error too).
#pragma once

#include <string>

namespace testsupport {

std::string CommandOutput(const std::string& command);

}  // namespace testsupport
