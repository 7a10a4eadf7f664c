/*
 * Counts Ctrl+F12 presses in the shared state; an even count means the next press starts a
 * recording, an odd one that it stops.
 */
#include "recording_keys.h"

#include <SDL.h>

#include <ctime>
#include <string>

#include "recording.h"
#include "state.h"
#include "volume_keys.h"

namespace machine {

bool OnRecordingKey(SDL_Window* window, int32_t key, uint16_t modifiers, SharedState& state) {
    if (key != SDLK_F12 || !(modifiers & KMOD_CTRL)) return false;
    const bool starting = state.recordPresses.load() % 2 == 0;
    // Set before the count rises; the stopping press leaves it alone, so both titles are built
    // from one time.
    if (starting) state.recordStartSeconds = int64_t(std::time(nullptr));
    state.recordPresses.fetch_add(1);
    std::string name = RecordingFileName(state.recordStartSeconds.load(), 0);
    ShowInTitleBriefly(window, ((starting ? "recording " : "saved ") + name).c_str());
    return true;
}

}  // namespace machine
