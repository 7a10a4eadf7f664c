// The clip reader on small clips, good and broken: what each phase makes of
// them, which chunks come out and what the frames hold.
#include <gtest/gtest.h>

#include "avi_reader.h"
#include "clip_fixtures.h"
#include "headless_run.h"

namespace {

using namespace video;
namespace fs = std::filesystem;

fs::path WriteClip(const std::string& name, const std::string& bytes) {
    fs::path file = testsupport::FreshFolder("reader-" + name) / "Test.avi";
    testsupport::WriteFile(file, bytes);
    return file;
}

// Everything the movie phase hands out, up to its failure.
struct MovieRun {
    std::string chunks;
    std::vector<ClipFrame> frames;
    const char* message = nullptr;
};

// A missing movie list and a failed chunk both end up in `message`, the first with no chunks. It
// stays null only when 100 turns pass without a failure.
MovieRun ReadMovie(AviClip& clip) {
    MovieRun run;
    if (!FindMovieList(clip)) {
        run.message = clip.Message;
        return run;
    }
    ClipFrame frame;
    for (int turn = 0; turn < 100; ++turn) {
        switch (ReadChunk(clip, frame)) {
            case Chunk::Frame: run.chunks += 'F', run.frames.push_back(frame); break;
            case Chunk::PaletteChange: run.chunks += 'P'; break;
            case Chunk::Audio: run.chunks += 'A'; break;
            case Chunk::Failed: run.message = clip.Message; return run;
        }
    }
    ADD_FAILURE() << "no failure after 100 chunks";
    return run;
}

class ReaderCases : public testing::TestWithParam<fixtures::ReaderCase> {};

TEST_P(ReaderCases, PhasesChunksAndFrames) {
    const fixtures::ReaderCase& c = GetParam();
    AviClip clip;
    bool opened = OpenClip(clip, WriteClip(c.name, c.bytes).string());
    // EXPECT_STREQ takes two null pointers as equal and null against text as different, so a null
    // openMessage stands for a clip that must open.
    EXPECT_STREQ(opened ? nullptr : clip.Message, c.openMessage);
    if (!opened) {
        CloseClip(clip);
        return;
    }
    MovieRun run = ReadMovie(clip);
    CloseClip(clip);
    EXPECT_EQ(run.chunks, c.chunks);
    EXPECT_STREQ(run.message, c.movieMessage);
    // A case with width 0 is checked for its chunks and messages only. The values below are read
    // after CloseClip, so they rest on it leaving the sizes and the palette in place.
    if (c.width == 0) return;
    EXPECT_EQ(clip.FrameWidth, c.width);
    // Rows are padded to a multiple of four bytes: width 5 gives (5 + 3) / 4 * 4 = 8, and width 8
    // stays 8.
    EXPECT_EQ(clip.RowStride, (c.width + 3) / 4 * 4);
    EXPECT_EQ(clip.ClipPalette, fixtures::TestPalette());
    for (size_t f = 0; f < run.frames.size(); ++f) {
        const ClipFrame& frame = run.frames[f];
        ASSERT_EQ(frame.Rows, c.height);
        ASSERT_EQ(frame.Width, std::min(c.width, VisibleBytes));
        // Rows lie VisibleBytes apart whatever the frame's own width, and `f` counts delivered
        // frames only, so other chunks in between do not shift the expected pixels.
        for (int r = 0; r < frame.Rows; ++r)
            for (int x = 0; x < frame.Width; ++x)
                ASSERT_EQ(frame.Pixels[size_t(r * VisibleBytes + x)], fixtures::PixelOf(int(f), x, r))
                    << "frame " << f << " row " << r << " byte " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, ReaderCases, testing::ValuesIn(fixtures::ReaderCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Reader, AMissingClipIsLeftBehindEmpty) {
    fs::path file = testsupport::FreshFolder("reader-missing") / "Test.avi";
    AviClip clip;
    EXPECT_FALSE(OpenClip(clip, file.string()));
    EXPECT_STREQ(clip.Message, FileIsEmpty);
    EXPECT_LT(clip.file.fd, 0) << "closed before the message";
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST(Reader, HeaderValuesAndStreamsPassedOver) {
    avi::ClipLayout layout = fixtures::SmallClip(8, 4, 3);
    layout.totalFrames = -70000;
    layout.streamsAhead = {"auds", "auds"};
    AviClip clip;
    ASSERT_TRUE(OpenClip(clip, WriteClip("header", avi::BuildClip(layout)).string()));
    EXPECT_EQ(clip.TotalFrames, -70000);
    EXPECT_EQ(clip.FrameHeight, 4);
    EXPECT_EQ(clip.NonVideoStreams, 2);
    CloseClip(clip);
    // A fresh pass counts the streams again.
    ASSERT_TRUE(OpenClip(clip, WriteClip("header", avi::BuildClip(layout)).string()));
    EXPECT_EQ(clip.NonVideoStreams, 2);
    CloseClip(clip);
}

TEST(Reader, AFrameCutShortReadsZerosForTheMissingRows) {
    std::string good = avi::BuildClip(fixtures::SmallClip(8, 4, 1));
    // The bottom two rows come first in the file; the top two are cut off.
    std::string cut = good.substr(0, fixtures::Offset(good, "idx1") - 16);
    AviClip clip;
    ASSERT_TRUE(OpenClip(clip, WriteClip("cut", cut).string()));
    MovieRun run = ReadMovie(clip);
    CloseClip(clip);
    ASSERT_EQ(run.chunks, "F");
    for (int r = 0; r < 4; ++r)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(run.frames[0].Pixels[size_t(r * VisibleBytes + x)], r < 2 ? 0 : fixtures::PixelOf(0, x, r))
                << r << "," << x;
    EXPECT_STREQ(run.message, SomethingWrong);
}

TEST(Reader, TheColourTableIsAlways1024BytesAfterTheBitmapHeader) {
    std::string bytes = avi::BuildClip(fixtures::SmallClip(8, 4, 1));
    // 48 is 8 bytes of chunk tag and size plus the 40-byte bitmap header. biClrUsed lies at byte
    // 32 of that header, 8 before the table.
    size_t table = fixtures::Offset(bytes, "strf") + 48;
    bytes = fixtures::Patched(bytes, table - 8, fixtures::Le32(2));  // biClrUsed 2
    bytes = fixtures::Patched(bytes, table + 1020, "\x11\x22\x33\x44");
    AviClip clip;
    ASSERT_TRUE(OpenClip(clip, WriteClip("colours", bytes).string()));
    EXPECT_EQ(clip.ClipPalette[1020], 0x11);
    EXPECT_EQ(clip.ClipPalette[1023], 0x44);
    // A table of just the two colours in use would end at table + 8; this position means that all
    // 256 entries of 4 bytes were consumed.
    EXPECT_EQ(clip.Position, int64_t(table + 1024));
    CloseClip(clip);
}

TEST(Reader, OnlyWhatReachesTheScreenIsDrawn) {
    ClipFrame frame;
    frame.Rows = VisibleRows;
    frame.Width = VisibleBytes;
    for (int r = 0; r < VisibleRows; ++r)
        for (int x = 0; x < VisibleBytes; ++x) frame.Pixels[size_t(r * VisibleBytes + x)] = fixtures::PixelOf(0, x, r);
    std::vector<uint8_t> screen(320 * 200, 0xEE);
    DrawFrame(frame, screen.data());
    for (int y = 0; y < 200; ++y) {
        for (int px = 0; px < 320; ++px) {
            // Picture rows land on every second screen line: FrameTop + 6 shows row 3, FrameTop +
            // 7 keeps 0xEE. Lines above FrameTop give r of 0 or less, which r < VisibleRows alone
            // would let through.
            int r = (y - FrameTop) / 2;
            bool row = y >= FrameTop && (y - FrameTop) % 2 == 0 && r < VisibleRows;
            // Each byte is three pixels wide: pixels 0 to 2 show byte 0, and the last one used,
            // 319 / 3 = 106, gets just pixels 318 and 319.
            int want = row ? fixtures::PixelOf(0, px / 3, r) : 0xEE;
            ASSERT_EQ(screen[size_t(y * 320 + px)], want) << px << "," << y;
        }
    }
}

}  // namespace
