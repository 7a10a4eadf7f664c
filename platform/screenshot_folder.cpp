/*
 * Works out the folder for screenshots from the user's environment and makes it on the way.
 * ScreenshotFolder reads the desktop's user-dirs.dirs and hands its text to ScreenshotFolderFrom,
 * which touches no file and so depends on its arguments alone. An unreadable file counts as empty
 * text and leads to the Pictures default. Failure is told by an empty string throughout.
 */
#include "screenshot_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace machine {
namespace {

constexpr size_t MaxUserDirsBytes = 16 * 1024;

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of XDG_PICTURES_DIR="..." in user-dirs.dirs: a quoted path,
// absolute or starting with $HOME/; empty when there is no usable line.
std::string PicturesDir(std::string_view home, std::string_view text) {
    // A later usable line replaces an earlier one, while an unusable line leaves what was found.
    std::string found;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::string_view key = "XDG_PICTURES_DIR=";
        if (line.substr(0, key.size()) != key) continue;
        std::string_view value = line.substr(key.size());
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // Five characters are dropped, not six, to keep the slash: with home /home/u, $HOME/Bilder
        // becomes /home/u/Bilder.
        if (value.substr(0, 6) == "$HOME/") found = std::string(home) + std::string(value.substr(5));
        else if (value == "$HOME") found = std::string(home);
        else if (!value.empty() && value.front() == '/') found = std::string(value);
    }
    return found;
}

std::string ReadSmallFile(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a named pipe; the fstat below then turns away
    // whatever is not a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[4096];
        ssize_t n = 0;
        while (text.size() < MaxUserDirsBytes && (n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    }
    close(fd);
    return text;
}

}  // namespace

// Each missing level made in turn; an existing one must be a folder.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 to skip the root, and a level is made only where a slash follows it,
    // hence the ending '/' that callers must give.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string level = path.substr(0, slash);
        // EEXIST also comes back for a plain file of that name; the stat at the end catches that.
        if (mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ScreenshotFolderFrom(std::string_view home, std::string_view userDirs) {
    if (home.empty() || home.front() != '/') return {};
    std::string pictures = PicturesDir(home, userDirs);
    if (pictures.empty()) pictures = std::string(home) + "/Pictures";
    while (pictures.size() > 1 && pictures.back() == '/') pictures.pop_back();
    return pictures + "/skyvox/";
}

std::string ScreenshotFolder() {
    const char* home = std::getenv("HOME");
    if (!home) return {};
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over as if unset.
    std::string configHome = config && config[0] == '/' ? config : std::string(home) + "/.config";
    std::string folder = ScreenshotFolderFrom(home, ReadSmallFile(configHome + "/user-dirs.dirs"));
    if (folder.empty() || !MakeFolders(folder)) return {};
    return folder;
}

}  // namespace machine
