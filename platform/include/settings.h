// The player's settings: the command line over the settings file over the
// defaults.  skyvox reads them before its machine starts; the machine keeps
// them in its shared state, where the display process and the music kit of
// every program of the run read them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace machine {

// sharp: whole-factor blow-up, then smooth to the window; pixel: whole
// factors only, borders around; smooth: plain linear.
enum class Scale : int32_t { Sharp = 0, Pixel = 1, Smooth = 2 };

struct Settings {
    // auto (-1) for both: as the last run left the window, else a window
    // sized from the desktop.
    int32_t fullscreen = -1;
    int32_t width = 0, height = 0;
    Scale scale = Scale::Sharp;
    int32_t intro = 1;
    int32_t volume = 100;      // percent of the music's level
    int32_t mute = 0;
    int32_t mouseSpeed = 100;  // percent of the pointer's travel
    // Where the window's recording key saves: an absolute folder, or empty
    // for RecordingsFolder's default.  A plain array: the settings live in
    // the run's shared memory.
    char recordings[256] = {};
};

// The folder for the window's recordings: the setting, else
// $XDG_DATA_HOME/skyvox/recordings (~/.local/share/skyvox/recordings); ends
// in '/'.  Empty when neither can be told (HOME unset).
std::string RecordingsFolder(const Settings& settings);

// Sets one setting from its text; false (and `error` says why) when the key
// is unknown or the value does not fit.
bool ApplySetting(Settings& settings, std::string_view key, std::string_view value, std::string& error);

// Reads a settings file of `key = value` lines, `#` starting a comment, into
// `settings`.  A missing file changes nothing; every bad line gives one
// warning naming the file and line and is otherwise ignored.
std::vector<std::string> ReadSettingsFile(const std::string& path, Settings& settings);
std::vector<std::string> ParseSettingsText(std::string_view text, const std::string& path, Settings& settings);

// The settings as a settings file would hold them.
std::string SettingsText(const Settings& settings);

// $XDG_CONFIG_HOME/skyvox/skyvox.conf, or ~/.config/skyvox/skyvox.conf.
std::string DefaultSettingsPath();

// skyvox's command line.  `status` < 0: run the game; otherwise the program
// has answered (help, version, the settings in force: 0; a bad option or
// value: 2, with one line on standard error) and ends with that status.
struct CommandLine {
    Settings settings;
    int status = -1;
    // --record FILE and --replay FILE, also set as SKYVOX_RECORD and
    // SKYVOX_REPLAY for the run; --video OUT, the replay's video to write.
    std::string record, replay, video;
};
CommandLine ReadCommandLine(int argc, char** argv);

// Answers --help and --version for a program or tool that takes no other
// options of ours; true when it did (the caller ends with status 0).
bool AnswerAboutOption(int argc, char** argv, const char* program, const char* usage);

}  // namespace machine
