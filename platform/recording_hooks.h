// Where the machine's answers meet the run's recording: the answer calls
// (Timer, Inkey, MouseInterrupt, ReadLine) hand their answers to
// RecordX, or, in a replay, take them from ReplayX instead of the outside
// world.  SKYVOX_RECORD=FILE and SKYVOX_REPLAY=FILE choose; every program of
// the run takes its number in the one file as it starts.
#pragma once

#include <cstdint>
#include <string>

namespace machine {

// After the machine is set up (first program or attached).  A recording
// that cannot be opened or read ends the program with one line and status 2.
void StartRunRecording(const char* program, int64_t startHundredths);
bool Replaying();
// The program's end with `status`: a recording writes its last block.
void EndRunRecording(int32_t status);

void RecordClock(float reading);
void RecordKey(const std::string& key);
void RecordMouse(int16_t asked, int16_t ax, int16_t bx, int16_t cx, int16_t dx);
void RecordLine(const std::string& line);

// The recorded answers, at their recorded time: headless the run's clock
// moves to it, in the window the replay waits for it.  A replay that
// departs or ends does not return.
float ReplayClock();
std::string ReplayKey();
void ReplayMouse(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx);
// A line typed at the terminal when the recording has one next; false
// (and nothing taken) when its next answer is another.
bool ReplayTerminalLine(std::string& line);

}  // namespace machine
