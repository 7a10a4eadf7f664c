// libFuzzer on the recording's reader: any bytes give either a recording or
// one line of error, within the reader's bounds.  The seeds in
// recording_seeds/ hold every kind of record, the changes of a setting
// during the run among them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "recording_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    machine::Recording recording;
    std::string error;
    bool ok = machine::ReadRecording(data, size, -1, recording, error);
    if (!ok && (error.empty() || error.find('\n') != std::string::npos)) std::abort();
    if (ok && recording.programs.size() > size_t(machine::MaxRecordedPrograms)) std::abort();
    return 0;
}
