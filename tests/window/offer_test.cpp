// The display presents what a program offers by waiting in the machine,
// sleeps while the programs wait and the picture holds still, and shows a
// picture that no call followed all the same (offer_probe.cpp reports).
#include <sys/wait.h>

#include <string>

#include "window_session.h"

using namespace windowtest;

namespace {

class Offers : public XSession {};

// The number after `what` in the probe's reports, or -1.
long Reported(const std::string& reports, const std::string& what) {
    const size_t at = reports.find(what + " ");
    return at == std::string::npos ? -1 : std::stol(reports.substr(at + what.size() + 1));
}

TEST_F(Offers, PicturesAreShownWhenOfferedAndTheDisplaySleepsMeanwhile) {
    const fs::path folder = FreshFolder("offers");
    fs::current_path(folder);
    setenv("HOME", folder.c_str(), 1);
    const pid_t probe = Spawn({(BinFolder() / "offer_probe").string()}, (folder / "reports.txt").string());
    ASSERT_GT(probe, 0);
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(probe, &status, WNOHANG) == probe; }, 60);
    if (!ended) kill(probe, SIGKILL), waitpid(probe, &status, 0);
    ASSERT_TRUE(ended);
    const std::string reports = ReadFile(folder / "reports.txt");
    // Ten pictures, each followed by a wait of 0.1 s: every one is presented.
    for (const char* wait : {"pause", "clock", "key"})
        EXPECT_GE(Reported(reports, std::string("presented ") + wait), 10) << wait << "\n" << reports;
    // A display that looked every 8 ms would wake 125 times a second.
    for (const char* wait : {"pause", "clock"}) {
        const long wakes = Reported(reports, std::string("wakes ") + wait);
        EXPECT_GE(wakes, 0) << reports;
        EXPECT_LT(wakes, 50) << wait << "\n" << reports;
    }
    EXPECT_EQ(Reported(reports, "unoffered"), 1) << "a picture that no call followed is shown too\n" << reports;
}

}  // namespace
