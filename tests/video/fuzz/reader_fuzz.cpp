// The clip reader on any bytes: the header phase, the movie list and every
// chunk up to the reader's failure, frames drawn into a screen.  It must
// never crash, hang or read out of bounds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "avi_reader.h"

namespace {

int ClipFile() {
    static int fd = memfd_create("Test.avi", 0);
    if (fd < 0) std::abort();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t screen[320 * 200];
    int fd = ClipFile();
    if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size))) std::abort();
    video::AviClip clip;
    video::ClipFrame frame;
    if (video::OpenClip(clip, "/proc/self/fd/" + std::to_string(fd)) && video::FindMovieList(clip)) {
        for (;;) {
            video::Chunk chunk = video::ReadChunk(clip, frame);
            if (chunk == video::Chunk::Failed) break;
            if (chunk == video::Chunk::Frame) video::DrawFrame(frame, screen);
        }
    }
    video::CloseClip(clip);
    return 0;
}
