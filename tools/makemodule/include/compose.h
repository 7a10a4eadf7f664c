// The game's intro music, composed and written as a GDM module: a looping
// tune in A minor with lead, bass and drums, every sample synthesized here.
#pragma once

#include <cstdint>
#include <string>

namespace makemodule {

inline constexpr int Channels = 4;        // lead, bass, kick and snare, hats
inline constexpr int Speed = 6;           // ticks a row
inline constexpr int Tempo = 125;         // BPM: 2.5 / Tempo seconds a tick
inline constexpr int RowsPerPattern = 64;
inline constexpr int Orders = 4;          // then the last pattern jumps to the first order

// How long the tune plays before it loops.
inline constexpr double LoopSeconds() { return double(Orders) * RowsPerPattern * Speed * 2.5 / Tempo; }

// The module file's bytes; the same every time.
std::string ComposeModule();

}  // namespace makemodule
