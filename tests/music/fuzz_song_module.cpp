// libFuzzer target: LoadSongModule's reading and checks on any bytes, and a
// little mixing of whatever loads.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = memfd_create("module", 0);
    if (fd < 0) return 0;
    if (size > 0 && write(fd, data, size) != ssize_t(size)) {
        close(fd);
        return 0;
    }
    kit::SongMixer song;
    song.Rate = 22050;
    uint8_t header[kit::ModuleHeaderSize];
    int16_t result = kit::LoadSongImage(int16_t(fd), 0, song, header);
    close(fd);
    if (result == kit::ModuleLoaded) {
        if (header[kit::GdmHeaderSize] != 0) __builtin_trap();
        std::vector<int16_t> samples(2 * 2048);
        kit::LimitSongChannels(song, header[0] % 33);
        kit::MixSong(song, samples.data(), 2048);
    } else if (song.Module) {
        __builtin_trap();  // a failed load holds nothing
    }
    kit::FreeSong(song);
    return 0;
}
