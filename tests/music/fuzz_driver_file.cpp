// libFuzzer target: the driver-file reader never fails on any bytes, and
// what it accepts it writes back to the same settings.
#include <cstddef>
#include <cstdint>

#include "driver_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kit::DriverInfo driver;
    if (!kit::ParseDriverFile({reinterpret_cast<const char*>(data), size}, driver)) return 0;
    kit::DriverInfo again;
    if (!kit::ParseDriverFile(kit::FormatDriverFile(driver), again) || again.Name != driver.Name ||
        again.Ports != driver.Ports || again.Irqs != driver.Irqs || again.Dmas != driver.Dmas ||
        again.Channels != driver.Channels || again.HighestRate != driver.HighestRate)
        __builtin_trap();
    return 0;
}
