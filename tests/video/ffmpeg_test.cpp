// The reader and the player against Debian's ffmpeg: clips that ffmpeg
// makes, read frame for frame as ffmpeg decodes them; makeclip's clip as
// ffprobe sees it; clipshow showing it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "avi_reader.h"
#include "byte_order.h"
#include "headless_run.h"

namespace {

using namespace video;
namespace fs = std::filesystem;
using testsupport::ReadFile;

int Shell(const fs::path& folder, const std::string& command) {
    // The && keeps the command from running in the wrong folder when cd fails. The result is the
    // raw status of std::system, which callers only compare with 0.
    return std::system(("cd '" + folder.string() + "' && " + command).c_str());
}

// There is no check of the length: four bytes must exist from at on.
uint32_t Get32(const std::string& b, size_t at) { return machine::ReadLe32(b.data() + at); }

// Debian 12's ffmpeg names uncompressed video chunks 'NNdc'; ours are 'NNdb'.
void RenameVideoChunks(std::string& bytes, size_t from, size_t to, bool inMovie) {
    // Works in place on the chunks between from and to, and stops when fewer than the 8 bytes of a
    // header are left. No replacement changes a length, so the sizes and offsets in the file stay
    // true.
    for (size_t at = from; at + 8 <= to;) {
        std::string id = bytes.substr(at, 4);
        uint32_t size = Get32(bytes, at + 4);
        if (id == "RIFF" || id == "LIST") {
            // A list has its four-letter type behind the size, so its children start 12 bytes in,
            // while the size counts from byte 8. The smaller of the two ends keeps a list from
            // reaching past its parent. Only direct children of 'movi' are treated as movie
            // chunks.
            RenameVideoChunks(bytes, at + 12, std::min<size_t>(to, at + 8 + size), bytes.substr(at + 8, 4) == "movi");
        } else if (id == "idx1") {
            // An index entry is 16 bytes and begins with the id of its chunk. It is renamed along
            // with the chunk so that the index and the movie list agree.
            for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
                if (bytes.compare(e + 2, 2, "dc") == 0) bytes.replace(e + 2, 2, "db");
        } else if (inMovie && id.compare(2, 2, "dc") == 0) {
            bytes.replace(at + 2, 2, "db");
        }
        // A chunk of odd size is followed by a pad byte that its size does not count: size 3 moves
        // on by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
}

// What ffmpeg decodes: each frame's indices (top row first), its palette
// (blue, green, red, alpha) and its colours.
struct Decoded {
    // Entry f of each vector belongs to frame f. A colour takes three bytes, red first.
    std::vector<std::string> indices, palettes, colours;
};

// Runs ffmpeg twice, once for the indices with their palette and once for finished colours, so
// that the palette can be checked apart from the pixels. The raw files land beside the clip and
// replace those of an earlier call. A failed run is recorded but still returns, with frames
// missing, so callers check the counts.
Decoded Decode(const fs::path& clip, int width, int height) {
    Decoded d;
    fs::path folder = clip.parent_path();
    EXPECT_EQ(Shell(folder, "ffmpeg -nostdin -v error -i '" + clip.string() + "' -f rawvideo -pix_fmt pal8 -y pal8.raw"), 0);
    EXPECT_EQ(Shell(folder, "ffmpeg -nostdin -v error -i '" + clip.string() + "' -f rawvideo -pix_fmt rgb24 -y rgb24.raw"), 0);
    std::string pal8 = ReadFile(folder / "pal8.raw"), rgb = ReadFile(folder / "rgb24.raw");
    // A pal8 frame is one byte a pixel followed by 256 entries of 4 bytes: 96 by 64 gives 6144 +
    // 1024 = 7168.
    size_t pixels = size_t(width * height), frame = pixels + 1024;
    // Only whole frames are taken; a piece left at the end is dropped and shows up as a wrong
    // count.
    for (size_t at = 0; at + frame <= pal8.size(); at += frame) {
        d.indices.push_back(pal8.substr(at, pixels));
        d.palettes.push_back(pal8.substr(at + pixels, 1024));
    }
    for (size_t at = 0; at + 3 * pixels <= rgb.size(); at += 3 * pixels) d.colours.push_back(rgb.substr(at, 3 * pixels));
    return d;
}

// Holds what a test needs after the file is closed: the clip's header fields and palette, copies
// of the frames, one letter a chunk, and the message that ended the reading.
struct Read {
    AviClip clip;
    std::vector<ClipFrame> frames;
    std::string chunks;
    const char* message = nullptr;
};

// Goes through the reader's phases in their order: header, movie list, then chunks until one
// fails. A good clip ends in a failure as well, so message is expected to be set.
Read ReadAll(const fs::path& file) {
    Read r;
    EXPECT_TRUE(OpenClip(r.clip, file.string())) << r.clip.Message;
    EXPECT_TRUE(FindMovieList(r.clip)) << r.clip.Message;
    ClipFrame frame;
    // The bound ends the test if the reader never fails. In that case message stays null.
    for (int turn = 0; turn < 1000 && !r.message; ++turn) {
        switch (ReadChunk(r.clip, frame)) {
            // The same frame object is filled on every turn, so a copy has to be kept.
            case Chunk::Frame: r.chunks += 'F', r.frames.push_back(frame); break;
            case Chunk::PaletteChange: r.chunks += 'P'; break;
            case Chunk::Audio: r.chunks += 'A'; break;
            case Chunk::Failed: r.message = r.clip.Message; break;
        }
    }
    CloseClip(r.clip);
    return r;
}

// Every frame pixel for pixel, and every colour shown through the palette.
void ExpectSameAsFfmpeg(const Read& read, const Decoded& decoded, int width, int height, size_t frames) {
    // These counts come first because the loops below index by frame without a further check. A
    // failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(decoded.indices.size(), frames);
    ASSERT_EQ(decoded.colours.size(), frames);
    ASSERT_EQ(read.frames.size(), frames);
    const auto& palette = read.clip.ClipPalette;
    for (size_t f = 0; f < frames; ++f) {
        const ClipFrame& frame = read.frames[f];
        ASSERT_EQ(frame.Rows, height);
        ASSERT_EQ(frame.Width, width);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The reader's rows lie VisibleBytes apart whatever the width of the clip, while
                // ffmpeg's are packed with exactly width bytes each.
                uint8_t index = frame.Pixels[size_t(y * VisibleBytes + x)];
                ASSERT_EQ(index, uint8_t(decoded.indices[f][size_t(y * width + x)])) << f << ": " << x << "," << y;
                // The palette has blue first and ffmpeg's colours have red first, hence 2 - k: for
                // index 5 the red is palette byte 22.
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(palette[size_t(4 * index + 2 - k)], uint8_t(decoded.colours[f][size_t(3 * (y * width + x) + k)]))
                        << f << ": " << x << "," << y << " component " << k;
            }
        }
    }
}

TEST(Ffmpeg, ClipsItMakesAreReadFrameForFrame) {
    struct Case {
        const char* name;
        int width, height;
        bool audio;
    } cases[] = {{"Width96", 96, 64, false}, {"Width107", 107, 64, false}, {"AudioAhead", 96, 64, true}};
    for (const Case& c : cases) {
        fs::path folder = testsupport::FreshFolder(std::string("ffmpeg-") + c.name);
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // Half a second at 10 a second gives the 5 frames. The audio is mapped first, which makes
        // the video stream 1 and puts a foreign stream ahead of it. flipped_raw_rgb stores the
        // rows bottom first, as the reader expects them.
        ASSERT_EQ(Shell(folder, "ffmpeg -nostdin -v error " + std::string(c.audio ? "-f lavfi -i anullsrc=r=11025:cl=mono:d=0.5 " : "") +
                                  "-f lavfi -i testsrc=size=" + size + ":rate=10:duration=0.5 " +
                                  (c.audio ? "-map 0:a -map 1:v -c:a pcm_u8 " : "") +
                                  "-frames:v 5 -pix_fmt pal8 -c:v rawvideo -fflags +bitexact -flipped_raw_rgb 1 x.avi"),
                  0)
            << c.name;
        std::string bytes = ReadFile(folder / "x.avi");
        Read asMade = ReadAll(folder / "x.avi");
        // Under ffmpeg's own chunk names the reader stops at the first video chunk. With sound,
        // one audio chunk comes before it.
        EXPECT_STREQ(asMade.message, CompressedFrame) << c.name;
        EXPECT_EQ(asMade.chunks, c.audio ? "A" : "") << c.name;
        // The walk starts at the top of the file, outside any movie list.
        RenameVideoChunks(bytes, 0, bytes.size(), false);
        testsupport::WriteFile(folder / "x.avi", bytes);
        Read read = ReadAll(folder / "x.avi");
        EXPECT_EQ(read.clip.NonVideoStreams, c.audio ? 1 : 0) << c.name;
        EXPECT_EQ(read.clip.TotalFrames, 5) << c.name;
        EXPECT_EQ(std::count(read.chunks.begin(), read.chunks.end(), 'F'), 5) << c.name;
        if (c.audio) {
            // How the sound is split into chunks is left to ffmpeg, so only its presence is
            // checked.
            EXPECT_GT(std::count(read.chunks.begin(), read.chunks.end(), 'A'), 0);
        }
        // The helper's messages give frame and pixel only; this adds the name of the case to them.
        SCOPED_TRACE(c.name);
        ExpectSameAsFfmpeg(read, Decode(folder / "x.avi", c.width, c.height), c.width, c.height, 5);
    }
}

// Tests that decode this clip copy it to a folder of their own first, because Decode writes its
// raw files beside the clip.
fs::path BuiltClip() { return testsupport::BinFolder() / "Test.avi"; }

TEST(Makeclip, ItsClipIsReadAsFfmpegDecodesIt) {
    fs::path folder = testsupport::FreshFolder("makeclip-read");
    fs::copy_file(BuiltClip(), folder / "Test.avi");
    Read read = ReadAll(folder / "Test.avi");
    EXPECT_EQ(read.clip.FrameWidth, 106);
    EXPECT_EQ(read.clip.FrameHeight, 86);
    EXPECT_EQ(read.clip.RowStride, 108);
    EXPECT_STREQ(read.message, SomethingWrong) << "the index behind the last frame";
    ExpectSameAsFfmpeg(read, Decode(folder / "Test.avi", 106, 86), 106, 86, size_t(read.clip.TotalFrames));
    // 6-bit levels stored as (v << 2) | (v >> 4): a quarter gives v back.
    for (size_t i = 0; i < 1024; ++i) {
        if (i % 4 == 3) continue;
        int v = read.clip.ClipPalette[i] / 4;
        // Level 33 is stored as 132 | 2 = 134, and 134 / 4 is 33 again. The fourth byte of an
        // entry is no colour and is passed over.
        EXPECT_EQ(read.clip.ClipPalette[i], (v << 2) | (v >> 4)) << i;
    }
}

TEST(Makeclip, FfprobeSeesOneRawPal8StreamAndFfmpegHasNothingToSay) {
    fs::path folder = testsupport::FreshFolder("makeclip-probe");
    fs::copy_file(BuiltClip(), folder / "Test.avi");
    ASSERT_EQ(Shell(folder, "ffprobe -v error -count_frames -show_entries "
                          "stream=codec_type,codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames "
                          "-of default=noprint_wrappers=1 Test.avi > probe.txt"),
              0);
    // The lines come in ffprobe's own order, not in that of the request. Byte 48 holds the frame
    // count of the main header: 12 bytes of RIFF, 12 of the header list, 8 of the chunk header and
    // four fields of 4 bytes come before it.
    EXPECT_EQ(ReadFile(folder / "probe.txt"),
              "codec_name=rawvideo\ncodec_type=video\nwidth=106\nheight=86\npix_fmt=pal8\nr_frame_rate=10/1\n"
              "nb_read_frames=" + std::to_string(Get32(ReadFile(folder / "Test.avi"), 48)) + "\n");
    // Decodes every frame and throws the result away. At this log level the file receives errors
    // only, so it must stay empty.
    ASSERT_EQ(Shell(folder, "ffmpeg -nostdin -v error -i Test.avi -f null - > said.txt 2>&1"), 0);
    EXPECT_EQ(ReadFile(folder / "said.txt"), "");
}

TEST(Makeclip, WritesTheSameBytesOnEveryRun) {
    fs::path folder = testsupport::FreshFolder("makeclip-again");
    testsupport::CopyPrograms(folder, {"makeclip"});
    // Without an argument makeclip writes Test.avi, otherwise the file named. Both are compared
    // with the clip from the build, which makes three separate runs.
    ASSERT_EQ(Shell(folder, "./makeclip && ./makeclip again.avi"), 0);
    std::string built = ReadFile(BuiltClip());
    EXPECT_EQ(ReadFile(folder / "Test.avi"), built);
    EXPECT_EQ(ReadFile(folder / "again.avi"), built);
    EXPECT_GT(Get32(built, 48), 90u);
}

TEST(Clipshow, ShowsTheClipStretchedInItsColoursPassAfterPass) {
    fs::path folder = testsupport::FreshFolder("clipshow-run");
    testsupport::CopyPrograms(folder, {"clipshow"});
    fs::copy_file(BuiltClip(), folder / "Test.avi");
    Decoded decoded = Decode(folder / "Test.avi", 106, 86);
    ASSERT_FALSE(decoded.indices.empty());
    // The cards take about 19 s and the clip about 15 s.
    testsupport::RunOptions options;
    // One pass takes about 19 + 15 = 34 s. Second 25 thus falls into the first showing of the
    // clip, and second 75 into the third pass, when two whole passes have been printed.
    options.script = "25 snap clip\n75 key SPACE\n";
    testsupport::RunResult run = testsupport::RunHeadless(folder, "clipshow", options);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string pass = " Q U I L L M E R E\n            P R E S E N T S\n     V   A   N   T   O   R   E   X \n"
                             "         D E S I G N E D   B Y   \n      O R L E N Z\n";
    EXPECT_EQ(run.transcript.substr(0, 2 * pass.size()), pass + pass);
    testsupport::Capture capture = testsupport::ReadCapture(folder / "snaps" / "clip.png");
    ASSERT_TRUE(capture.ok);
    // Which frame is showing: the one that matches at (0, 28) on.
    size_t shown = decoded.indices.size();
    // shown keeps the value size() until a frame matches. Clip pixel (x, y) stands at screen (3x,
    // 28 + 2y), so the last one, (105, 85), is at (315, 198).
    for (size_t f = 0; f < decoded.indices.size() && shown == decoded.indices.size(); ++f) {
        bool same = true;
        for (int y = 0; y < 86 && same; ++y)
            for (int x = 0; x < 106 && same; ++x) same = capture.At(3 * x, 28 + 2 * y) == uint8_t(decoded.indices[f][size_t(y * 106 + x)]);
        if (same) shown = f;
    }
    ASSERT_LT(shown, decoded.indices.size()) << "no frame of the clip on the screen";
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int row = (y - 28) / 2, column = x / 3;
            // Every other row below 28 is black, and so are columns 318 and 319, as 318 / 3 is
            // 106. The test for y >= 28 is needed because -1 / 2 is 0 in C++ and would pass row 27
            // off as picture row 0.
            bool picture = y >= 28 && (y - 28) % 2 == 0 && row < 86 && column < 106;
            int want = picture ? uint8_t(decoded.indices[shown][size_t(row * 106 + column)]) : 0;
            ASSERT_EQ(capture.At(x, y), want) << x << "," << y;
        }
    }
    // The clip stands at level 1 after its fade-in.
    const std::string& palette = decoded.palettes[shown];
    // A stored 255 becomes 63 in the register's six bits and 62 at level 1. The cast to uint8_t
    // matters where char is signed, since bytes above 127 would turn negative.
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(capture.registers[size_t(3 * c + k)], std::max(uint8_t(palette[size_t(4 * c + 2 - k)]) / 4 - 1, 0))
                << c << " " << k;
}

TEST(Clipshow, AMissingClipIsReportedOnThePictureAndLeftBehindEmpty) {
    fs::path folder = testsupport::FreshFolder("clipshow-missing");
    testsupport::CopyPrograms(folder, {"clipshow"});
    testsupport::RunResult run = testsupport::RunHeadless(folder, "clipshow");
    EXPECT_EQ(run.status, 0) << run.err;
    // No Test.avi was copied in, so the program meets the empty file that its own opening leaves
    // behind. The message is the whole transcript: no card is shown before it.
    EXPECT_EQ(run.transcript, std::string(FileIsEmpty) + "\n");
    EXPECT_TRUE(fs::exists(folder / "Test.avi"));
    EXPECT_EQ(fs::file_size(folder / "Test.avi"), 0u);
}

}  // namespace
