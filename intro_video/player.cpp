/*
 * Runs the intro in passes: each opens the clip afresh, shows the cards, then handles one movie
 * chunk per turn until the frame count or a key ends it. The speed calibration has to come before
 * the first pass, because the delay in each turn refuses to work without it. Pacing, waits and the
 * stop key share one state that outlives the passes, so a key pressed during the cards also keeps
 * the movie from starting.
 */
#include "player.h"

#include <algorithm>
#include <array>

#include "canvas.h"
#include "clock.h"
#include "credits.h"
#include "input.h"
#include "rounding.h"
#include "screen.h"
#include "text.h"

namespace video {
namespace {

// Readings below this mean the clock has just passed midnight: waits end.
constexpr float MidnightGrace = 6.0f;
constexpr float FrameSpacing = 0.1f;
constexpr float FadeInStep = 0.025f;
constexpr float FadeOutStep = 0.05f;
constexpr int64_t SecondsPerDay = 86400;

// GetSpeed's readings, counted on past midnight instead of falling back.
struct RunningClock {
    float last = 0;
    int64_t days = 0;
    bool started = false;
    machine::Extended Read() {
        float reading = machine::Timer();
        // Only a fall of more than half a day counts as midnight: 86399.9 followed by 0.1 adds a
        // day and gives 86400.1.
        if (started && reading + SecondsPerDay / 2 < last) ++days;
        started = true;
        last = reading;
        return machine::Extended(reading) + days * SecondsPerDay;
    }
};

// Movie-phase messages are made readable first.
void ShowMovieFailure(const AviClip& clip) {
    machine::SetMode(machine::Mode::Cga2);
    machine::SetMode(machine::Mode::Text);
    machine::Print(clip.Message, true);
}

// Frames start no closer than FrameSpacing apart.
void PaceFrame(PlayerState& state) {
    while (state.FrameDue > state.paceReading) {
        state.paceReading = machine::Timer();
        if (state.paceReading < MidnightGrace) state.FrameDue = 0;
    }
    // Counted from a fresh reading, not from the old due time, so a late frame is not made up by
    // faster ones.
    state.FrameDue = DueTime(machine::Timer(), FrameSpacing);
}

}  // namespace

float DueTime(float reading, float step) { return float(machine::Extended(reading) + step); }

void GetSpeed(PlayerState& state) {
    RunningClock clock;
    machine::Extended start = clock.Read();
    // Starts the count on a whole second: a start of 100.3 gives t = 101, and turns are counted
    // from 101 to 102.
    machine::Extended t = machine::Extended(machine::RoundNearest(start)) + 1;
    state.SpeedCount = 0;
    while (clock.Read() < t) {
    }
    int32_t count = 0;
    machine::Extended now = 0;
    do {
        ++count;
        now = clock.Read();
    } while (now < t + 1);
    // The count is at least 1, and 0.93 rounds to 1, so a finished calibration never leaves the 0
    // that DelayMs refuses.
    state.SpeedCount = int32_t(machine::RoundNearest(machine::Extended(count) - machine::Extended(count) * 0.07f));
}

void DelayMs(PlayerState& state, int16_t milliseconds) {
    if (state.SpeedCount == 0) {
        machine::Print(RunGetSpeedFirst, true);
        return;
    }
    if (milliseconds < 1) {
        machine::Print(NeedsPositive, true);
        return;
    }
    // The product counted to stands for as many turns of an empty loop,
    // which runs about five times as fast as the calibration loop; the
    // time goes to the machine instead of a spinning core.
    machine::Extended perSecond = machine::Extended(state.SpeedCount) * 5;
    // With SpeedCount 930, 40 ms gives 4650 x 0.04 = 186 turns, and 186 / 4650 is 0.04 s again.
    // The speed cancels out of the pause and only decides whether the limit is under one turn.
    machine::Extended limit = perSecond * (machine::Extended(milliseconds) / 1000);
    if (limit < 1) return;
    machine::Pause(double(limit / perSecond));
}

void WaitSeconds(PlayerState& state, float step) {
    float target = DueTime(machine::Timer(), step);
    while (target > state.waitReading) {
        state.waitReading = machine::Timer();
        // A target set just before midnight, such as 86400.03, would not be reached once the clock
        // restarts at 0.
        if (state.waitReading < MidnightGrace) break;
    }
}

void SetVideoPalette(const AviClip& clip, int level) {
    std::array<uint8_t, 768> rgb{};
    for (size_t c = 0; c < 256; ++c) {
        const uint8_t* entry = clip.ClipPalette.data() + 4 * c;  // blue, green, red, reserved
        // Reversing the index turns the file's blue, green, red into red, green, blue. A byte of
        // 200 at level 10 becomes 50 - 10 = 40.
        for (int k = 0; k < 3; ++k) rgb[3 * c + size_t(k)] = uint8_t(std::max(entry[2 - k] / 4 - level, 0));
    }
    machine::WriteColourRegisters(rgb.data(), rgb.size());
}

void FadeInVideo(PlayerState& state, const AviClip& clip) {
    // Stops at level 1, which is where FadeOutVideo begins, so the brightness does not jump
    // between the two.
    for (int level = 63; level >= 1; level -= 2) {
        WaitSeconds(state, FadeInStep);
        SetVideoPalette(clip, level);
    }
}

void FadeOutVideo(PlayerState& state, const AviClip& clip) {
    for (int level = 1; level <= 63; level += 2) {
        WaitSeconds(state, FadeOutStep);
        SetVideoPalette(clip, level);
    }
    draw::ClearScreen();
}

Turn FrameTurn(PlayerState& state, AviClip& clip, ClipFrame& frame, int32_t& counter) {
    PaceFrame(state);
    // Runs before the second chunk is read, so what the first turn drew in the dark is what fades
    // in.
    if (counter == 2) FadeInVideo(state, clip);
    // The last chunk is read after this fade, so its picture is drawn with every colour black.
    if (counter == clip.TotalFrames) FadeOutVideo(state, clip);
    switch (ReadChunk(clip, frame)) {
        case Chunk::Frame: DrawFrame(frame, machine::VideoMemory()); break;
        case Chunk::PaletteChange: break;
        // The loop's increment restores the number, so audio uses up no turn and the tests above
        // see the same number again. A palette change does use one up.
        case Chunk::Audio: --counter; break;
        case Chunk::Failed: return Turn::Failed;
    }
    machine::Extended perFrame =
        clip.TotalFrames == 0 ? machine::Extended(0) : machine::Extended(1000) / clip.TotalFrames;
    // 25 frames give 40 ms a turn; 300 give 3.
    DelayMs(state, int16_t(machine::RoundNearest(perFrame)));
    std::string key = machine::Inkey();
    if (!key.empty()) {
        state.StopKey = key;
        FadeOutVideo(state, clip);
    }
    return state.StopKey.empty() ? Turn::Next : Turn::Stop;
}

bool PlayFrames(PlayerState& state, AviClip& clip) {
    ClipFrame frame;
    // The loop's bound is the frame count taken as 16 bits; the counter is
    // wider so that it ends after turn 32767 instead of wrapping.
    const int16_t lastTurn = int16_t(clip.TotalFrames);
    // A bound of zero or less runs no turn and still counts as success.
    for (int32_t counter = 1; counter <= lastTurn; ++counter) {
        Turn turn = FrameTurn(state, clip, frame, counter);
        if (turn == Turn::Failed) return false;
        if (turn == Turn::Stop) break;
    }
    return true;
}

std::string ClipFileName(const std::string& name) {
    if (name.find_first_not_of(' ') == std::string::npos) return "";
    // A dot anywhere in the name counts as an extension.
    if (name.find('.') == std::string::npos) return name + ".avi";
    return name;
}

Ending PlayAvi(PlayerState& state, const std::string& name) {
    draw::ClearScreen();
    for (;;) {
        AviClip clip;
        if (!OpenClip(clip, name)) {
            // Header-phase messages show on the picture as it stands.
            machine::Print(clip.Message, true);
            CloseClip(clip);
            return Ending::Failed;
        }
        machine::SetMode(machine::Mode::Vga256);
        draw::ClearScreen();
        draw::BlackPalette();
        ShowCredits(state);
        // FindMovieList has to succeed first: it sets the position and row stride that PlayFrames
        // reads with.
        if (state.StopKey.empty() && !(FindMovieList(clip) && PlayFrames(state, clip))) {
            ShowMovieFailure(clip);
            CloseClip(clip);
            return Ending::Failed;
        }
        CloseClip(clip);
        if (!state.StopKey.empty()) return Ending::Stopped;
    }
}

}  // namespace video
