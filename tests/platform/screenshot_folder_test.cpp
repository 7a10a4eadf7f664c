// The screenshots' folder: the desktop's pictures folder, made when missing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "headless_run.h"
#include "screenshot_folder.h"

using namespace testsupport;

namespace {

// Each case hands the home folder and the text of user-dirs.dirs over as plain strings, so nothing
// has to be set in the environment or written to disk first. The answer ends in "skyvox/", or is
// empty when the home is empty or not absolute.
TEST(ScreenshotFolder, PicturesFolderFromUserDirsOrTheDefault) {
    struct Case {
        const char* home;
        const char* userDirs;
        const char* expected;
    };
    // A value counts only between double quotes, and only if it is absolute or begins with $HOME;
    // otherwise the answer falls back to Pictures under the home. The lone quote has no partner
    // and falls back too. The slash that ends "/srv/shots/" is not doubled.
    const Case cases[] = {
        {"/home/p", "", "/home/p/Pictures/skyvox/"},
        {"/home/p", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", "/home/p/Bilder/skyvox/"},
        {"/home/p", "# a comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"/srv/shots/\"\n",
         "/srv/shots/skyvox/"},
        {"/home/p", "XDG_PICTURES_DIR=\"$HOME\"\n", "/home/p/skyvox/"},
        {"/home/p", "XDG_PICTURES_DIR=$HOME/Unquoted\n", "/home/p/Pictures/skyvox/"},
        {"/home/p", "XDG_PICTURES_DIR=\"relative/x\"\n", "/home/p/Pictures/skyvox/"},
        {"/home/p", "XDG_PICTURES_DIR=\"\n", "/home/p/Pictures/skyvox/"},
        {"", "", ""},
        {"relative", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.home) + " | " + c.userDirs);
        EXPECT_EQ(machine::ScreenshotFolderFrom(c.home, c.userDirs), c.expected);
    }
}

TEST(ScreenshotFolder, MadeWithItsParentsAndNeverAFile) {
    fs::path home = FreshFolder("screenshot-home");
    setenv("HOME", home.c_str(), 1);
    // With this variable unset the lookup goes to .config under HOME, where the test puts its
    // file.
    unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(home / ".config");
    WriteFile(home / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/deep/shots\"\n");
    EXPECT_EQ(machine::ScreenshotFolder(), (home / "deep" / "shots" / "skyvox").string() + "/");
    EXPECT_TRUE(fs::is_directory(home / "deep" / "shots" / "skyvox"));
    // A file where the folder belongs: no folder, and the file stays.
    WriteFile(home / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/taken\"\n");
    WriteFile(home / "taken", "mine");
    EXPECT_EQ(machine::ScreenshotFolder(), "");
    EXPECT_EQ(ReadFile(home / "taken"), "mine");
}

}  // namespace
