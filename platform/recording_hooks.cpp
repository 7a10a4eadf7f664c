#include "recording_hooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "backend.h"
#include "programs.h"
#include "recording.h"
#include "safe_write.h"
#include "screenshot_folder.h"
#include "settings.h"
#include "state.h"
#include "volume_keys.h"

namespace machine {
namespace {

// Sleeps of a window replay are cut this short, so that Escape and the
// close button act at once.
constexpr int64_t PaceSliceMicros = 20'000;

RecordingSession session;
std::string privatePath;  // the first program's private recording, removed at its end
int privateLock = -1;     // held on it for the run's life
constexpr char PrivatePrefix[] = "skyvox-run-";
// A private recording that no run holds and that nothing wrote to for this
// long is left over from a run that was killed outright.
constexpr time_t LeftoverSeconds = 60;

ScreenView Screen() {
    const SharedState& state = State();
    return ScreenView{state.mode.load(), state.video, sizeof state.video, state.registers};
}

Answer Given(AnswerKind kind) {
    Answer answer;
    answer.kind = kind;
    answer.micros = ElapsedMicros();
    return answer;
}

const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// In a window replay the keyboard is not the programs': its keys are
// dropped, and Escape ends the run.
void TakeWindowKeys() {
    SharedState& state = State();
    bool escape = false;
    LockState(state);
    for (int32_t i = 0; i < state.ringCount; ++i) {
        const KeyCode& key = state.ring[(state.ringHead + i) % KeyBufferSize];
        escape |= key.length == 1 && key.text[0] == 27;
    }
    state.ringCount = 0;
    state.ringHead = 0;
    UnlockState(state);
    if (escape) state.closeRequested = 1;
}

// Brings the run's clock to `micros`.
void Pace(int64_t micros) {
    SharedState& state = State();
    if (state.headless) {
        int64_t now = state.virtualMicros.load();
        AdvanceVirtual(micros > now ? micros - now : 0);
        return;
    }
    // Before the player's start mark the replay goes at full speed; from
    // there at the recorded pace, later by what was skipped.
    if (micros < session.startMark) return;
    if (session.startMark > 0) {
        int64_t none = 0;
        state.replayLead.compare_exchange_strong(none, std::max<int64_t>(session.startMark - ElapsedMicros(), 1));
    }
    for (;;) {
        TakeWindowKeys();
        CheckRunEnd();
        int64_t wait = micros - state.replayLead.load() - ElapsedMicros();
        if (wait <= 0) return;
        usleep(useconds_t(wait < PaceSliceMicros ? wait : PaceSliceMicros));
    }
}

void FollowRecordedChange(const Answer& setting);

Answer Next(AnswerKind kind) {
    Answer answer;
    std::string line;
    ReplayOutcome outcome;
    while ((outcome = ReplayAnswer(session, kind, Screen(), answer, line)) == ReplayOutcome::Changed) {
        Pace(answer.micros);
        FollowRecordedChange(answer);
    }
    switch (outcome) {
        case ReplayOutcome::Answered:
        case ReplayOutcome::Changed: break;
        case ReplayOutcome::Departed:
            RequestRunEnd(ReplayDepartedStatus, line);
            CheckRunEnd();
            break;
        case ReplayOutcome::Ended: EndProgram(int(answer.a));
        case ReplayOutcome::Exhausted:
            RequestRunEnd(0, line);
            CheckRunEnd();
            break;
    }
    Pace(answer.micros);
    return answer;
}

void FlushAtExit() { EndRunRecording(0); }

// A run killed outright (SIGKILL, a power cut) cannot remove its private
// recording; the next run does: ours, regular, unlocked and old.  A symlink
// or anything else under the name is left alone.
void RemoveLeftoverRecordings(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, PrivatePrefix, sizeof PrivatePrefix - 1) != 0) continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
            now - info.st_mtime > LeftoverSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

void ForgetPrivateRecording() {
    if (!privatePath.empty()) unlink(privatePath.c_str());
    privatePath.clear();
    if (privateLock >= 0) close(privateLock);
    privateLock = -1;
}

// A live run that names no file of its own is recorded all the same, into a
// private temporary file, for the window's recording key; false when none
// can be made (the run then goes on unrecorded).
bool StartPrivateRecording() {
    const char* runtime = Setting("XDG_RUNTIME_DIR");
    std::string folder = runtime && runtime[0] == '/' ? runtime : "/tmp";
    RemoveLeftoverRecordings(folder);
    std::string path = folder + "/" + PrivatePrefix + "XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // The lock goes with the process, however it ends: a later run can tell
    // a live run's recording from a dead one's.
    flock(fd, LOCK_EX | LOCK_NB);
    privateLock = fd;
    setenv("SKYVOX_RECORD", path.c_str(), 1);
    privatePath = path;
    return true;
}

// The run from its start with the player's marks, as a new file in the
// recordings folder named by the start mark's date and time; never over a
// file, never through a symlink.
void SavePlayersRecording() {
    FlushRecording(session);
    const char* from = Setting("SKYVOX_RECORD");
    std::string folder = RecordingsFolder(CurrentSettings());
    int fd = from ? open(from, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (ssize_t n; fd >= 0 && bytes.size() < MaxRecordingBytes && (n = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + n);
    if (fd >= 0) close(fd);
    int64_t started = State().recordStartSeconds.load();
    auto nameOf = [&](int copy) { return folder + RecordingFileName(started, copy); };
    int taken = folder.empty() || !MakeFolders(folder) || bytes.empty()
                    ? -1
                    : WriteUnderFreeName(nameOf, 100, bytes.data(), bytes.size());
    if (taken >= 0) {
        std::printf("Recording saved as %s\n", nameOf(taken).c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "Recording not saved: %s\n", folder.empty() ? "no recordings folder" : std::strerror(errno));
    }
}

// The window's recording key, seen by whichever program answers next: a
// mark in its stream, and at a stop the file saved.
void TakeRecordingPresses() {
    SharedState& state = State();
    int32_t marked = state.recordMarks.load();
    if (marked == state.recordPresses.load() || !state.recordMarks.compare_exchange_strong(marked, marked + 1))
        return;
    bool starting = marked % 2 == 0;
    RecordMark(session, starting, ElapsedMicros());
    if (!starting) SavePlayersRecording();
}

// The settings that change what a run does or how it sounds, which a replay
// takes from its recording whatever the player's are: whether the intro
// runs, and the music's level at the start (the video's sound).  The
// window's size and scale are the viewer's, and the mouse's speed is in the
// recorded mouse answers already.  During the run the window's volume keys
// change the music's level: recorded at their place, followed by a replay.
constexpr std::string_view StartSettings[] = {"intro", "volume", "mute"};
constexpr std::string_view ChangedSettings[] = {"volume", "mute"};

// A recorded "key = value" line of one of `keys` applied to `into`; false
// for another key or a value that does not fit.
bool ApplyRecordedSetting(const std::string& line, std::span<const std::string_view> keys, Settings& into) {
    size_t equals = line.find(" = ");
    if (equals == std::string::npos) return false;
    std::string key = line.substr(0, equals), error;
    return std::find(keys.begin(), keys.end(), key) != keys.end() &&
           ApplySetting(into, key, line.substr(equals + 3), error);
}

void RecordSettings(std::span<const std::string_view> keys) {
    std::string text = SettingsText(CurrentSettings());
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        std::string key = line.substr(0, line.find(" = "));
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) RecordSetting(session, line, ElapsedMicros());
    }
}

// The window's volume keys in a live run, seen by whichever program answers
// next: the level as it is now, in its stream.
void TakeVolumeChanges() {
    SharedState& state = State();
    int32_t recorded = state.volumeChangesRecorded.load(), changes = state.volumeChanges.load();
    if (recorded == changes || !state.volumeChangesRecorded.compare_exchange_strong(recorded, changes)) return;
    RecordSettings(ChangedSettings);
}

// What the player did in the window since the last answer.
void TakePlayersChanges() {
    TakeRecordingPresses();
    TakeVolumeChanges();
}

std::string BadSetting(const std::string& line) { return "a bad setting in the recording: " + line.substr(0, 40); }

// The recorded settings over the player's, and the music's level from there
// on; false with `error` for a setting that is not a recorded one or does
// not fit, at the start or later in this program's stream.
bool UseRecordedSettings(std::string& error) {
    SharedState& state = State();
    for (const std::string& line : session.settings)
        if (!ApplyRecordedSetting(line, StartSettings, state.settings)) return error = BadSetting(line), false;
    Settings scratch;
    for (size_t run = session.run; run < session.answers.runs.size(); ++run) {
        const Answer& answer = session.answers.runs[run].answer;
        if (answer.kind == AnswerKind::Setting && !ApplyRecordedSetting(answer.text, ChangedSettings, scratch))
            return error = BadSetting(answer.text), false;
    }
    if (session.program == 0) FollowRecordedLevel(state, ElapsedMicros(), {state.settings.volume, state.settings.mute});
    return true;
}

// A change of the music's level where the recording has it.
void FollowRecordedChange(const Answer& setting) {
    SharedState& state = State();
    MusicLevel level;
    int64_t until = 0;
    RecordedLevelAt(state, INT64_MAX, level, until);
    Settings changed;
    changed.volume = level.volume;
    changed.mute = level.mute;
    ApplyRecordedSetting(setting.text, ChangedSettings, changed);
    FollowRecordedLevel(state, setting.micros, {changed.volume, changed.mute});
}

}  // namespace

void StartRunRecording(const char* program, int64_t startHundredths) {
    const char* record = Setting("SKYVOX_RECORD");
    const char* replay = Setting("SKYVOX_REPLAY");
    if (!record && !replay && ThisProgram().backend->recordsEveryRun && StartPrivateRecording()) record = Setting("SKYVOX_RECORD");
    if (!record && !replay) return;
    RecordingRole role = replay ? RecordingRole::Replay : RecordingRole::Record;
    std::string path = replay ? replay : record;
    // The programs of the run find the one file wherever they start.
    std::error_code code;
    std::string absolute = std::filesystem::absolute(path, code).string();
    if (!code) setenv(replay ? "SKYVOX_REPLAY" : "SKYVOX_RECORD", absolute.c_str(), 1);
    int32_t number = State().recordedPrograms.fetch_add(1);
    std::string error;
    bool opened = OpenRecording(session, role, code ? path : absolute, number, program, startHundredths,
                                ElapsedMicros(), error);
    // The first program's stream holds the run's settings, before the
    // others start.
    if (opened && number == 0 && role == RecordingRole::Record) RecordSettings(StartSettings);
    if (opened && role == RecordingRole::Replay && !UseRecordedSettings(error)) {
        opened = false;
        error = "cannot replay " + path + ": " + error;
    }
    if (!opened && !privatePath.empty()) {
        // The private recording is the machine's own: without it the run
        // goes on unrecorded.
        ForgetPrivateRecording();
        unsetenv("SKYVOX_RECORD");
        session = RecordingSession{};
        return;
    }
    if (!opened) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        RequestRunEnd(BadRecordingStatus, "");
        EndProgram(BadRecordingStatus);
    }
    if (role == RecordingRole::Record) std::atexit(FlushAtExit);
}

int ExportVideo(const std::string& recording, const std::string& video) {
    std::error_code code;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", code);
    std::string tool = (self.parent_path() / "skyvox-export").string();
    std::fflush(nullptr);
    execl(tool.c_str(), "skyvox-export", recording.c_str(), video.c_str(), static_cast<char*>(nullptr));
    std::fprintf(stderr, "skyvox: cannot start %s: %s\n", tool.c_str(), std::strerror(errno));
    return 1;
}

bool Replaying() { return session.role == RecordingRole::Replay; }

void EndRunRecording(int32_t status) {
    // The run's end stops a player's recording still going.
    if (session.role == RecordingRole::Record && session.program == 0) {
        SharedState& state = State();
        if (state.recordPresses.load() % 2 == 1) state.recordPresses.fetch_add(1);
        TakeRecordingPresses();
    }
    EndRecording(session, status, ElapsedMicros());
    ForgetPrivateRecording();
}

void RecordClock(float reading) {
    if (session.role != RecordingRole::Record) return;
    TakePlayersChanges();
    Answer answer = Given(AnswerKind::Clock);
    uint32_t bits = 0;
    std::memcpy(&bits, &reading, sizeof bits);
    answer.a = bits;
    RecordAnswer(session, answer, Screen());
}

void RecordKey(const std::string& key) {
    if (session.role != RecordingRole::Record) return;
    TakePlayersChanges();
    Answer answer = Given(AnswerKind::Key);
    answer.text = key;
    RecordAnswer(session, answer, Screen());
}

void RecordMouse(int16_t asked, int16_t ax, int16_t bx, int16_t cx, int16_t dx) {
    if (session.role != RecordingRole::Record) return;
    TakePlayersChanges();
    Answer answer = Given(AnswerKind::Mouse);
    answer.a = asked;
    answer.b = ax, answer.c = bx, answer.d = cx, answer.e = dx;
    RecordAnswer(session, answer, Screen());
}

void RecordLine(const std::string& line) {
    if (session.role != RecordingRole::Record) return;
    TakePlayersChanges();
    Answer answer = Given(AnswerKind::Line);
    answer.text = line.substr(0, MaxRecordedText);
    RecordAnswer(session, answer, Screen());
}

float ReplayClock() {
    Answer answer = Next(AnswerKind::Clock);
    uint32_t bits = uint32_t(answer.a);
    float reading;
    std::memcpy(&reading, &bits, sizeof reading);
    return reading;
}

std::string ReplayKey() { return Next(AnswerKind::Key).text; }

void ReplayMouse(int16_t& ax, int16_t& bx, int16_t& cx, int16_t& dx) {
    Answer answer = Next(AnswerKind::Mouse);
    if (answer.a != ax) {
        RequestRunEnd(ReplayDepartedStatus, "replay departs at " + session.name + " (program " +
                                                std::to_string(session.program) + "), call " +
                                                std::to_string(session.call - 1) + ": mouse function " +
                                                std::to_string(ax) + " where the recording has " +
                                                std::to_string(answer.a));
        CheckRunEnd();
    }
    ax = answer.b, bx = answer.c, cx = answer.d, dx = answer.e;
}

bool ReplayTerminalLine(std::string& line) {
    if (NextAnswerKind(session) != AnswerKind::Line) return false;
    line = Next(AnswerKind::Line).text;
    return true;
}

}  // namespace machine
