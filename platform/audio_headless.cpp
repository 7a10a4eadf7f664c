// The headless sound output: SKYVOX_AUDIO=FILE.wav gets the mixed output as
// 16-bit PCM that follows virtual time.  From the start to the stop the file
// gets exactly round(rate x elapsed virtual time) frames, rendered in fixed
// blocks as virtual time passes; the last frames carry the stop's fade, so
// the thread keeps one fade's length back until the stop.  The header is
// rewritten after every block, so a run that ends abruptly leaves a valid
// file.  Two runs of one script give the same bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_backends.h"
#include "byte_order.h"
#include "clock.h"
#include "frame_tap.h"
#include "programs.h"
#include "rounding.h"
#include "settings_hooks.h"
#include "state.h"
#include "volume_keys.h"

namespace machine {
namespace {

constexpr int64_t HeaderBytes = 44;

struct WavStream {
    int fd = -1;  // -1: the sound goes nowhere
    AudioFormat format;
    AudioSource source = nullptr;
    void* context = nullptr;
    std::mutex lock;  // held while the source runs
    std::thread thread;
    std::atomic<bool> quit{false};
    bool running = false;
    int64_t startMicros = 0;
    int64_t framesBeforeStart = 0;
    int64_t framesRendered = 0;  // since the open, in the file or not
    int64_t framesInFile = 0;   // of them, those the file holds
    bool full = false;  // a write failed: the file keeps what it holds
    std::vector<int16_t> block;
} stream;


bool WriteAll(int64_t position, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(stream.fd, bytes + done, count - done, off_t(position + int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

int32_t FrameBytes() { return 2 * stream.format.channels; }

bool WriteHeader() {
    uint32_t data = uint32_t(stream.framesInFile * FrameBytes());
    uint8_t h[HeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    machine::WriteLe32(h + 4, 36 + data);
    machine::WriteLe32(h + 16, 16);
    machine::WriteLe16(h + 20, 1);  // PCM
    machine::WriteLe16(h + 22, uint16_t(stream.format.channels));
    machine::WriteLe32(h + 24, uint32_t(stream.format.rate));
    machine::WriteLe32(h + 28, uint32_t(stream.format.rate * FrameBytes()));
    machine::WriteLe16(h + 32, uint16_t(FrameBytes()));
    machine::WriteLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    machine::WriteLe32(h + 40, data);
    return WriteAll(0, h, sizeof h);
}

// Frames due by now since the stream was first started.
int64_t FramesDue() {
    int64_t elapsed = ElapsedMicros() - stream.startMicros;
    return stream.framesBeforeStart + RoundNearest(Extended(stream.format.rate) * elapsed / 1e6);
}

// The run's time of frame `frame` since the open, while the stream runs.
int64_t FrameMicros(int64_t frame) {
    return stream.startMicros + (frame - stream.framesBeforeStart) * 1'000'000 / stream.format.rate;
}

// The first frame whose time is at or after `micros` (at most a day on).
int64_t FirstFrameFrom(int64_t micros) {
    constexpr int64_t Day = 86'400'000'000;
    int64_t since = std::clamp<int64_t>(micros - stream.startMicros, -Day, Day);
    int64_t scaled = since * stream.format.rate;
    return stream.framesBeforeStart + scaled / 1'000'000 + (scaled % 1'000'000 > 0 ? 1 : 0);
}

// The music's level for `frames` frames from the next one to render: in a
// replay each frame takes the recorded level of its time, so the file is the
// same however the rendering keeps up with the run.
void ApplyLevels(int16_t* samples, int32_t frames) {
    const int32_t channels = stream.format.channels;
    for (int32_t done = 0; done < frames;) {
        MusicLevel level;
        int64_t until = INT64_MAX;
        if (!RecordedLevelAt(State(), FrameMicros(stream.framesRendered + done), level, until)) {
            ApplyVolume(samples + done * channels, (frames - done) * channels, MusicLevelNow(State()));
            return;
        }
        int32_t n = int32_t(std::clamp<int64_t>(FirstFrameFrom(until) - stream.framesRendered - done, 1, frames - done));
        ApplyVolume(samples + done * channels, n * channels, level);
        done += n;
    }
}

// Renders `frames` (at most a block) and appends them; the caller holds the
// lock.  `fadeFrom` >= 0 fades them as positions fadeFrom.. of the stop's fade.
void RenderFrames(int32_t frames, int32_t fadeFrom) {
    int16_t* samples = stream.block.data();
    stream.source(stream.context, samples, frames);
    if (fadeFrom >= 0) ApplyFade(samples, stream.format.channels, frames, fadeFrom, AudioFadeFrames(stream.format));
    ApplyLevels(samples, frames);
    stream.framesRendered += frames;
    // A full disk loses the rest of the sound, never the run; the header
    // counts only the frames that the file holds whole.
    if (stream.full) return;
    int64_t end = HeaderBytes + stream.framesInFile * FrameBytes();
    if (!WriteAll(end, samples, size_t(frames) * size_t(FrameBytes()))) {
        stream.full = true;
        if (ftruncate(stream.fd, off_t(end)) != 0) return;
    } else {
        stream.framesInFile += frames;
    }
    WriteHeader();
}

// Whole blocks that leave the fade's frames unrendered.
void RenderDueBlocks(int64_t due) {
    int32_t block = stream.format.blockFrames, fade = AudioFadeFrames(stream.format);
    while (stream.framesRendered + block + fade <= due) RenderFrames(block, -1);
}

void Follow() {
    while (!stream.quit.load()) {
        int64_t due = FramesDue();
        {
            std::lock_guard<std::mutex> hold(stream.lock);
            RenderDueBlocks(due);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool Open(const AudioFormat& format, AudioSource source, void* context) {
    stream.format = format;
    stream.source = source;
    stream.context = context;
    stream.running = false;
    stream.framesBeforeStart = stream.framesRendered = stream.framesInFile = 0;
    stream.fd = -1;
    stream.full = false;
    const char* path = std::getenv("SKYVOX_AUDIO");
    if (!path || !*path) return true;
    // A regular file or a new one; never through a symlink, never a FIFO
    // (whose open would wait for a reader) or a device.
    stream.fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (stream.fd < 0) return false;
    struct stat info {};
    if (fstat(stream.fd, &info) != 0 || !S_ISREG(info.st_mode) || ftruncate(stream.fd, 0) != 0 || !WriteHeader()) {
        close(stream.fd);
        stream.fd = -1;
        return false;
    }
    stream.block.assign(size_t(format.blockFrames) * size_t(format.channels), 0);
    return true;
}

void Start() {
    // A video of the run places the file's first sample here.
    if (!stream.running && stream.framesRendered == 0) TapSoundStart(ElapsedMicros());
    if (stream.running || stream.fd < 0) return;
    stream.startMicros = ElapsedMicros();
    stream.framesBeforeStart = stream.framesRendered;
    stream.quit = false;
    stream.running = true;
    stream.thread = std::thread(Follow);
}

void Stop() {
    if (!stream.running) return;
    stream.quit = true;
    stream.thread.join();
    stream.running = false;
    std::lock_guard<std::mutex> hold(stream.lock);
    int64_t due = FramesDue();
    RenderDueBlocks(due);
    int32_t fade = AudioFadeFrames(stream.format);
    int64_t rest = due - stream.framesRendered;  // under a block and a fade
    int64_t fadeStart = rest - (rest < fade ? rest : fade);
    int64_t done = 0;
    while (done < rest) {
        int32_t n = int32_t(std::min<int64_t>(stream.format.blockFrames, rest - done));
        if (done < fadeStart && done + n > fadeStart) n = int32_t(fadeStart - done);
        int32_t fadeFrom = done >= fadeStart ? int32_t(done - fadeStart + (fade - (rest - fadeStart))) : -1;
        RenderFrames(n, fadeFrom);
        done += n;
    }
}

void Close() {
    Stop();
    if (stream.fd >= 0) close(stream.fd);
    stream.fd = -1;
}

void Lock() { stream.lock.lock(); }
void Unlock() { stream.lock.unlock(); }

}  // namespace

const AudioBackend WavAudio{Open, Start, Stop, Close, Lock, Unlock};

}  // namespace machine
