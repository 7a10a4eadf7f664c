#include "avi_reader.h"

#include <algorithm>
#include <cstring>

#include "byte_order.h"
#include "files.h"
#include "screen.h"

namespace video {
namespace {

// Scans read this much at a time; the steps they look at stay 4 bytes apart.
constexpr int64_t ScanBlock = 4096;
// Rows are read this many bytes at a time when a whole row fits.
constexpr int64_t RowBatch = 16384;
// Far past any real file; keeps the sums of huge sizes inside 64 bits.
constexpr int64_t FarPosition = int64_t(1) << 61;

bool Is(const uint8_t* p, const char* code) { return std::memcmp(p, code, 4) == 0; }

void Advance(AviClip& clip, int64_t bytes) { clip.Position = std::min(clip.Position + bytes, FarPosition); }

// Reads at `at`; a read error is kept, so that the failure it leads to is
// reported as what it is.
void ReadBytes(AviClip& clip, int64_t at, void* buffer, size_t count) {
    if (!machine::ReadAt(clip.file, at, buffer, count)) clip.ReadError = true;
}

void Read(AviClip& clip, void* buffer, size_t count) {
    ReadBytes(clip, clip.Position, buffer, count);
    Advance(clip, int64_t(count));
}

bool Fail(AviClip& clip, const char* message) {
    clip.Message = clip.ReadError ? ReadFailure : message;
    return false;
}

bool Succeed(AviClip& clip) { return !clip.ReadError || Fail(clip, ReadFailure); }

// Looks for `code` at the position and at steps of 4 from it; leaves the
// position just behind it.  Beyond the end of the file the bytes read as
// zeros and could never match, so the scan stops there.
bool ScanFor(AviClip& clip, const char* code) {
    uint8_t block[ScanBlock];
    while (clip.Position < clip.Length) {
        ReadBytes(clip, clip.Position, block, sizeof block);
        if (clip.ReadError) return false;
        int64_t span = std::min(ScanBlock, clip.Length - clip.Position);
        for (int64_t i = 0; i < span; i += 4) {
            if (Is(block + i, code)) {
                Advance(clip, i + 4);
                return true;
            }
        }
        Advance(clip, (span + 3) / 4 * 4);
    }
    return false;
}

// Finds the video stream list, passing over at most two others.
bool FindVideoStream(AviClip& clip) {
    for (;;) {
        if (!ScanFor(clip, "LIST")) return Fail(clip, UnableToUse);
        uint8_t list[8];
        Read(clip, list, sizeof list);
        if (!Is(list + 4, "strl")) return Fail(clip, UnableToUse);
        // The stream header's id, size and first 48 bytes; its frame
        // rectangle stays unread.
        uint8_t header[56];
        Read(clip, header, sizeof header);
        if (Is(header + 8, "vids")) return true;
        if (++clip.NonVideoStreams > 2) return Fail(clip, TooManyStreams);
    }
}

void ReadFrameRows(AviClip& clip, ClipFrame& frame) {
    frame.Rows = 0;
    frame.Width = 0;
    if (clip.FrameHeight <= 0) return;
    int64_t height = clip.FrameHeight, stride = clip.RowStride;
    int64_t visible = std::min<int64_t>(height, VisibleRows);
    frame.Rows = int32_t(visible);
    frame.Width = clip.FrameWidth > 0 ? std::min(clip.FrameWidth, VisibleBytes) : 0;
    // Rows come bottom row first, so the visible ones are the last in the
    // file; the rows above the screen are stepped over.
    int64_t start = clip.Position + (height - visible) * stride;
    auto rowOf = [&](int64_t k) { return frame.Pixels.data() + (visible - 1 - k) * VisibleBytes; };
    if (frame.Width > 0 && stride <= RowBatch) {
        uint8_t buffer[RowBatch];
        int64_t perBatch = RowBatch / stride;
        for (int64_t k = 0; k < visible; k += perBatch) {
            int64_t rows = std::min(perBatch, visible - k);
            ReadBytes(clip, start + k * stride, buffer, size_t(rows * stride));
            for (int64_t j = 0; j < rows; ++j) std::memcpy(rowOf(k + j), buffer + j * stride, size_t(frame.Width));
        }
    } else if (frame.Width > 0) {
        for (int64_t k = 0; k < visible; ++k)
            ReadBytes(clip, start + k * stride, rowOf(k), size_t(frame.Width));
    }
    Advance(clip, height * stride);
}

}  // namespace

bool OpenClip(AviClip& clip, const std::string& name) {
    clip = AviClip{};
    clip.file = machine::OpenFile(name);
    clip.Length = machine::FileLength(clip.file);
    if (clip.Length == 0) {
        CloseClip(clip);
        return Fail(clip, FileIsEmpty);
    }
    // The main header is taken at a fixed offset; its ids are not checked.
    uint8_t main[64];
    ReadBytes(clip, 24, main, sizeof main);
    clip.TotalFrames = int32_t(machine::ReadLe32(main + 24));
    clip.Position = 88;
    if (!FindVideoStream(clip)) return false;
    if (!ScanFor(clip, "strf")) return Fail(clip, UnableToUse);
    int64_t at = clip.Position - 4;
    uint8_t format[48];
    ReadBytes(clip, at, format, sizeof format);
    const uint8_t* bitmap = format + 8;
    clip.FrameWidth = int32_t(machine::ReadLe32(bitmap + 4));
    clip.FrameHeight = int32_t(machine::ReadLe32(bitmap + 8));
    if (clip.ReadError) return Fail(clip, ReadFailure);
    if (machine::ReadLe16(bitmap + 14) != 8) return Fail(clip, OnlyEightBit);
    if (machine::ReadLe32(bitmap + 16) != 0) return Fail(clip, OnlyUncompressed);
    // Always 256 colours, whatever biClrUsed says.
    ReadBytes(clip, at + 48, clip.ClipPalette.data(), clip.ClipPalette.size());
    clip.Position = at + 1072;
    return Succeed(clip);
}

bool FindMovieList(AviClip& clip) {
    for (;;) {
        if (!ScanFor(clip, "LIST")) return Fail(clip, UnableToUse);
        uint8_t list[8];
        Read(clip, list, sizeof list);
        // Other lists are searched into, not jumped over.
        if (Is(list + 4, "movi")) break;
    }
    clip.RowStride = clip.FrameWidth <= 0 ? 0 : (int64_t(clip.FrameWidth) + 3) / 4 * 4;
    return Succeed(clip);
}

Chunk ReadChunk(AviClip& clip, ClipFrame& frame) {
    uint8_t header[8];
    Read(clip, header, sizeof header);
    if (!Succeed(clip)) return Chunk::Failed;
    // Only the last two characters count: the stream number is ignored.
    const char kind[3] = {char(header[2]), char(header[3]), 0};
    if (std::strcmp(kind, "db") == 0) {
        // The size field is not used: a frame is FrameHeight x RowStride.
        ReadFrameRows(clip, frame);
        return Succeed(clip) ? Chunk::Frame : Chunk::Failed;
    }
    if (std::strcmp(kind, "pc") == 0 || std::strcmp(kind, "wb") == 0) {
        // Skipped by the size exactly; an odd size is not made even.
        Advance(clip, int64_t(machine::ReadLe32(header + 4)));
        return kind[0] == 'p' ? Chunk::PaletteChange : Chunk::Audio;
    }
    clip.Message = std::strcmp(kind, "dc") == 0 ? CompressedFrame : SomethingWrong;
    return Chunk::Failed;
}

void CloseClip(AviClip& clip) { machine::CloseFile(clip.file); }

void DrawFrame(const ClipFrame& frame, uint8_t* screen) {
    constexpr int Width = machine::ScreenWidth;
    // Bytes 0..105 fit whole; byte 106 loses its third pixel.
    constexpr int Whole = Width / 3;
    const int whole = std::min(frame.Width, Whole);
    for (int r = 0; r < frame.Rows; ++r) {
        uint8_t* line = screen + (2 * r + FrameTop) * Width;
        const uint8_t* row = frame.Pixels.data() + r * VisibleBytes;
        for (int x = 0; x < whole; ++x) {
            uint8_t colour = row[x];
            line[3 * x] = colour;
            line[3 * x + 1] = colour;
            line[3 * x + 2] = colour;
        }
        if (frame.Width > Whole) line[3 * Whole] = line[3 * Whole + 1] = row[Whole];
    }
}

}  // namespace video
