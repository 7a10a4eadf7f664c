/*
 * Builds a whole AVI file in memory as nested strings, from the inside out. Wrap puts a code and a
 * size in front of a finished body, so each size is known when it is written and nothing is
 * patched later. BuildClip joins the header list, the movie list and the optional index, and
 * gathers the last two in one pass over the chunks.
 */
#include "avi_writer.h"

#include "byte_order.h"

namespace avi {
namespace {

// The size counts the body alone, not the 8 bytes of code and size. No padding is added here;
// Chunk does that for movie data.
std::string Wrap(const std::string& id, const std::string& body) {
    std::string out = id;
    machine::AppendLe32(out, uint32_t(body.size()));
    return out + body;
}
// The type code is part of the body, so an empty list has size 4.
std::string List(const std::string& type, const std::string& body) { return Wrap("LIST", type + body); }

std::string MainHeader(const ClipLayout& layout, uint32_t frameBytes) {
    std::string h;
    // Whole microseconds: 10 frames a second gives 100000. The rate is the divisor, so it must not
    // be 0.
    machine::AppendLe32(h, 1000000 / layout.framesPerSecond);          // microseconds a frame
    machine::AppendLe32(h, frameBytes * layout.framesPerSecond);       // bytes a second
    machine::AppendLe32(h, 0);                                         // padding granularity
    machine::AppendLe32(h, layout.index ? 0x10 : 0);                   // has an index
    machine::AppendLe32(h, uint32_t(layout.totalFrames));
    machine::AppendLe32(h, 0);                                         // initial frames
    machine::AppendLe32(h, uint32_t(layout.streamsAhead.size() + 1));  // streams
    machine::AppendLe32(h, frameBytes);                                // suggested buffer
    machine::AppendLe32(h, uint32_t(layout.width));
    machine::AppendLe32(h, uint32_t(layout.height));
    for (int i = 0; i < 4; ++i) machine::AppendLe32(h, 0);
    return Wrap("avih", h);
}

std::string StreamHeader(const std::string& type, uint32_t rate, uint32_t length, uint32_t buffer,
                         int32_t width, int32_t height) {
    std::string h = type;
    // The length 4 is given because a literal alone would end at its first zero byte.
    h += type == "vids" ? std::string(4, '\0') : std::string("\1\0\0\0", 4);  // handler
    machine::AppendLe32(h, 0);           // flags
    machine::AppendLe32(h, 0);           // priority, language
    machine::AppendLe32(h, 0);           // initial frames
    machine::AppendLe32(h, 1);           // scale
    machine::AppendLe32(h, rate);        // rate
    machine::AppendLe32(h, 0);           // start
    machine::AppendLe32(h, length);
    machine::AppendLe32(h, buffer);
    machine::AppendLe32(h, 0xFFFFFFFF);  // quality
    machine::AppendLe32(h, type == "vids" ? 0 : 1);  // sample size
    machine::AppendLe16(h, 0), machine::AppendLe16(h, 0), machine::AppendLe16(h, uint16_t(width)), machine::AppendLe16(h, uint16_t(height));
    return Wrap("strh", h);
}

std::string OtherStream(const std::string& type) {
    std::string format;  // 8-bit mono PCM at 11025 Hz
    // Rate and bytes a second are equal because one mono 8-bit sample is one byte.
    machine::AppendLe16(format, 1), machine::AppendLe16(format, 1), machine::AppendLe32(format, 11025), machine::AppendLe32(format, 11025);
    machine::AppendLe16(format, 1), machine::AppendLe16(format, 8);
    return List("strl", StreamHeader(type, 11025, 0, 11025, 0, 0) + Wrap("strf", format));
}

std::string VideoStream(const ClipLayout& layout, uint32_t frameBytes) {
    std::string bitmap;
    // The palette, 256 entries of 4 bytes, follows the 40-byte bitmap header directly, so the
    // format chunk's body is 1064 bytes.
    machine::AppendLe32(bitmap, 40);
    machine::AppendLe32(bitmap, uint32_t(layout.width));
    machine::AppendLe32(bitmap, uint32_t(layout.height));
    machine::AppendLe16(bitmap, 1);
    machine::AppendLe16(bitmap, layout.bitCount);
    machine::AppendLe32(bitmap, layout.compression);
    machine::AppendLe32(bitmap, frameBytes);
    machine::AppendLe32(bitmap, 0), machine::AppendLe32(bitmap, 0);  // pixels per metre
    machine::AppendLe32(bitmap, 256), machine::AppendLe32(bitmap, 0);  // colours used, important
    bitmap.append(reinterpret_cast<const char*>(layout.palette.data()), layout.palette.size());
    return List("strl", StreamHeader("vids", layout.framesPerSecond, uint32_t(layout.totalFrames), frameBytes,
                                     layout.width, layout.height) +
                            Wrap("strf", bitmap));
}

}  // namespace

MovieChunk Chunk(const std::string& id, const std::string& data) {
    // The size is taken before the padding: 3 bytes of data give size 3 and 4 stored bytes.
    MovieChunk chunk{id, uint32_t(data.size()), data};
    if (data.size() % 2) chunk.data.push_back('\0');
    return chunk;
}

// Rounds up to a multiple of 4: 106 becomes 109 / 4 * 4 = 108. Widening first keeps the addition
// from overflowing near the largest int32_t.
int64_t RowStride(int32_t width) { return width <= 0 ? 0 : (int64_t(width) + 3) / 4 * 4; }

std::string BuildClip(const ClipLayout& layout) {
    // The header's buffer sizes wrap as 32-bit fields do for absurd frames.
    uint32_t frameBytes = uint32_t(RowStride(layout.width) * (layout.height > 0 ? layout.height : 0));
    std::string streams;
    for (const std::string& type : layout.streamsAhead) streams += OtherStream(type);
    streams += VideoStream(layout, frameBytes);
    std::string header = List("hdrl", MainHeader(layout, frameBytes) + streams);

    std::string movie, index;
    for (const MovieChunk& chunk : layout.chunks) {
        index += chunk.id;
        machine::AppendLe32(index, 0x10);  // key frame
        // Must run before the chunk joins the movie, while the movie's size is still the offset of
        // this chunk's header. The first entry is 4, for the 'movi' code; after a chunk of 9288
        // bytes the next is 4 + 8 + 9288 = 9300.
        machine::AppendLe32(index, uint32_t(4 + movie.size()));  // from the 'movi' code
        machine::AppendLe32(index, chunk.size);
        movie += chunk.id;
        machine::AppendLe32(movie, chunk.size);
        movie += chunk.data;
    }
    std::string body = "AVI " + header + List("movi", movie);
    if (layout.index) body += Wrap("idx1", index);
    return Wrap("RIFF", body);
}

}  // namespace avi
