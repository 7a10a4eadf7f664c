// The settings: one table of keys, each with its parser and its printer, so
// that the settings file, the command line and --print-config agree.
#include "settings.h"

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifndef SKYVOX_VERSION
#define SKYVOX_VERSION "unknown"
#endif

namespace machine {
namespace {

constexpr size_t MaxFileBytes = 64 * 1024;
constexpr int32_t SmallestWidth = 320, SmallestHeight = 200, LargestSide = 16384;
constexpr int32_t SlowestMouse = 10, FastestMouse = 1000;

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// A whole number of at most five digits, no sign.
bool ParseWhole(std::string_view text, int32_t& value) {
    // Five digits keep the sum at 99999 at most, so it cannot overflow, and still cover the
    // largest limit used here, 16384.
    if (text.empty() || text.size() > 5) return false;
    int32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    // Stored only once every character has passed, so a failed parse leaves the caller's value as
    // it was.
    value = n;
    return true;
}

// The words must match exactly, in lower case; anything else fails and leaves `value` untouched.
bool ParseSwitch(std::string_view text, int32_t& value) {
    for (const char* on : {"yes", "true", "on", "1"})
        if (text == on) return value = 1, true;
    for (const char* off : {"no", "false", "off", "0"})
        if (text == off) return value = 0, true;
    return false;
}

// Both limits are allowed values. The number goes through a local first, so one out of range never
// reaches the settings.
bool ParseInRange(std::string_view text, int32_t lowest, int32_t highest, int32_t& value) {
    int32_t n = 0;
    if (!ParseWhole(text, n) || n < lowest || n > highest) return false;
    value = n;
    return true;
}

std::string Switch(int32_t on) { return on ? "yes" : "no"; }

// The one place where the modes are spelled: the scale entry's parser compares with these names
// and its printer writes them.
const char* ScaleName(Scale scale) {
    return scale == Scale::Pixel ? "pixel" : scale == Scale::Smooth ? "smooth" : "sharp";
}

// One setting. `parse` returns false for text that does not fit and must then leave the Settings
// unchanged, since callers report the error and may carry on with them. `print` gives a value in a
// form that `parse` accepts, such as "auto" for the special values. Both are plain function
// pointers, so the lambdas in the table cannot capture.
struct Key {
    const char* name;
    const char* expected;  // said when a value does not fit
    bool (*parse)(Settings&, std::string_view);
    std::string (*print)(const Settings&);
};

// A new setting needs an entry here to be known to the file and to be printed; an option on the
// command line needs its own case in ReadCommandLine too. SettingsText prints in this order.
const Key Keys[] = {
    {"fullscreen", "yes, no or auto",
     [](Settings& s, std::string_view v) {
         // -1 stands for auto, apart from the 0 and 1 that ParseSwitch stores; the printer tests
         // for a negative value before it asks for yes or no.
         if (v == "auto") return s.fullscreen = -1, true;
         return ParseSwitch(v, s.fullscreen);
     },
     [](const Settings& s) { return s.fullscreen < 0 ? std::string("auto") : Switch(s.fullscreen); }},
    {"size", "WIDTHxHEIGHT (at least 320x200) or auto",
     [](Settings& s, std::string_view v) {
         // Zero in both means auto. The printer looks at the width alone, so the two must be set
         // and cleared together.
         if (v == "auto") return s.width = s.height = 0, true;
         size_t x = v.find('x');
         int32_t w = 0, h = 0;
         // Split at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because
         // "480x2" is not all digits.
         if (x == std::string_view::npos || !ParseInRange(v.substr(0, x), SmallestWidth, LargestSide, w) ||
             !ParseInRange(v.substr(x + 1), SmallestHeight, LargestSide, h))
             return false;
         // Assigned only after both sides have passed, so a good width with a bad height changes
         // nothing.
         s.width = w, s.height = h;
         return true;
     },
     [](const Settings& s) {
         return s.width ? std::to_string(s.width) + "x" + std::to_string(s.height) : std::string("auto");
     }},
    {"scale", "sharp, pixel or smooth",
     [](Settings& s, std::string_view v) {
         for (Scale scale : {Scale::Sharp, Scale::Pixel, Scale::Smooth})
             if (v == ScaleName(scale)) return s.scale = scale, true;
         return false;
     },
     [](const Settings& s) { return std::string(ScaleName(s.scale)); }},
    {"intro", "yes or no",
     [](Settings& s, std::string_view v) { return ParseSwitch(v, s.intro); },
     [](const Settings& s) { return Switch(s.intro); }},
    {"volume", "a whole number from 0 to 100",
     [](Settings& s, std::string_view v) { return ParseInRange(v, 0, 100, s.volume); },
     [](const Settings& s) { return std::to_string(s.volume); }},
    {"mute", "yes or no",
     [](Settings& s, std::string_view v) { return ParseSwitch(v, s.mute); },
     [](const Settings& s) { return Switch(s.mute); }},
    {"mouse-speed", "a whole number from 10 to 1000 (percent)",
     [](Settings& s, std::string_view v) { return ParseInRange(v, SlowestMouse, FastestMouse, s.mouseSpeed); },
     [](const Settings& s) { return std::to_string(s.mouseSpeed); }},
    {"recordings", "a folder's absolute path (shorter than 256 bytes) or auto",
     [](Settings& s, std::string_view v) {
         // Clearing the first byte is enough, as the printer and RecordingsFolder both judge by it
         // whether a folder is set.
         if (v == "auto") return s.recordings[0] = 0, true;
         // A length equal to the array's size is refused too, which leaves room for the closing
         // zero.
         if (v.empty() || v[0] != '/' || v.size() >= sizeof s.recordings) return false;
         for (char c : v)
             if (uint8_t(c) < 32) return false;
         // The whole array is cleared first: the copy brings no closing zero of its own, and the
         // rest of a longer earlier path would otherwise stay behind the new one.
         std::memset(s.recordings, 0, sizeof s.recordings);
         std::memcpy(s.recordings, v.data(), v.size());
         return true;
     },
     [](const Settings& s) { return s.recordings[0] ? std::string(s.recordings) : std::string("auto"); }},
};

// Text as a player may read it in a message: printable, and not endless.
std::string Shown(std::string_view text) {
    std::string shown;
    // Works on bytes, so a letter that takes two bytes in UTF-8 shows as two question marks, and
    // control characters cannot disturb the terminal.
    for (char c : text.substr(0, 40)) shown += (c >= 32 && c < 127) ? c : '?';
    return text.size() > 40 ? shown + "..." : shown;
}

// Returns true when `text` may be used. On false, an empty `problem` means the file simply does
// not exist, and otherwise it holds the reason to show.
bool ReadWhole(const std::string& path, std::string& text, std::string& problem) {
    // O_NONBLOCK keeps a named pipe at this path from holding up the start; the check below then
    // refuses it.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing settings file is the ordinary case of a player who never wrote one, so it
        // passes without a message.
        if (errno != ENOENT) problem = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        problem = "not a regular file";
        return false;
    }
    char buffer[4096];
    ssize_t n = 0;
    while (text.size() < MaxFileBytes && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    // A read that fails midway gives up the whole file, so that settings from half of it are not
    // applied.
    if (n < 0) {
        problem = std::strerror(errno);
        return false;
    }
    if (text.size() > MaxFileBytes) {
        problem = "longer than 64 KB; only its start is read";
        text.resize(MaxFileBytes);
    }
    return true;
}

const char HelpText[] =
    "usage: skyvox [OPTION]...\n"
    "Fly a helicopter low over a voxel landscape.\n"
    "\n"
    "  -f, --fullscreen      start fullscreen\n"
    "  -w, --window          start in a window\n"
    "      --size WxH        the window's size (at least 320x200), or auto (as\n"
    "                        the last run left it)\n"
    "      --scale MODE      sharp (whole factors, then smooth), pixel (whole\n"
    "                        factors only, borders around) or smooth (linear)\n"
    "      --no-intro        start the game without the intro\n"
    "      --volume N        the music's volume, 0 to 100\n"
    "      --mute            no music\n"
    "      --mouse-speed N   the pointer's speed in percent, 10 to 1000\n"
    "      --recordings DIR  where Ctrl+F12 saves recordings (default\n"
    "                        $XDG_DATA_HOME/skyvox/recordings)\n"
    "      --config FILE     read FILE instead of the settings file\n"
    "      --print-config    show the settings file's path and the settings in force\n"
    "      --record FILE     record the run into FILE\n"
    "      --replay FILE     replay the run recorded in FILE (Escape ends it)\n"
    "      --video OUT       with --replay: write the run as a video, OUT ending in\n"
    "                        .mp4, .webm or .mkv\n"
    "  -h, --help            show this help\n"
    "  -V, --version         show the version\n"
    "\n"
    "Settings file: $XDG_CONFIG_HOME/skyvox/skyvox.conf (~/.config/skyvox/skyvox.conf),\n"
    "`key = value` lines with the keys fullscreen, size, scale, intro, volume,\n"
    "mute, mouse-speed and recordings; `#` starts a comment.  The command line wins.\n"
    "Exit status: 0 the game ended, 1 no display, 2 bad settings or script,\n"
    "3 a headless run ended by its rules.\n";

}  // namespace

// The single way in for both the file and the command line. `error` is written only on failure,
// which lets ParseSettingsText take an empty one as success. Keys are compared exactly, case
// included.
bool ApplySetting(Settings& settings, std::string_view key, std::string_view value, std::string& error) {
    for (const Key& entry : Keys) {
        if (key != entry.name) continue;
        if (entry.parse(settings, value)) return true;
        error = "bad value \"" + Shown(value) + "\" for " + entry.name + ": expected " + entry.expected;
        return false;
    }
    error = "unknown setting \"" + Shown(key) + "\"";
    return false;
}

// Applies the lines in turn, so the last good line for a key wins. A bad line costs a warning and
// nothing else: the setting keeps the value it had.
std::vector<std::string> ParseSettingsText(std::string_view text, const std::string& path, Settings& settings) {
    std::vector<std::string> warnings;
    int line = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view content = text.substr(0, end);
        // The last line may lack its newline; the rest is then set to empty, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so that the number in a warning
        // matches what an editor shows.
        ++line;
        // The comment goes before the trimming: "volume = 40 # quiet" leaves "volume = 40". A
        // value in the file therefore cannot contain '#', though one given on the command line
        // can.
        content = Trim(content.substr(0, content.find('#')));
        if (content.empty()) continue;
        // Only the first '=' divides the line; later ones belong to the value, as a folder's name
        // may hold them.
        size_t equals = content.find('=');
        std::string error;
        if (equals == std::string_view::npos || Trim(content.substr(0, equals)).empty())
            error = "expected `key = value`";
        else
            ApplySetting(settings, Trim(content.substr(0, equals)), Trim(content.substr(equals + 1)), error);
        if (!error.empty()) warnings.push_back("skyvox: " + path + ":" + std::to_string(line) + ": " + error + "; line ignored");
    }
    return warnings;
}

std::vector<std::string> ReadSettingsFile(const std::string& path, Settings& settings) {
    std::string text, problem;
    bool read = ReadWhole(path, text, problem);
    std::vector<std::string> warnings;
    // The file's own trouble is listed ahead of the warnings about its lines.
    if (!problem.empty()) warnings.push_back("skyvox: " + path + ": " + problem);
    if (!read) return warnings;
    for (std::string& warning : ParseSettingsText(text, path, settings)) warnings.push_back(std::move(warning));
    return warnings;
}

std::string SettingsText(const Settings& settings) {
    std::string text;
    for (const Key& entry : Keys) text += std::string(entry.name) + " = " + entry.print(settings) + "\n";
    return text;
}

// Only names the folder, ending in '/', and makes nothing. A folder from the settings comes first,
// then XDG_DATA_HOME if absolute, then the usual place under HOME; without an absolute HOME the
// result is empty, and callers must allow for that.
std::string RecordingsFolder(const Settings& settings) {
    if (settings.recordings[0]) return std::string(settings.recordings) + "/";
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/skyvox/recordings/";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share/skyvox/recordings/";
}

std::string DefaultSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/skyvox/skyvox.conf";
    const char* home = std::getenv("HOME");
    // Unlike RecordingsFolder this never gives an empty path: without HOME it falls back to the
    // current folder.
    return std::string(home && home[0] ? home : ".") + "/.config/skyvox/skyvox.conf";
}

// Works in two passes. The scan only collects the settings given as options; the file is read
// afterwards and the collected ones are applied over it, which is how the command line wins and
// how --config can stand anywhere. An early return sets `status`, 0 for an answered request and 2
// for a mistake.
CommandLine ReadCommandLine(int argc, char** argv) {
    enum : int {
        // Options without a short letter are numbered from 256, above any character, so they
        // cannot be mistaken for 'f', ':' or '?' in the switch.
        Size = 256, ScaleOption, NoIntro, Volume, Mute, MouseSpeed, Recordings, Config, PrintConfig, Record, Replay, Video
    };
    static const option Options[] = {
        {"fullscreen", no_argument, nullptr, 'f'},
        {"window", no_argument, nullptr, 'w'},
        {"size", required_argument, nullptr, Size},
        {"scale", required_argument, nullptr, ScaleOption},
        {"no-intro", no_argument, nullptr, NoIntro},
        {"volume", required_argument, nullptr, Volume},
        {"mute", no_argument, nullptr, Mute},
        {"mouse-speed", required_argument, nullptr, MouseSpeed},
        {"recordings", required_argument, nullptr, Recordings},
        {"config", required_argument, nullptr, Config},
        {"print-config", no_argument, nullptr, PrintConfig},
        {"record", required_argument, nullptr, Record},
        {"replay", required_argument, nullptr, Replay},
        {"video", required_argument, nullptr, Video},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    CommandLine result;
    std::vector<std::pair<std::string, std::string>> given;  // applied over the file, in order
    std::string path = DefaultSettingsPath();
    bool print = false;
    optind = 0;  // a fresh scan, also for a second call
    opterr = 0;  // our own one-line messages
    for (;;) {
        int index = -1;
        // The leading ':' in the short options makes a missing value come back as ':' instead of
        // '?', so the two mistakes get different messages.
        int c = getopt_long(argc, argv, ":fwhV", Options, &index);
        if (c == -1) break;
        // optarg is null for options that take no value.
        const char* value = optarg ? optarg : "";
        switch (c) {
        // Both switches write the same key, so with "-f -w" the later one decides and the run
        // starts in a window.
        case 'f': given.emplace_back("fullscreen", "yes"); break;
        case 'w': given.emplace_back("fullscreen", "no"); break;
        case Size: given.emplace_back("size", value); break;
        case ScaleOption: given.emplace_back("scale", value); break;
        case NoIntro: given.emplace_back("intro", "no"); break;
        case Volume: given.emplace_back("volume", value); break;
        case Mute: given.emplace_back("mute", "yes"); break;
        case MouseSpeed: given.emplace_back("mouse-speed", value); break;
        case Recordings: given.emplace_back("recordings", value); break;
        case Config: path = value; break;
        case PrintConfig: print = true; break;
        case Record: result.record = value; break;
        case Replay: result.replay = value; break;
        case Video: result.video = value; break;
        // Answered at once, before any settings file is read, so a broken file cannot get in the
        // way of the help.
        case 'h':
            std::fputs(HelpText, stdout);
            result.status = 0;
            return result;
        case 'V':
            std::printf("skyvox %s\n", SKYVOX_VERSION);
            result.status = 0;
            return result;
        case ':':
            std::fprintf(stderr, "skyvox: option %s needs a value (skyvox --help lists the options)\n", argv[optind - 1]);
            result.status = 2;
            return result;
        default:
            std::fprintf(stderr, "skyvox: unknown option %s (skyvox --help lists the options)\n",
                         Shown(argv[optind - 1]).c_str());
            result.status = 2;
            return result;
        }
    }
    // getopt_long moves plain arguments to the end as it scans, so a stray word is found here even
    // if it stood between options.
    if (optind < argc) {
        std::fprintf(stderr, "skyvox: unexpected argument \"%s\" (skyvox --help lists the options)\n",
                     Shown(argv[optind]).c_str());
        result.status = 2;
        return result;
    }
    // Tested after the scan, so --video may come before --replay.
    if (!result.video.empty() && result.replay.empty()) {
        std::fprintf(stderr, "skyvox: --video needs --replay FILE (skyvox --help lists the options)\n");
        result.status = 2;
        return result;
    }
    // Passed on through the environment, where the recording code looks for it; the 1 replaces a
    // value inherited from the shell. Without the option an inherited value stays in force.
    if (!result.record.empty()) setenv("SKYVOX_RECORD", result.record.c_str(), 1);
    if (!result.replay.empty()) setenv("SKYVOX_REPLAY", result.replay.c_str(), 1);
    // Mistakes in the file are only warnings and the run goes on, while a bad value on the command
    // line below ends it with status 2.
    for (const std::string& warning : ReadSettingsFile(path, result.settings)) std::fprintf(stderr, "%s\n", warning.c_str());
    for (const auto& [key, value] : given) {
        std::string error;
        if (!ApplySetting(result.settings, key, value, error)) {
            // The key serves as the option's name here. That holds for "intro" as well, which has
            // no option of that name, because --no-intro supplies a fixed value that always
            // parses.
            std::fprintf(stderr, "skyvox: --%s: %s\n", key.c_str(), error.c_str());
            result.status = 2;
            return result;
        }
    }
    // Comes after the options are applied, so it shows the settings in force. The path is printed
    // behind a '#', so the output can itself be saved as a settings file.
    if (print) {
        std::printf("# settings file: %s\n%s", path.c_str(), SettingsText(result.settings).c_str());
        result.status = 0;
    }
    return result;
}

// Looks at the first argument alone and returns true when it has printed an answer; with anything
// else, or no argument, it prints nothing.
bool AnswerAboutOption(int argc, char** argv, const char* program, const char* usage) {
    if (argc < 2) return false;
    std::string_view option = argv[1];
    if (option == "--help" || option == "-h") {
        std::printf("usage: %s\n", usage);
        return true;
    }
    if (option == "--version" || option == "-V") {
        std::printf("%s (skyvox) %s\n", program, SKYVOX_VERSION);
        return true;
    }
    return false;
}

}  // namespace machine
