/*
 * Reports the machine's screen and its sound starts as binary messages on a file descriptor named
 * by the environment. StartFrameTap has to find a valid descriptor first; until then, and after a
 * failed write, `tap.fd` is -1 and the sending functions return at once. TapFrames turns a span of
 * time into a range of frame numbers and sends it with the registers and pixels, and
 * ReadFrameHeader takes such a header apart again and checks it.
 */
#include "frame_tap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "byte_order.h"
#include "safe_write.h"
#include "state.h"

namespace machine {
namespace {

struct Tap {
    int fd = -1;
    int64_t rate = DefaultFrameRate;
    std::vector<uint8_t> message;
} tap;

// `value` is written only on success, so a caller's default outlives a missing, malformed or
// out-of-range setting.
bool ParseNumber(const char* text, int64_t low, int64_t high, int64_t& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < low || v > high) return false;
    value = v;
    return true;
}

// The last frame whose time is at or before `micros`.
int64_t FrameAtOrBefore(int64_t micros) { return micros * tap.rate / 1'000'000; }

void Send(const std::vector<uint8_t>& message) {
    if (!WriteAllBytes(tap.fd, message.data(), message.size())) tap.fd = -1;
}

}  // namespace

void StartFrameTap() {
    int64_t fd = -1, rate = DefaultFrameRate;
    if (!ParseNumber(std::getenv("SKYVOX_FRAMES"), 0, 1 << 20, fd)) return;
    ParseNumber(std::getenv("SKYVOX_FRAME_RATE"), 1, 120, rate);
    tap.fd = int(fd);
    tap.rate = rate;
}

void TapFrames(int64_t fromMicros, int64_t toMicros) {
    if (tap.fd < 0 || toMicros <= fromMicros) return;
    // A frame's time passes as a scripted snap's does: the screen is as it
    // stood before the clock reached it.  Frame 0 goes with the first move.
    int64_t first = fromMicros == 0 ? 0 : FrameAtOrBefore(fromMicros) + 1, last = FrameAtOrBefore(toMicros);
    // A span that reaches no new frame sends nothing. At 50 frames a second, 1,000 to 19,999 gives
    // first 1 and last 0; ending at 20,000 it gives frame 1, and the next span then starts at 2.
    if (last < first) return;
    const SharedState& state = State();
    int32_t mode = state.mode.load();
    uint32_t videoBytes = Mode(mode) == Mode::Text ? 0 : Mode(mode) == Mode::Cga2 ? 640 * 200 : 320 * 200;
    uint8_t header[FrameHeaderBytes] = {'S', 'K', 'V', 'F'};
    WriteLe32(header + 4, uint32_t(mode));
    WriteLe64(header + 8, uint64_t(first));
    WriteLe64(header + 16, uint64_t(last));
    WriteLe32(header + 24, videoBytes);
    tap.message.assign(header, header + FrameHeaderBytes);
    tap.message.insert(tap.message.end(), state.registers, state.registers + 768);
    tap.message.insert(tap.message.end(), state.video, state.video + videoBytes);
    Send(tap.message);
}

void TapSoundStart(int64_t micros) {
    if (tap.fd < 0) return;
    std::vector<uint8_t> message(12);
    std::memcpy(message.data(), "SKVA", 4);
    WriteLe64(message.data() + 4, uint64_t(micros));
    Send(message);
}

// `bytes` must hold the full 28 bytes read here, as no length is passed. After a matching tag `m`
// is filled before the checks, so its fields count only when the result is true.
bool ReadFrameHeader(const uint8_t* bytes, FrameMessage& m) {
    if (std::memcmp(bytes, "SKVF", 4) != 0) return false;
    m.mode = int32_t(ReadLe32(bytes + 4));
    m.first = int64_t(ReadLe64(bytes + 8));
    m.last = int64_t(ReadLe64(bytes + 16));
    m.videoBytes = ReadLe32(bytes + 24);
    uint32_t expected = Mode(m.mode) == Mode::Text ? 0 : Mode(m.mode) == Mode::Cga2 ? 640 * 200 : 320 * 200;
    return m.mode >= 0 && m.mode <= 2 && m.first >= 0 && m.last >= m.first && m.videoBytes == expected;
}

}  // namespace machine
