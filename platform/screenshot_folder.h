// Where the window's screenshots go: $XDG_PICTURES_DIR/skyvox/, the
// pictures folder as the desktop's user-dirs.dirs names it, else
// ~/Pictures/skyvox/.
#pragma once

#include <string>
#include <string_view>

namespace machine {

// The folder, from HOME and the text of user-dirs.dirs (empty when there is
// none); ends in '/'.  Empty when HOME is unset or not absolute.
std::string ScreenshotFolderFrom(std::string_view home, std::string_view userDirs);

// Makes the folder `path` (ending in '/') with every missing parent; an
// existing one must be a folder.
bool MakeFolders(const std::string& path);

// The folder for this user, made when missing (with its parents); ends in
// '/'.  Empty when it cannot be made: the screenshot then goes to the
// current folder.
std::string ScreenshotFolder();

}  // namespace machine
