/*
 * Runs the machine without a screen, on a clock that moves only when the program asks for
 * something. StartHeadless reads the settings and has ParseScript turn the input script into a
 * list of timed events in the shared state. After that the back-end's hooks for timer, polls,
 * pauses and typed keys all lead to AdvanceVirtual, which runs the events that have come due and
 * moves the clock. The shared state's lock guards the clock and the place in the list, and is let
 * go while a capture is written. Bad settings end the process with status 2, a run out of input
 * with 3.
 */
#include "headless.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "processes.h"
#include "rounding.h"
#include "safe_write.h"
#include "terminal.h"

namespace machine {
namespace {

constexpr int64_t EndAfterLastEventMicros = 60'000'000;
constexpr int64_t TypeSpacingMicros = 50'000;

// Does not return, so callers go on as if the failed check had held.
void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", ThisProgram().name, message.c_str());
    std::exit(2);
}

void CopyPath(char* into, const char* value) {
    if (!value) return;
    // The length must stay below PathSize, not reach it, to leave room for the ending zero that
    // strcpy writes.
    if (std::strlen(value) >= size_t(PathSize)) Fail(std::string("path too long: ") + value);
    std::strcpy(into, value);
}

// A key as the keyboard buffer takes it: one character, or a zero followed by a scan code.
// `length` tells them apart, since the zero of a two-byte key would end a string.
struct NamedKey {
    const char* name;
    char text[2];
    int length;
};

const NamedKey NamedKeys[] = {
    {"ESC", {27, 0}, 1},     {"ENTER", {13, 0}, 1},       {"SPACE", {' ', 0}, 1},
    {"BACKSPACE", {8, 0}, 1}, {"TAB", {9, 0}, 1},          {"UP", {0, scan::Up}, 2},
    {"DOWN", {0, scan::Down}, 2}, {"LEFT", {0, scan::Left}, 2}, {"RIGHT", {0, scan::Right}, 2},
    {"HOME", {0, scan::Home}, 2}, {"END", {0, scan::End}, 2},   {"PGUP", {0, scan::PageUp}, 2},
    {"PGDN", {0, scan::PageDown}, 2}, {"INS", {0, scan::Insert}, 2}, {"DEL", {0, scan::Delete}, 2},
    {"F11", {0, scan::F11}, 2}, {"F12", {0, scan::F12}, 2},
};

bool KeyByName(const std::string& name, ScriptEvent& event) {
    // Single characters come first, so "F" alone is the letter and "1" the digit, not a function
    // key.
    if (name.size() == 1 && std::isprint(static_cast<unsigned char>(name[0]))) {
        event.key[0] = name[0];
        event.keyLength = 1;
        return true;
    }
    for (const NamedKey& key : NamedKeys) {
        if (name == key.name) {
            std::memcpy(event.key, key.text, 2);
            event.keyLength = key.length;
            return true;
        }
    }
    if (name.size() >= 2 && name[0] == 'F') {
        int number = std::atoi(name.c_str() + 1);
        // atoi stops at the first non-digit and skips leading zeros, so "F1x" and "F01" both give
        // 1. Building the name again from the number refuses them.
        if (number >= 1 && number <= 10 && name == "F" + std::to_string(number)) {
            event.key[0] = 0;
            event.key[1] = char(scan::F1 + number - 1);
            event.keyLength = 2;
            return true;
        }
    }
    return false;
}

// The name becomes part of a path. With no slash allowed and no dot in front, the capture stays
// inside the capture folder, and the length limit leaves room for the ending zero in the event.
bool SafeSnapName(const std::string& name) {
    if (name.empty() || name.size() >= size_t(EventTextSize) || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

// Does nothing in text mode or without a capture folder. A failed write is reported on stderr and
// the run goes on.
void Snap(SharedState& state, const char* name) {
    Mode mode = Mode(state.mode.load());
    if (mode == Mode::Text || state.capturePath[0] == 0) return;
    std::string path = std::string(state.capturePath) + "/" + name + ".png";
    int width = mode == Mode::Cga2 ? 640 : 320;
    if (!WritePng(path.c_str(), state.video, width, 200, state.registers))
        std::fprintf(stderr, "%s: cannot write %s: %s\n", ThisProgram().name, path.c_str(), std::strerror(errno));
}

void ReportEnd(const char* why) { RequestRunEnd(3, std::string("headless run ended: ") + why); }

// Runs one due event; the caller holds the lock.
void RunEvent(SharedState& state, const ScriptEvent& event) {
    switch (event.kind) {
        case EventKind::Key:
            // The event is already counted as done, so a key that is not stored is not tried
            // again.
            if (!StoreKeyLocked(event.key, event.keyLength)) Beep();
            break;
        case EventKind::Mouse: MoveMouseTo(event.a, event.b); break;
        // Both buttons are set at once, whatever was held before: "1 0" gives 1, "0 1" gives 2 and
        // "1 1" gives 3.
        case EventKind::Buttons: state.buttons = (event.a ? 1 : 0) | (event.b ? 2 : 0); break;
        case EventKind::Snap: break;  // a file: written outside the lock
        case EventKind::Close: state.closeRequested = 1; break;
    }
}

}  // namespace

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits only, nothing else: no sign, no blanks.
bool ParseDigits(std::string_view text, int64_t& value) {
    // Eighteen digits always fit in 64 bits, so the sum below needs no overflow check.
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// `hundredths` is written only on success, so StartHeadless keeps its default until a clock is
// accepted.
bool ParseClock(std::string_view text, int64_t& hundredths) {
    int64_t h = 0, m = 0, s = 0, hh = 0;
    if (text.size() != 11 || text[2] != ':' || text[5] != ':' || text[8] != '.') return false;
    if (!ParseDigits(text.substr(0, 2), h) || !ParseDigits(text.substr(3, 2), m) ||
        !ParseDigits(text.substr(6, 2), s) || !ParseDigits(text.substr(9, 2), hh))
        return false;
    if (h > 23 || m > 59 || s > 59) return false;
    // "01:02:03.04" is 3723 seconds and 4 hundredths, 372304. The hundredths need no range check
    // because two digits cannot pass 99.
    hundredths = ((h * 60 + m) * 60 + s) * 100 + hh;
    return true;
}

namespace {

constexpr size_t QuotedLineLength = 80;
constexpr double LatestEventSeconds = 1e7;

// The line as an error quotes it: at most its first 80 characters, control
// characters shown as '?'.
std::string Quoted(std::string_view line) {
    std::string text(line.substr(0, QuotedLineLength));
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return "\"" + text + (line.size() > QuotedLineLength ? "...\"" : "\"");
}

// The words are views into `line`, not copies: they are valid only as long as its text is, and
// ParseScript relies on this to find where the verb ends.
std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while ((at = line.find_first_not_of(" \t", at)) != std::string_view::npos) {
        // The last word has no blank after it; npos is then cut to the end of the line.
        size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Seconds as digits with an optional fraction: "2", "0.5", "12.25".
bool ParseSeconds(std::string_view word, double& seconds) {
    size_t dot = word.find('.');
    int64_t whole = 0, ignored = 0;
    std::string_view fraction = dot == std::string_view::npos ? std::string_view() : word.substr(dot + 1);
    // ParseDigits checks the form only, because strtod alone would also take signs, exponents and
    // "inf". "2." passes, as its fraction is empty, but ".5" does not, as its whole part is.
    if (!ParseDigits(word.substr(0, dot), whole) || (!fraction.empty() && !ParseDigits(fraction, ignored)))
        return false;
    seconds = std::strtod(std::string(word).c_str(), nullptr);
    // The limit keeps the time in microseconds at or below 1e13, far inside 64 bits.
    return seconds <= LatestEventSeconds;
}

// A whole number with an optional minus sign, within 32 bits.
bool ParseInteger(std::string_view word, int32_t& value) {
    bool negative = !word.empty() && word[0] == '-';
    int64_t magnitude = 0;
    // A lone "-" leaves no digits and is refused. The limit is the same for both signs, so
    // -2147483648 is refused too.
    if (!ParseDigits(word.substr(negative ? 1 : 0), magnitude) || magnitude > INT32_MAX) return false;
    value = int32_t(negative ? -magnitude : magnitude);
    return true;
}

bool ParseButton(std::string_view word, int32_t& held) {
    if (word != "0" && word != "1") return false;
    held = word[0] - '0';
    return true;
}

// One line's events (a "type" line gives one a character), appended to
// `out`; false when the line cannot be read.  `args` are the words after
// the verb, `rest` the text after it as written.
bool ParseEvent(std::string_view verb, const std::vector<std::string_view>& args, std::string_view rest,
                ScriptEvent event, std::vector<ScriptEvent>& out) {
    if (verb == "key") {
        event.kind = EventKind::Key;
        if (args.size() != 1 || !KeyByName(std::string(args[0]), event)) return false;
    } else if (verb == "type") {
        // Only the one blank that separates the verb is dropped; further blanks are typed. With
        // nothing left, the line adds no events and is still accepted.
        if (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
        event.kind = EventKind::Key;
        event.keyLength = 1;
        for (char c : rest) {
            event.key[0] = c;
            out.push_back(event);
            // `event` is this function's own copy, so the running time does not reach the order
            // check in ParseScript, which compares the times the lines start with.
            event.micros += TypeSpacingMicros;
        }
        return true;
    } else if (verb == "mouse") {
        event.kind = EventKind::Mouse;
        if (args.size() != 2 || !ParseInteger(args[0], event.a) || !ParseInteger(args[1], event.b)) return false;
    } else if (verb == "buttons") {
        event.kind = EventKind::Buttons;
        if (args.size() != 2 || !ParseButton(args[0], event.a) || !ParseButton(args[1], event.b)) return false;
    } else if (verb == "snap") {
        event.kind = EventKind::Snap;
        if (args.size() != 1 || !SafeSnapName(std::string(args[0]))) return false;
        // A view has no ending zero, so one is added below. SafeSnapName has already made sure
        // that both fit.
        std::memcpy(event.name, args[0].data(), args[0].size());
        event.name[args[0].size()] = 0;
    } else if (verb == "close") {
        event.kind = EventKind::Close;
        if (!args.empty()) return false;
    } else {
        return false;
    }
    out.push_back(event);
    return true;
}

}  // namespace

// Events gather in a local list and reach `state` only once the whole script is read, so a bad
// line leaves `state` as it was.
bool ParseScript(std::string_view text, SharedState& state, std::string& error) {
    std::vector<ScriptEvent> events;
    int64_t previous = 0;
    for (int number = 1; !text.empty(); ++number) {
        // A last line without a newline runs to the end of the text; both min calls keep the cut
        // within it.
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string_view> words = Words(line);
        // Blank lines and comments are skipped but still counted, so the number in an error
        // matches the file.
        if (words.empty() || words[0][0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        double seconds = 0;
        if (words.size() < 2 || !ParseSeconds(words[0], seconds)) {
            error = where + "expected TIME EVENT, not " + Quoted(line);
            return false;
        }
        ScriptEvent event{};
        event.micros = RoundNearest(Extended(seconds) * 1e6);
        // Equal times are allowed, and the stable sort below keeps such events in script order.
        if (event.micros < previous) {
            error = where + "events must be in time order";
            return false;
        }
        previous = event.micros;
        std::string_view verb = words[1];
        // The verb points into `line`, so the difference of the pointers is its place there. In "1
        // type a  b" the rest is " a  b", with both inner blanks kept for typing.
        std::string_view rest = line.substr(size_t(verb.data() + verb.size() - line.data()));
        std::vector<std::string_view> args(words.begin() + 2, words.end());
        if (!ParseEvent(verb, args, rest, event, events)) {
            error = where + "cannot read " + Quoted(line);
            return false;
        }
        // Checked after each line because one "type" line can add many events; the copy into
        // `state.events` below relies on this limit.
        if (events.size() > size_t(MaxEvents)) {
            error = where + "more than " + std::to_string(MaxEvents) + " events";
            return false;
        }
    }
    // Typed characters run on after their line's time, so later lines may
    // fall between them.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& a, const ScriptEvent& b) { return a.micros < b.micros; });
    std::copy(events.begin(), events.end(), state.events);
    state.eventCount = int32_t(events.size());
    // AdvanceVirtual counts the end of the run from this time. It covers typed characters that run
    // on past the last line.
    for (const ScriptEvent& event : events) state.lastEventMicros = std::max(state.lastEventMicros, event.micros);
    return true;
}

namespace {

constexpr size_t ScriptSizeLimit = size_t(1) << 20;

// The script file whole, at most 1 MiB of it, and only a regular file: a
// folder, a FIFO or a device is refused at once.
std::string ReadScript(const char* path) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The check for a
    // regular file is made on the open descriptor, so it holds for the very file that is read.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) Fail(std::string("cannot read the input script ") + path + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(std::string("the input script ") + path + " is not a regular file");
    }
    // One byte more than allowed: if it gets filled, the script is too large, which a buffer of
    // exactly the limit could not tell from a full one.
    std::string text(ScriptSizeLimit + 1, '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = pread(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close can change errno, so the read's error is kept for the message.
            int error = errno;
            close(fd);
            Fail(std::string("cannot read the input script ") + path + ": " + std::strerror(error));
        }
        if (n == 0) break;
        done += size_t(n);
    }
    close(fd);
    if (done > ScriptSizeLimit) Fail(std::string("the input script ") + path + " is larger than 1 MiB");
    text.resize(done);
    return text;
}

// Opens the transcript for appending: a regular file, or a new one; never a
// symlink, a FIFO or a device.  -1 with errno set when it cannot be.
int OpenTranscript(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        // CheckOutputs tells this value, and the ELOOP that O_NOFOLLOW gives for a symlink, apart
        // from other errors to word its message.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// What the run writes must be writable from the start, not found out at the
// first snap or print.
void CheckOutputs(const SharedState& state) {
    if (state.capturePath[0] && !FolderTakesFiles(state.capturePath))
        Fail(std::string("cannot write captures into ") + state.capturePath + ": " + std::strerror(errno));
    if (state.transcriptPath[0]) {
        // Opening is the test itself, so a missing transcript is created here, empty. An existing
        // one keeps its text.
        int fd = OpenTranscript(state.transcriptPath);
        if (fd < 0)
            Fail(std::string("cannot write the transcript ") + state.transcriptPath + ": " +
                 (errno == EINVAL || errno == ELOOP ? "not a regular file" : std::strerror(errno)));
        close(fd);
    }
}

}  // namespace

void StartHeadless(SharedState& state) {
    state.headless = 1;
    // Noon, 4,320,000 hundredths, unless SKYVOX_CLOCK says otherwise.
    state.startHundredths = 12 * 3600 * 100;
    if (const char* clock = std::getenv("SKYVOX_CLOCK")) {
        if (!ParseClock(clock, state.startHundredths)) Fail("SKYVOX_CLOCK must look like HH:MM:SS.hh");
    }
    CopyPath(state.capturePath, std::getenv("SKYVOX_CAPTURE"));
    CopyPath(state.transcriptPath, std::getenv("SKYVOX_TRANSCRIPT"));
    CheckOutputs(state);
    if (const char* input = std::getenv("SKYVOX_INPUT")) {
        std::string error;
        if (!ParseScript(ReadScript(input), state, error)) Fail(std::string(input) + ": " + error);
    }
}

void AdvanceVirtual(int64_t micros) {
    SharedState& state = State();
    LockState(state);
    int64_t target = state.virtualMicros.load() + micros;
    // Events fire at their own time, so a snap during a long pause sees the
    // screen as it was then.
    while (state.nextEvent < state.eventCount && state.events[state.nextEvent].micros <= target) {
        // The index moves on before the event runs, so it already points past a snap while the
        // lock is let go below.
        const ScriptEvent& event = state.events[state.nextEvent++];
        // The clock does not go back: an event whose time has already passed runs at the present
        // time.
        if (event.micros > state.virtualMicros.load()) state.virtualMicros = event.micros;
        RunEvent(state, event);
        if (event.kind != EventKind::Snap) continue;
        // Only this program runs on a headless machine, so the screen stays
        // as it is while the capture is written without the lock.
        char name[EventTextSize];
        // Copied while the lock is held, so that Snap does not read the shared event after the
        // unlock.
        std::memcpy(name, event.name, sizeof name);
        UnlockState(state);
        Snap(state, name);
        LockState(state);
    }
    state.virtualMicros = target;
    // With the last event at 2 s the run is over once the clock passes 62 s, so a program that
    // waits for nothing more does not run for ever.
    bool over = state.nextEvent >= state.eventCount && target > state.lastEventMicros + EndAfterLastEventMicros;
    UnlockState(state);
    if (over) ReportEnd("60 s of virtual time passed after the last scripted event");
    CheckRunEnd();
}

// Called again for each key the program waits for, it jumps straight to the next event. That may
// be a mouse move or a snap rather than a key, so one call need not bring input.
void WaitForInput() {
    SharedState& state = State();
    LockState(state);
    bool none = state.nextEvent >= state.eventCount;
    int64_t next = none ? 0 : state.events[state.nextEvent].micros;
    int64_t now = state.virtualMicros.load();
    UnlockState(state);
    if (none) ReportEnd("a program waits for a typed line and the script has no input left");
    CheckRunEnd();
    // At 1.5 s with the next event at 2 s this advances by 500,000. An event already due gets 0,
    // which still runs it, as AdvanceVirtual takes events up to and including its target.
    AdvanceVirtual(next > now ? next - now : 0);
}

namespace {

// The file is opened and closed for each piece of text, and O_APPEND puts each write at its end,
// whichever process writes. A failure here loses the text without ending the run.
void WriteTranscript(ProgramState& program, std::string_view text) {
    SharedState& state = *program.shared;
    if (state.transcriptPath[0] == 0 || text.empty()) return;
    int fd = OpenTranscript(state.transcriptPath);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        // A short write continues where it stopped; an error gives up on the remaining text.
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}

// Every clock read, keyboard poll and mouse read moves virtual time on.
void StepVirtual(ProgramState&) { AdvanceVirtual(HeadlessStepMicros); }

float VirtualTimer(ProgramState& program) {
    // The clock moves before it is read, so a loop that does nothing but watch the timer still
    // gets to its end.
    AdvanceVirtual(HeadlessStepMicros);
    SharedState& state = *program.shared;
    return HundredthsToReading(state.startHundredths + TickHundredths(state.virtualMicros.load()));
}

void NoIdlePolicy(ProgramState&, bool) {}
void PauseVirtual(ProgramState&, int64_t micros) { AdvanceVirtual(micros); }
int64_t VirtualElapsedMicros(ProgramState& program) { return program.shared->virtualMicros.load(); }
bool NoTerminalLine(ProgramState&, std::string&) { return false; }
void AwaitScriptedKey(ProgramState&) { WaitForInput(); }

}  // namespace

// StartHeadless belongs to the first process alone: reading the script again for a child would
// overwrite the events of a run in progress.
const Backend HeadlessBackend = {
    .name = "headless",
    .audio = &WavAudio,
    .attachState = AttachInheritedState,
    .createState = CreateProcessState,
    .startFirst =
        [](ProgramState& program) {
            StartFirstProcess(program);
            StartHeadless(*program.shared);
        },
    .startChild = StartChildProcess,
    .timer = VirtualTimer,
    .beforePoll = StepVirtual,
    .afterKeyPoll = NoIdlePolicy,
    .pause = PauseVirtual,
    .elapsedMicros = VirtualElapsedMicros,
    .readTerminalLine = NoTerminalLine,
    .awaitTypedKey = AwaitScriptedKey,
    .transcript = WriteTranscript,
    .takeEndEvents = TakeSignals,
    .endProgram = EndProcess,
    .runProgram = SpawnProgram,
};

}  // namespace machine
