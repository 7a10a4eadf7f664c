// The exporter's files, read back by FFmpeg's own programs: the lossless
// kind gives back every pixel and sample handed in; the shared kinds carry
// the streams, size and length asked for.
#include "video_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command_output.h"
#include "headless_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandOutput;

constexpr int Frames = 12;
constexpr int Rate = 44100;

struct Screen {
    std::vector<uint8_t> video = std::vector<uint8_t>(640 * 200);
    uint8_t registers[768] = {};
};

// A picture a frame that no two frames share: stripes that move, and a
// palette of every 6-bit level.
Screen ScreenOf(int frame) {
    Screen s;
    // Only the first 64000 bytes are filled, a picture of 320 x 200. Each frame shifts the values
    // by 17, at most 187 in all, so they don't come round to an earlier frame's.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) s.video[size_t(y * 320 + x)] = uint8_t((x + 3 * y + 17 * frame) & 255);
    for (int i = 0; i < 768; ++i) s.registers[i] = uint8_t((i * 7 + frame) & 63);
    return s;
}

// Runs from -10000 to 9999. The channels start 1000 apart (-10000 and -9000 at n = 0), so swapped
// channels are noticed.
int16_t SampleAt(int64_t n, int channel) { return int16_t(((n * 37 + channel * 1000) % 20000) - 10000); }

// Writes the frames with a 60th of a second of sound after each.
void Export(const fs::path& out, machine::VideoSettings settings) {
    std::string error;
    machine::VideoExportPtr video = machine::OpenVideoExport(out.string(), settings, error);
    ASSERT_TRUE(video) << error;
    // Samples handed over so far, counted per channel.
    int64_t done = 0;
    for (int f = 0; f < Frames; ++f) {
        Screen s = ScreenOf(f);
        ASSERT_TRUE(machine::AddVideoFrame(*video, 1, s.video.data(), s.registers, error)) << error;
        // Worked out from the start of the video and not added up frame by frame, so a rate that
        // doesn't divide evenly can't drift. At 60 frames a second it grows by 735.
        int64_t due = int64_t(f + 1) * Rate / settings.framesPerSecond;
        std::vector<int16_t> samples;
        for (; done < due; ++done)
            for (int c = 0; c < 2; ++c) samples.push_back(SampleAt(done, c));
        // The count is per channel: 1470 interleaved values are passed as 735.
        ASSERT_TRUE(machine::AddAudio(*video, samples.data(), int32_t(samples.size() / 2), error)) << error;
    }
    ASSERT_TRUE(machine::FinishVideoExport(*video, error)) << error;
}

// Widens six bits to eight by repeating the top bits, so the ends stay the ends: 0 gives 0, 63
// gives 255, and 32 gives 130.
uint8_t Level8(uint8_t six) { return uint8_t((six << 2) | (six >> 4)); }

TEST(VideoExport, TheLosslessKindDecodesToEveryPixelAndSampleHandedIn) {
    fs::path folder = testsupport::FreshFolder("video_lossless");
    fs::path out = folder / "run.mkv";
    machine::VideoSettings settings;
    settings.width = 320;
    settings.height = 200;
    Export(out, settings);
    std::string rgb = CommandOutput("ffmpeg -v error -i " + out.string() + " -f rawvideo -pix_fmt rgb24 -");
    // ASSERT, since the loop below indexes by these sizes and would read past the end of a shorter
    // output.
    ASSERT_EQ(rgb.size(), size_t(Frames) * 320 * 200 * 3);
    for (int f = 0; f < Frames; ++f) {
        Screen s = ScreenOf(f);
        // Differences are counted, so a bad frame gives one failure and not thousands.
        int wrong = 0;
        for (size_t p = 0; p < 320 * 200; ++p)
            for (int c = 0; c < 3; ++c)
                wrong += uint8_t(rgb[(size_t(f) * 64000 + p) * 3 + size_t(c)]) != Level8(s.registers[s.video[p] * 3 + c]);
        EXPECT_EQ(wrong, 0) << "frame " << f;
    }
    std::string pcm = CommandOutput("ffmpeg -v error -i " + out.string() + " -f s16le -");
    int64_t expected = int64_t(Frames) * Rate / settings.framesPerSecond;
    // Four bytes for each moment: two channels of 16 bits.
    ASSERT_EQ(pcm.size(), size_t(expected) * 4);
    int wrong = 0;
    for (int64_t n = 0; n < expected; ++n)
        for (int c = 0; c < 2; ++c) {
            size_t at = size_t(n * 4 + c * 2);
            // Low byte first. The casts to uint8_t keep a negative char from spreading its sign
            // over the other byte: F0 D8 gives -10000.
            wrong += int16_t(uint8_t(pcm[at]) | uint8_t(pcm[at + 1]) << 8) != SampleAt(n, c);
        }
    EXPECT_EQ(wrong, 0);
    // Shown at 4:3 although stored at 320 x 200.
    EXPECT_EQ(CommandOutput("ffprobe -v error -select_streams v -show_entries stream=sample_aspect_ratio -of csv=p=0 " +
                            out.string()),
              "5:6\n");
}

// The names of an MP4's top-level boxes, in file order.
std::string TopLevelBoxes(const fs::path& file) {
    std::string bytes = testsupport::ReadFile(file), names;
    // Each box starts with its size, four bytes with the highest first and the header counted in,
    // then its four-letter name. The condition keeps a cut-off header from being read.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        uint64_t size = uint64_t(uint8_t(bytes[at])) << 24 | uint64_t(uint8_t(bytes[at + 1])) << 16 |
                        uint64_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        names += (names.empty() ? "" : " ") + bytes.substr(at + 4, 4);
        // A size of 0 or 1 has a special meaning in MP4, and 0 would keep the loop in place. The
        // name is already noted, so the walk ends here.
        if (size < 8) break;
        at += size;
    }
    return names;
}

TEST(VideoExport, EachSharedKindHasItsStreamsSizeAndLength) {
    fs::path folder = testsupport::FreshFolder("video_shared");
    struct Case {
        const char* name;
        const char* streams;
    } cases[] = {{"run.mp4", "h264,960,720\naac\n"}, {"run.webm", "vp9,960,720\nopus\n"}};
    for (const Case& c : cases) {
        fs::path out = folder / c.name;
        // Default settings, which the expected 960 x 720 relies on.
        Export(out, machine::VideoSettings{});
        EXPECT_EQ(CommandOutput("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                out.string()),
                  c.streams)
            << c.name;
        // The added 0 follows the line's newline, where stod stops, so it doesn't alter a
        // duration. If ffprobe prints nothing, it gives 0 and a failed comparison instead of an
        // exception.
        double seconds = std::stod(
            CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + out.string()) + "0");
        // The tolerance is a little under two frames.
        EXPECT_NEAR(seconds, Frames / 60.0, 0.03) << c.name;
    }
    // The index before the media: a page plays the MP4 as it comes.
    std::string boxes = TopLevelBoxes(folder / "run.mp4");
    // rfind from position 0 matches only at the beginning.
    EXPECT_EQ(boxes.rfind("ftyp moov ", 0), 0u) << boxes;
    EXPECT_NE(boxes.find(" mdat"), std::string::npos) << boxes;
}

TEST(VideoExport, AnUnknownKindOrAnUnwritableFolderIsOneLineAndNoFile) {
    fs::path folder = testsupport::FreshFolder("video_refused");
    std::string error;
    EXPECT_FALSE(machine::OpenVideoExport((folder / "run.avi").string(), {}, error));
    EXPECT_EQ(error, "a video's name ends in .mp4, .webm or .mkv: " + (folder / "run.avi").string());
    // The ending is a known one here, so it is the missing folder that is refused.
    EXPECT_FALSE(machine::OpenVideoExport((folder / "none" / "run.mkv").string(), {}, error));
    EXPECT_EQ(error.rfind("cannot write ", 0), 0u) << error;
    // A symlink in the way is replaced, never written through.
    fs::path target = folder / "target";
    testsupport::WriteFile(target, "keep");
    fs::create_symlink(target, folder / "link.mkv");
    machine::VideoSettings small;
    small.width = 320, small.height = 200;
    Export(folder / "link.mkv", small);
    EXPECT_EQ(testsupport::ReadFile(target), "keep");
    EXPECT_FALSE(fs::is_symlink(folder / "link.mkv"));
    // Abandoned, nothing is left behind.
    {
        // The pointer goes at the end of the block without FinishVideoExport, which is what
        // abandons the video.
        machine::VideoExportPtr video = machine::OpenVideoExport((folder / "gone.mkv").string(), small, error);
        ASSERT_TRUE(video) << error;
    }
    int files = 0;
    // Counts everything but the two expected names, so a leftover under a temporary name is found
    // too, as is one from the refused openings.
    for (auto& entry : fs::directory_iterator(folder)) files += entry.path().filename() != "target" && entry.path().filename() != "link.mkv";
    EXPECT_EQ(files, 0);
}

}  // namespace
