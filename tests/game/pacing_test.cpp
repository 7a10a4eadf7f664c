// Frame pacing on the headless clock: one release a tick, the measured
// rate, midnight and a clock set back.
#include <gtest/gtest.h>

#include <cmath>

#include "clock.h"
#include "machine_testing.h"
#include "pacing.h"

namespace hooks = machine::testing;

namespace {

constexpr double TickMicros = 1e6 / machine::TicksPerSecond;

TEST(Pacing, ReleasesOneFrameATick) {
    hooks::ResetMachine("12:00:00.00");
    view::Pacing pacing;
    const int64_t beeps = machine::BeepCount();
    view::PaceFrame(pacing);
    const float first = pacing.FrameClock;
    EXPECT_EQ(first, machine::Timer()) << "the first frame goes at once";
    for (int frame = 1; frame <= 20; ++frame) {
        const float before = pacing.FrameClock;
        const int64_t start = hooks::VirtualMicros();
        view::PaceFrame(pacing);
        EXPECT_GT(pacing.FrameClock, before);
        EXPECT_LE(double(hooks::VirtualMicros() - start), TickMicros + 1000) << "frame " << frame;
    }
    // 20 releases after the first take 20 ticks of the clock.
    EXPECT_NEAR(pacing.FrameClock - first, 20 / machine::TicksPerSecond, 0.011);
    EXPECT_EQ(machine::BeepCount(), beeps);
}

TEST(Pacing, MeasuresEvery101FramesWith102OverTheirTime) {
    hooks::ResetMachine("12:00:00.00");
    view::Pacing pacing;
    for (int frame = 1; frame <= 100; ++frame) view::PaceFrame(pacing);
    EXPECT_EQ(pacing.FramesPerSecond, 0) << "no rate before the 101st frame";
    view::PaceFrame(pacing);
    // The first divides by the whole time since midnight.
    EXPECT_NEAR(pacing.FramesPerSecond, 102.0 / 43205.5, 1e-5);
    EXPECT_EQ(pacing.FpsFrameCount, 0);
    for (int frame = 1; frame <= 101; ++frame) view::PaceFrame(pacing);
    EXPECT_NEAR(pacing.FramesPerSecond, 102.0 / (101 / machine::TicksPerSecond), 0.25);
    EXPECT_EQ(std::floor(pacing.FramesPerSecond), 18);
}

TEST(Pacing, MidnightBeepsOnceAFrameAndNeverStalls) {
    hooks::ResetMachine("23:59:59.00");
    view::Pacing pacing;
    const int64_t beeps = machine::BeepCount();
    const int64_t start = hooks::VirtualMicros();
    for (int frame = 0; frame < 60; ++frame) view::PaceFrame(pacing);
    const double ticks = double(hooks::VirtualMicros() - start) / TickMicros;
    EXPECT_NEAR(ticks, 59, 1.5) << "paced straight through midnight";
    // Frames released in the first second after midnight beep once each.
    EXPECT_GE(machine::BeepCount() - beeps, 17);
    EXPECT_LE(machine::BeepCount() - beeps, 20);
    EXPECT_GT(pacing.FrameClock, 1.0f);
}

TEST(Pacing, AnEarlierReadingEndsTheWaitAtOnce) {
    struct Case {
        const char* what;
        const char* clock;
    };
    // A wait that starts long after the previous frame, on a clock that has
    // wrapped or been set back: no waiting for the old reading to come back.
    for (Case c : {Case{"set back an hour", "11:00:00.00"}, Case{"past midnight during a dialog", "00:00:05.00"}}) {
        hooks::ResetMachine("12:00:00.00");
        view::Pacing pacing;
        for (int frame = 0; frame < 3; ++frame) view::PaceFrame(pacing);
        hooks::ResetMachine(c.clock);
        const int64_t beeps = machine::BeepCount();
        const int64_t start = hooks::VirtualMicros();
        view::PaceFrame(pacing);
        EXPECT_LT(hooks::VirtualMicros() - start, 2000) << c.what;
        EXPECT_EQ(pacing.FrameClock, machine::Timer()) << c.what;
        EXPECT_EQ(machine::BeepCount(), beeps) << c.what;
    }
}

}  // namespace
