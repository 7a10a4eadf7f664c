// A fresh headless machine for each in-process test of the player, with
// its transcript and captures in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "avi_reader.h"
#include "headless_run.h"
#include "machine_testing.h"
#include "screen.h"

namespace videotest {

namespace fs = std::filesystem;

// 1 / 18.2065 s: the clock's tick in microseconds.
constexpr double TickMicros = 1e6 / 18.2065;

class VideoMachine : public testing::Test {
protected:
    // SetUp runs this with the default clock; a test that needs another time calls it again, which
    // repeats the whole set-up. `folder` comes first because both output paths are built from it.
    void Start(const std::string& clock = "12:00:00.00") {
        folder = testsupport::FreshFolder(std::string("video-") +
                                          testing::UnitTest::GetInstance()->current_test_info()->name());
        machine::testing::ResetMachine(clock);
        machine::testing::SetTranscriptPath((folder / "transcript.txt").string());
        machine::testing::SetCapturePath(folder.string());
        machine::SetMode(machine::Mode::Vga256);
    }
    void SetUp() override { Start(); }
    std::string Transcript() const { return testsupport::ReadFile(folder / "transcript.txt"); }
    testsupport::Capture Snap(const std::string& name) const { return testsupport::ReadCapture(folder / (name + ".png")); }
    std::string WriteClip(const std::string& bytes) const {
        testsupport::WriteFile(folder / "Test.avi", bytes);
        return (folder / "Test.avi").string();
    }
    // A clip opened and placed at its first movie chunk.
    void OpenMovie(video::AviClip& clip, const std::string& bytes) const {
        // A failed ASSERT returns from this helper only, not from the calling test, which goes on
        // unless it checks HasFatalFailure itself.
        ASSERT_TRUE(video::OpenClip(clip, WriteClip(bytes)));
        ASSERT_TRUE(video::FindMovieList(clip));
    }
    static int64_t Now() { return machine::testing::VirtualMicros(); }
    // Times go in as microseconds and come out as seconds with six decimals: Snaps(2, 500000,
    // 250000, "a") gives "0.500000 snap a0" and "0.750000 snap a1", a line each.
    static std::string Snaps(int count, double firstMicros, double spacingMicros, const std::string& prefix) {
        std::string script;
        for (int k = 0; k < count; ++k)
            script += std::to_string((firstMicros + k * spacingMicros) / 1e6) + " snap " + prefix + std::to_string(k) + "\n";
        return script;
    }
    // Matches do not overlap, as the search resumes behind the last one: "aa" is found twice in
    // "aaaa". `part` must not be empty, or the search would never move on.
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
        return n;
    }
    fs::path folder;
};

}  // namespace videotest
