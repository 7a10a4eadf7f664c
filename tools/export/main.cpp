// skyvox-export [--size WxH] [--fps N] RECORDING VIDEO
//
// Turns a recording into a video file (.mp4, .webm or .mkv): the run is
// replayed headless twice beside this program, as fast as it goes, once for
// its sound (the mixing of SKYVOX_AUDIO) and once for its frames (SKYVOX_
// FRAMES), and the two are encoded side by side.  A progress line tells the
// frames and the seconds of the run done, of the total.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_order.h"
#include "frame_tap.h"
#include "recording_format.h"
#include "video_export.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t WavHeaderBytes = 44;
constexpr int32_t ProgressEveryFrames = 30;

struct Options {
    std::string recording, video;
    machine::VideoSettings settings;
    int64_t startMicros = 0;  // the player's start mark: the video begins there
};

// The run's sound, read from its WAV file as the video needs it.
struct Sound {
    FILE* file = nullptr;
    int64_t length = 0;  // frames in the file
    int32_t rate = 44100, channels = 2;
    bool started = false;      // the run's sound has begun
    int64_t startSample = 0;   // where in the video its first sample goes
    int64_t fed = 0;           // frames of sound handed to the video so far
};

[[noreturn]] void Fail(const std::string& line) {
    std::fprintf(stderr, "skyvox-export: %s\n", line.c_str());
    std::exit(2);
}

bool ParseSize(const char* text, machine::VideoSettings& s) {
    int w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text, "%dx%d%c", &w, &h, &end) != 2) return false;
    s.width = w;
    s.height = h;
    return true;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            if (!ParseSize(argv[++i], o.settings)) Fail("a size is WIDTHxHEIGHT, e.g. 960x720");
        } else if (a == "--fps" && i + 1 < argc) {
            o.settings.framesPerSecond = std::atoi(argv[++i]);
        } else if (!a.empty() && a[0] == '-') {
            Fail("usage: skyvox-export [--size WxH] [--fps N] RECORDING VIDEO");
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) Fail("usage: skyvox-export [--size WxH] [--fps N] RECORDING VIDEO");
    o.recording = fs::absolute(names[0]).string();
    o.video = names[1];
    return o;
}

// The run's length: the latest answer of any program; `startMicros` the
// player's start mark (0 none).
double RunSeconds(const std::string& path, int64_t& startMicros) {
    std::error_code code;
    if (!fs::is_regular_file(path, code)) Fail("cannot replay " + path + ": not a regular file");
    uintmax_t size = fs::file_size(path, code);
    if (code || size > machine::MaxRecordingBytes) Fail("cannot replay " + path + ": too long for a recording");
    std::vector<uint8_t> bytes(size);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) Fail("cannot read " + path);
    std::fclose(f);
    machine::Recording recording;
    std::string error;
    if (!machine::ReadRecording(bytes.data(), bytes.size(), -1, recording, error))
        Fail("cannot replay " + path + ": " + error);
    int64_t last = 0;
    for (const machine::ProgramAnswers& p : recording.programs) {
        if (p.runs.empty()) continue;
        const machine::AnswerRun& run = p.runs.back();
        last = std::max(last, run.answer.micros + int64_t(run.count - 1) * run.step);
    }
    startMicros = std::max<int64_t>(recording.startMark, 0);
    return double(last - startMicros) / 1e6;
}

fs::path ProgramFolder() {
    std::error_code code;
    fs::path self = fs::read_symlink("/proc/self/exe", code);
    if (code) Fail("cannot find the folder of the programs");
    return self.parent_path();
}

// Runs skyvox headless on the recording; `frames` >= 0 is the frames' pipe.
pid_t StartReplay(const Options& o, const std::string& wav, int frames) {
    std::string skyvox = (ProgramFolder() / "skyvox").string();
    pid_t pid = fork();
    if (pid < 0) Fail(std::string("cannot start skyvox: ") + std::strerror(errno));
    if (pid > 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const char* name : {"SKYVOX_INPUT", "SKYVOX_CAPTURE", "SKYVOX_TRANSCRIPT", "SKYVOX_RECORD", "SKYVOX_MACHINE_FD"})
        unsetenv(name);
    setenv("SKYVOX_VIDEO", "headless", 1);
    setenv("SKYVOX_REPLAY", o.recording.c_str(), 1);
    if (wav.empty()) unsetenv("SKYVOX_AUDIO");
    else setenv("SKYVOX_AUDIO", wav.c_str(), 1);
    if (frames >= 0) {
        setenv("SKYVOX_FRAMES", std::to_string(frames).c_str(), 1);
        setenv("SKYVOX_FRAME_RATE", std::to_string(o.settings.framesPerSecond).c_str(), 1);
    } else {
        unsetenv("SKYVOX_FRAMES");
    }
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    execl(skyvox.c_str(), "skyvox", static_cast<char*>(nullptr));
    std::fprintf(stderr, "skyvox-export: cannot start %s: %s\n", skyvox.c_str(), std::strerror(errno));
    _exit(127);
}

void WaitForReplay(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    Fail("the replay ended with status " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
}

// Opens the headless run's WAV file (the machine's own: a 44-byte header).
// The file may go from its folder once open.
Sound OpenSound(const std::string& wav) {
    Sound sound;
    sound.file = std::fopen(wav.c_str(), "rb");
    uint8_t h[WavHeaderBytes];
    if (!sound.file || std::fread(h, 1, sizeof h, sound.file) != sizeof h) return sound;
    sound.channels = machine::ReadLe16(h + 22);
    sound.rate = int32_t(machine::ReadLe32(h + 24));
    if (sound.channels < 1 || sound.channels > 2 || sound.rate < 8000 || sound.rate > 192000) {
        sound.channels = 2;
        sound.rate = 44100;
        return sound;
    }
    std::error_code code;
    uintmax_t size = fs::file_size(wav, code);
    uint32_t data = machine::ReadLe32(h + 40);
    if (!code && size >= WavHeaderBytes) sound.length = std::min<int64_t>(data, int64_t(size - WavHeaderBytes)) / (2 * sound.channels);
    return sound;
}

// The file's frames from `first` on, `count` of them (all within it).
void ReadFrames(Sound& sound, int64_t first, int64_t count, int16_t* into) {
    std::vector<uint8_t> bytes(size_t(count) * size_t(2 * sound.channels));
    if (std::fseek(sound.file, long(WavHeaderBytes + first * 2 * sound.channels), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), sound.file) != bytes.size())
        Fail("cannot read the sound");
    for (size_t i = 0; i < bytes.size() / 2; ++i) into[i] = int16_t(machine::ReadLe16(bytes.data() + 2 * i));
}

// Hands the video the sound up to the end of frame `frames` - 1: silence
// before the sound's start and after its end.
void FeedSound(machine::VideoExport& video, Sound& sound, int32_t fps, int64_t frames) {
    int64_t due = frames * sound.rate / fps;
    if (due <= sound.fed) return;
    std::vector<int16_t> block(size_t(due - sound.fed) * size_t(sound.channels), 0);
    if (sound.started) {
        // The file's part of the span, the rest silence.
        int64_t from = std::max(sound.fed, sound.startSample), to = std::min(due, sound.startSample + sound.length);
        if (to > from)
            ReadFrames(sound, from - sound.startSample, to - from, block.data() + (from - sound.fed) * sound.channels);
    }
    sound.fed = due;
    std::string error;
    if (!machine::AddAudio(video, block.data(), int32_t(block.size() / size_t(sound.channels)), error)) Fail(error);
}

bool ReadAll(int fd, void* into, size_t count) {
    auto* bytes = static_cast<uint8_t*>(into);
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

struct Picture {
    int32_t mode = 0;
    std::vector<uint8_t> registers = std::vector<uint8_t>(768), video = std::vector<uint8_t>(640 * 200);
};

void Progress(int64_t frames, int32_t fps, double total, bool last) {
    std::fprintf(stderr, "\rskyvox-export: %lld frames, %.1f s of %.1f s%s", static_cast<long long>(frames),
                 double(frames) / fps, total, last ? "\n" : "");
    std::fflush(stderr);
}

// Encodes the frames as they come from the replay; returns the frames made.
int64_t EncodeFrames(int fd, machine::VideoExport& video, Sound& sound, const Options& o, double total) {
    Picture shown;
    std::string error;
    uint8_t header[machine::FrameHeaderBytes];
    int32_t fps = o.settings.framesPerSecond;
    while (ReadAll(fd, header, 4)) {
        if (std::memcmp(header, "SKVA", 4) == 0) {
            uint8_t micros[8];
            if (!ReadAll(fd, micros, 8)) break;
            if (!sound.started)
                sound.startSample =
                    ((int64_t(machine::ReadLe64(micros)) - o.startMicros) * sound.rate + 500'000) / 1'000'000;
            sound.started = true;
            continue;
        }
        machine::FrameMessage m;
        if (!ReadAll(fd, header + 4, sizeof header - 4) || !machine::ReadFrameHeader(header, m))
            Fail("the replay's frames are damaged");
        Picture next;
        next.mode = m.mode;
        if (!ReadAll(fd, next.registers.data(), 768) || !ReadAll(fd, next.video.data(), m.videoBytes))
            Fail("the replay's frames are cut short");
        // Frames the replay passed without a message showed the last
        // picture; those before the start mark are not in the video.
        const int64_t skipped = o.startMicros * fps / 1'000'000;
        for (int64_t k = skipped + machine::VideoFrames(video); k <= m.last; ++k) {
            const Picture& p = k < m.first ? shown : next;
            if (!machine::AddVideoFrame(video, p.mode, p.video.data(), p.registers.data(), error)) Fail(error);
            int64_t made = k + 1 - skipped;
            FeedSound(video, sound, fps, made);
            if (made % ProgressEveryFrames == 0) Progress(made, fps, total, false);
        }
        shown = std::move(next);
    }
    return machine::VideoFrames(video);
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    // The encoders ask for transparent huge pages, which would make every
    // frame's planes resident in whole 2 MB pages.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    Options o = ParseOptions(argc, argv);
    double total = RunSeconds(o.recording, o.startMicros);
    char folderName[] = "/tmp/skyvox-export-XXXXXX";
    if (!mkdtemp(folderName)) Fail(std::string("cannot make a temporary folder: ") + std::strerror(errno));
    fs::path folder = folderName;
    std::string wav = (folder / "sound.wav").string();
    WaitForReplay(StartReplay(o, wav, -1));
    Sound sound = OpenSound(wav);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    o.settings.audioRate = sound.rate;
    o.settings.audioChannels = sound.channels;
    std::string error;
    machine::VideoExportPtr video = machine::OpenVideoExport(o.video, o.settings, error);
    if (!video) Fail(error);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) Fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    // The replay's end of the pipe stays open across its exec.
    int writeEnd = fcntl(pipeEnds[1], F_DUPFD, 3);
    close(pipeEnds[1]);
    pid_t pid = StartReplay(o, "", writeEnd);
    close(writeEnd);
    int64_t frames = EncodeFrames(pipeEnds[0], *video, sound, o, total);
    close(pipeEnds[0]);
    WaitForReplay(pid);
    if (frames == 0) Fail("the replay gave no frames");
    if (!machine::FinishVideoExport(*video, error)) Fail(error);
    Progress(frames, o.settings.framesPerSecond, total, true);
    std::fprintf(stderr, "skyvox-export: wrote %s; the sound starts at sample %lld\n", o.video.c_str(),
                 static_cast<long long>(sound.startSample));
    return 0;
}
