// Files the machine writes (captures, screenshots): written whole into a new
// temporary file beside the final name, then moved into place, so that no
// existing file or symlink is ever written through and no half-written file
// ever carries the final name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace machine {

// Writes `size` bytes as `path`, replacing what had that name (a symlink
// there is replaced, not followed).  False with errno set on failure; then
// nothing is left behind.
bool WriteFileSafely(const std::string& path, const void* data, size_t size);

// Writes `size` bytes under the first of the names nameOf(0) .. nameOf(count
// - 1) that is still free (all in one folder); never replaces a file.
// Returns the index taken, or -1 with errno set (EEXIST: every name taken).
int WriteUnderFreeName(const std::function<std::string(int)>& nameOf, int count, const void* data, size_t size);

// True when new files can be made in `folder`; false with errno set.
bool FolderTakesFiles(const std::string& folder);

// Writes all of `size` bytes at the descriptor's position; false on error.
bool WriteAllBytes(int fd, const void* data, size_t size);

}  // namespace machine
