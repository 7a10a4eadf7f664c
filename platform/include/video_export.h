// A run as a video file, through FFmpeg's libraries: the picture as the
// window shows it (4:3, sharp scaling) at a constant frame rate, and the
// sound beside it.  The kind of file follows the name's extension:
//   .mp4  H.264 and AAC
//   .webm VP9 and Opus
//   .mkv  FFV1 and 16-bit PCM, both lossless (for tests and archives)
// An MP4 has its index first (a player starts before the whole file came).
// The file is written under a temporary name beside the final one and moved
// into place when it is whole, so no symlink is written through and no half
// file carries the name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace machine {

struct VideoSettings {
    // Even; any other shape than 4:3 is shown at 4:3.  0 x 0: the kind's own
    // size, 960 x 720 for .mp4 and .webm, the screen's 320 x 200 for .mkv.
    int32_t width = 0, height = 0;
    int32_t framesPerSecond = 60;
    int32_t audioRate = 44100;          // of the samples handed in
    int32_t audioChannels = 2;          // 0: no sound
};

struct VideoExport;
struct VideoExportDeleter {
    void operator()(VideoExport* video) const;
};
using VideoExportPtr = std::unique_ptr<VideoExport, VideoExportDeleter>;

// Opens `path` for writing; null with `error` set to one line.
VideoExportPtr OpenVideoExport(const std::string& path, const VideoSettings& settings, std::string& error);

// The screen for the next frame: `mode` as machine::Mode (0 text: a black
// picture), video memory of 320 or 640 x 200, the 6-bit colour registers.
bool AddVideoFrame(VideoExport& video, int32_t mode, const uint8_t* videoMemory, const uint8_t registers[768],
                   std::string& error);
// Interleaved 16-bit samples that follow the frames handed in so far.
bool AddAudio(VideoExport& video, const int16_t* samples, int32_t frames, std::string& error);
// Frames added so far.
int64_t VideoFrames(const VideoExport& video);
// Writes what is buffered and the file's index, and moves the file into
// place.  Without a finish the temporary file is removed.
bool FinishVideoExport(VideoExport& video, std::string& error);

}  // namespace machine
