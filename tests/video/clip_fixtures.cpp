/*
 * Builds small AVI clips in memory from formulas, so that a test can recompute the expected pixel
 * or colour instead of storing it. Pixel values fill the stored frame bytes, a layout gathers the
 * frames with a palette and header fields, and avi::BuildClip turns the layout into file bytes.
 * Broken clips are made in one of two ways: by changing the layout before it is built, or by
 * patching or cutting the finished bytes. Each case pairs such bytes with the messages and chunk
 * letters the reader must give.
 */
#include "clip_fixtures.h"

#include <gtest/gtest.h>

#include "avi_reader.h"
#include "byte_order.h"

namespace fixtures {

// The sum is cut to eight bits, so it wraps at 256. The top-left pixels of frames 0, 1 and 2 are
// 1, 38 and 75, which lets a test tell neighbouring frames apart by one pixel.
uint8_t PixelOf(int f, int x, int y) { return uint8_t(f * 37 + x * 5 + y * 11 + 1); }

std::array<uint8_t, 1024> TestPalette() {
    std::array<uint8_t, 1024> palette{};
    for (int c = 0; c < 256; ++c) {
        palette[size_t(4 * c)] = uint8_t(c);
        palette[size_t(4 * c + 1)] = uint8_t(255 - c);
        // The fourth byte of each entry keeps its 0. Entry 1 is stored as 1, 254, 0x5B, 0.
        palette[size_t(4 * c + 2)] = uint8_t(c ^ 0x5A);
    }
    return palette;
}

std::string FrameBytes(int f, int32_t width, int32_t height) {
    int64_t stride = avi::RowStride(width);
    // Bytes between the width and the stride stay 0: a row of 107 pixels in a stride of 108 has
    // one.
    std::string bytes(size_t(stride * height), '\0');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bytes[size_t((height - 1 - y) * stride + x)] = char(PixelOf(f, x, y));
    return bytes;
}

avi::ClipLayout SmallClip(int32_t width, int32_t height, int frames) {
    avi::ClipLayout layout;
    layout.width = width;
    layout.height = height;
    layout.totalFrames = frames;
    layout.palette = TestPalette();
    // With no frames the chunk list stays empty, and callers put in their own.
    for (int f = 0; f < frames; ++f) layout.chunks.push_back(avi::Chunk("00db", FrameBytes(f, width, height)));
    return layout;
}

std::string Le32(uint32_t value) {
    std::string out;
    machine::AppendLe32(out, value);
    return out;
}

size_t Offset(const std::string& bytes, const std::string& code, size_t from) {
    size_t at = bytes.find(code, from);
    EXPECT_NE(at, std::string::npos) << code;
    // EXPECT_NE records the failure but does not return, so 0 keeps the caller's substr or replace
    // within the string.
    return at == std::string::npos ? 0 : at;
}

std::string Patched(std::string bytes, size_t at, const std::string& with) {
    // The caller's clip is untouched, since bytes is a copy. A replacement overwrites as many
    // bytes as it has, so the sizes stored elsewhere in the clip still hold.
    bytes.replace(at, with.size(), with);
    return bytes;
}

namespace {

std::string With(avi::ClipLayout layout, std::vector<avi::MovieChunk> chunks) {
    // Only the chunks change: totalFrames stays as the layout had it, even when the chunks are
    // fewer.
    layout.chunks = std::move(chunks);
    return avi::BuildClip(layout);
}

}  // namespace

std::vector<ReaderCase> ReaderCases() {
    using namespace video;
    const avi::ClipLayout three = SmallClip(8, 4, 3);
    const std::string good = avi::BuildClip(three);
    const std::string frame = FrameBytes(0, 8, 4), second = FrameBytes(1, 8, 4);
    avi::ClipLayout layout = three;
    std::vector<ReaderCase> cases;
    auto add = [&](ReaderCase c) { cases.push_back(std::move(c)); };

    // Even a good clip ends with a message, because the reader goes on past the last frame and
    // meets the index.
    add({"AGoodClip", good, nullptr, SomethingWrong, "FFF", 8, 4});
    add({"AnEmptyFile", "", FileIsEmpty, nullptr, ""});
    add({"TheStreamListRenamed", Patched(good, Offset(good, "strl"), "strx"), UnableToUse, nullptr, ""});
    layout.streamsAhead = {"auds", "auds"};
    add({"TwoOtherStreamsAhead", avi::BuildClip(layout), nullptr, SomethingWrong, "FFF", 8, 4});
    layout.streamsAhead = {"auds", "txts", "auds"};
    add({"ThreeOtherStreamsAhead", avi::BuildClip(layout), TooManyStreams, nullptr, ""});
    // Each group starts again from the good layout, so that one case's change does not reach the
    // next.
    layout = three;
    layout.bitCount = 24;
    add({"TwentyFourBitFrames", avi::BuildClip(layout), OnlyEightBit, nullptr, ""});
    layout = three;
    layout.compression = 1;
    add({"CompressedFrames", avi::BuildClip(layout), OnlyUncompressed, nullptr, ""});
    add({"ACompressedChunk", With(three, {avi::Chunk("00db", frame), avi::Chunk("00dc", frame)}), nullptr,
         CompressedFrame, "F", 8, 4});
    add({"JunkInTheMovieList", With(three, {avi::Chunk("00db", frame), avi::Chunk("JUNK", "pad!")}), nullptr,
         SomethingWrong, "F", 8, 4});
    add({"ANestedList", With(three, {avi::Chunk("00db", frame), avi::Chunk("LIST", "rec " + frame)}), nullptr,
         SomethingWrong, "F", 8, 4});
    // A frame has 8 * 4 = 32 bytes, so the cut leaves half of the third. It is still delivered as
    // a frame, but no size is given here, so its pixels are not compared.
    add({"AFrameCutShort", good.substr(0, Offset(good, "idx1") - 16), nullptr, SomethingWrong, "FFF"});
    add({"NoMovieList", Patched(good, Offset(good, "movi"), "movx"), nullptr, UnableToUse, ""});
    add({"CutInTheStreamHeader", good.substr(0, 150), UnableToUse, nullptr, ""});
    // The chunk of stream 1 counts as a frame too: the letters F come from the kind of chunk, not
    // from its stream number.
    add({"AChunkOfStreamOne", With(three, {avi::Chunk("01db", frame), avi::Chunk("00db", second)}), nullptr,
         SomethingWrong, "FF", 8, 4});
    // An odd size is skipped exactly, with no pad byte behind it.
    avi::MovieChunk odd{"00pc", 3, "abc"};
    // The explicit length keeps the zero bytes, which would otherwise end the string after its
    // first character.
    add({"PaletteChangesSkipped", With(three, {avi::Chunk("00pc", std::string("\4\0\0\0", 4)), avi::Chunk("00db", frame), odd,
                                               avi::Chunk("00db", second)}),
         nullptr, SomethingWrong, "PFPF", 8, 4});
    add({"AudioSkipped", With(three, {avi::Chunk("01wb", "pcm!"), avi::Chunk("00db", frame)}), nullptr,
         SomethingWrong, "AF", 8, 4});
    // With a 32-bit position this size wraps round to the same header.
    add({"ASkipOfAlmostFourGigabytes", With(three, {avi::MovieChunk{"01wb", 0xFFFFFFF8u, ""},
                                                    avi::Chunk("00db", frame)}),
         nullptr, SomethingWrong, "A"});
    layout = three;
    layout.width = 0x7FFFFFFF;
    // The first frame moves the position far past the end, so the second one must not be found.
    add({"TheWidestFrame", With(layout, {avi::Chunk("00db", frame), avi::Chunk("00db", frame)}), nullptr,
         SomethingWrong, "F"});
    layout = three;
    layout.height = 0x7FFFFFFF;
    add({"TheTallestFrame", With(layout, {avi::Chunk("00db", frame), avi::Chunk("00db", frame)}), nullptr,
         SomethingWrong, "F"});
    // No bytes a row, or no rows: the position stays behind each header.
    for (auto [name, width, height] : {std::tuple{"ANegativeWidth", -8, 4}, {"ANegativeHeight", 8, -4}}) {
        layout = three;
        layout.width = width;
        layout.height = height;
        add({name, With(layout, {avi::Chunk("00db", ""), avi::Chunk("00db", "")}), nullptr, SomethingWrong, "FF"});
    }
    // Both widths have a stride of 108, one with a pad byte in each row and one without.
    for (int32_t width : {107, 108}) {
        add({"Width" + std::to_string(width), avi::BuildClip(SmallClip(width, 3, 2)), nullptr, SomethingWrong, "FF",
             width, 3});
    }
    return cases;
}

}  // namespace fixtures
