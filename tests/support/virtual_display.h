// What tests and benchmarks of the real machine share: an X display of
// their own (Xvfb), and the CPU time a process has used.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// Starts Xvfb on a free display number and waits until it takes clients;
// stops it again when it goes.  `name` is empty when Xvfb cannot start.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::string& screen = "1280x1024x24");
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& Name() const { return name_; }

private:
    pid_t server_ = -1;
    std::string name_;
};

// User and system seconds that process `pid` has used, from /proc.
double ProcessCpuSeconds(pid_t pid);

}  // namespace testsupport
