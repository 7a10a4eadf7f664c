#include "avi_writer.h"

namespace avi {
namespace {

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}
void Put16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}
std::string Wrap(const std::string& id, const std::string& body) {
    std::string out = id;
    Put32(out, uint32_t(body.size()));
    return out + body;
}
std::string List(const std::string& type, const std::string& body) { return Wrap("LIST", type + body); }

std::string MainHeader(const ClipLayout& layout, uint32_t frameBytes) {
    std::string h;
    Put32(h, 1000000 / layout.framesPerSecond);          // microseconds a frame
    Put32(h, frameBytes * layout.framesPerSecond);       // bytes a second
    Put32(h, 0);                                         // padding granularity
    Put32(h, layout.index ? 0x10 : 0);                   // has an index
    Put32(h, uint32_t(layout.totalFrames));
    Put32(h, 0);                                         // initial frames
    Put32(h, uint32_t(layout.streamsAhead.size() + 1));  // streams
    Put32(h, frameBytes);                                // suggested buffer
    Put32(h, uint32_t(layout.width));
    Put32(h, uint32_t(layout.height));
    for (int i = 0; i < 4; ++i) Put32(h, 0);
    return Wrap("avih", h);
}

std::string StreamHeader(const std::string& type, uint32_t rate, uint32_t length, uint32_t buffer,
                         int32_t width, int32_t height) {
    std::string h = type;
    h += type == "vids" ? std::string(4, '\0') : std::string("\1\0\0\0", 4);  // handler
    Put32(h, 0);           // flags
    Put32(h, 0);           // priority, language
    Put32(h, 0);           // initial frames
    Put32(h, 1);           // scale
    Put32(h, rate);        // rate
    Put32(h, 0);           // start
    Put32(h, length);
    Put32(h, buffer);
    Put32(h, 0xFFFFFFFF);  // quality
    Put32(h, type == "vids" ? 0 : 1);  // sample size
    Put16(h, 0), Put16(h, 0), Put16(h, uint16_t(width)), Put16(h, uint16_t(height));
    return Wrap("strh", h);
}

std::string OtherStream(const std::string& type) {
    std::string format;  // 8-bit mono PCM at 11025 Hz
    Put16(format, 1), Put16(format, 1), Put32(format, 11025), Put32(format, 11025);
    Put16(format, 1), Put16(format, 8);
    return List("strl", StreamHeader(type, 11025, 0, 11025, 0, 0) + Wrap("strf", format));
}

std::string VideoStream(const ClipLayout& layout, uint32_t frameBytes) {
    std::string bitmap;
    Put32(bitmap, 40);
    Put32(bitmap, uint32_t(layout.width));
    Put32(bitmap, uint32_t(layout.height));
    Put16(bitmap, 1);
    Put16(bitmap, layout.bitCount);
    Put32(bitmap, layout.compression);
    Put32(bitmap, frameBytes);
    Put32(bitmap, 0), Put32(bitmap, 0);  // pixels per metre
    Put32(bitmap, 256), Put32(bitmap, 0);  // colours used, important
    bitmap.append(reinterpret_cast<const char*>(layout.palette.data()), layout.palette.size());
    return List("strl", StreamHeader("vids", layout.framesPerSecond, uint32_t(layout.totalFrames), frameBytes,
                                     layout.width, layout.height) +
                            Wrap("strf", bitmap));
}

}  // namespace

MovieChunk Chunk(const std::string& id, const std::string& data) {
    MovieChunk chunk{id, uint32_t(data.size()), data};
    if (data.size() % 2) chunk.data.push_back('\0');
    return chunk;
}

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
        Put32(index, 0x10);  // key frame
        Put32(index, uint32_t(4 + movie.size()));  // from the 'movi' code
        Put32(index, chunk.size);
        movie += chunk.id;
        Put32(movie, chunk.size);
        movie += chunk.data;
    }
    std::string body = "AVI " + header + List("movi", movie);
    if (layout.index) body += Wrap("idx1", index);
    return Wrap("RIFF", body);
}

}  // namespace avi
