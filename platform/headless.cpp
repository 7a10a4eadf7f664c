#include "headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rounding.h"
#include "terminal.h"

namespace machine {
namespace {

constexpr int64_t EndAfterLastEventMicros = 60'000'000;
constexpr int64_t TypeSpacingMicros = 50'000;
const char* programName = "skyvox";

void Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", programName, message.c_str());
    std::exit(2);
}

void CopyPath(char* into, const char* value) {
    if (!value) return;
    if (std::strlen(value) >= size_t(PathSize)) Fail(std::string("path too long: ") + value);
    std::strcpy(into, value);
}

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
        if (number >= 1 && number <= 10 && name == "F" + std::to_string(number)) {
            event.key[0] = 0;
            event.key[1] = char(scan::F1 + number - 1);
            event.keyLength = 2;
            return true;
        }
    }
    return false;
}

bool SafeSnapName(const std::string& name) {
    if (name.empty() || name.size() >= size_t(EventTextSize) || name[0] == '.') return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
    return true;
}

void Snap(SharedState& state, const char* name) {
    Mode mode = Mode(state.mode.load());
    if (mode == Mode::Text || state.capturePath[0] == 0) return;
    std::string path = std::string(state.capturePath) + "/" + name + ".png";
    int width = mode == Mode::Cga2 ? 640 : 320;
    WritePng(path.c_str(), state.video, width, 200, state.registers);
}

void ReportEnd(const char* why) { RequestRunEnd(3, std::string("headless run ended: ") + why); }

// Runs one due event; the caller holds the lock.
void RunEvent(SharedState& state, const ScriptEvent& event) {
    switch (event.kind) {
        case EventKind::Key:
            if (!StoreKeyLocked(event.key, event.keyLength)) Beep();
            break;
        case EventKind::Mouse: MoveMouseTo(event.a, event.b); break;
        case EventKind::Buttons: state.buttons = (event.a ? 1 : 0) | (event.b ? 2 : 0); break;
        case EventKind::Snap: break;  // a file: written outside the lock
        case EventKind::Close: state.closeRequested = 1; break;
    }
}

}  // namespace

bool ParseClock(std::string_view text, int64_t& hundredths) {
    int h = 0, m = 0, s = 0, hh = 0;
    char tail = 0;
    std::string copy(text);
    if (copy.size() != 11 || std::sscanf(copy.c_str(), "%2d:%2d:%2d.%2d%c", &h, &m, &s, &hh, &tail) != 4)
        return false;
    if (copy[2] != ':' || copy[5] != ':' || copy[8] != '.') return false;
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || hh < 0 || hh > 99) return false;
    hundredths = ((int64_t(h) * 60 + m) * 60 + s) * 100 + hh;
    return true;
}

namespace {

// One line's events (a "type" line gives one a character), appended to
// `out`; false when the line cannot be read.
bool ParseEvent(const std::string& verb, std::istringstream& words, ScriptEvent event,
                std::vector<ScriptEvent>& out) {
    std::string word;
    if (verb == "key") {
        event.kind = EventKind::Key;
        if (!(words >> word) || !KeyByName(word, event)) return false;
    } else if (verb == "type") {
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        while (!rest.empty() && rest.back() == '\r') rest.pop_back();
        event.kind = EventKind::Key;
        event.keyLength = 1;
        for (char c : rest) {
            event.key[0] = c;
            out.push_back(event);
            event.micros += TypeSpacingMicros;
        }
        return true;
    } else if (verb == "mouse" || verb == "buttons") {
        event.kind = verb == "mouse" ? EventKind::Mouse : EventKind::Buttons;
        if (!(words >> event.a >> event.b)) return false;
    } else if (verb == "snap") {
        event.kind = EventKind::Snap;
        if (!(words >> word) || !SafeSnapName(word)) return false;
        std::strcpy(event.name, word.c_str());
    } else if (verb == "close") {
        event.kind = EventKind::Close;
    } else {
        return false;
    }
    out.push_back(event);
    return true;
}

}  // namespace

bool ParseScript(std::string_view text, SharedState& state, std::string& error) {
    std::istringstream lines{std::string(text)};
    std::vector<ScriptEvent> events;
    std::string line;
    int64_t previous = 0;
    for (int number = 1; std::getline(lines, line); ++number) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        double seconds = -1;
        std::string verb;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!(words >> seconds) || !(words >> verb) || !(seconds >= 0) || seconds > 1e7) {
            error = where + "expected TIME EVENT";
            return false;
        }
        ScriptEvent event{};
        event.micros = RoundNearest(seconds * 1e6L);
        if (event.micros < previous) {
            error = where + "events must be in time order";
            return false;
        }
        previous = event.micros;
        if (!ParseEvent(verb, words, event, events)) {
            error = where + "cannot read \"" + line + "\"";
            return false;
        }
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
    for (const ScriptEvent& event : events) state.lastEventMicros = std::max(state.lastEventMicros, event.micros);
    return true;
}

void StartHeadless(SharedState& state, const char* program) {
    programName = program;
    state.headless = 1;
    state.startHundredths = 12 * 3600 * 100;
    if (const char* clock = std::getenv("SKYVOX_CLOCK")) {
        if (!ParseClock(clock, state.startHundredths)) Fail("SKYVOX_CLOCK must look like HH:MM:SS.hh");
    }
    CopyPath(state.capturePath, std::getenv("SKYVOX_CAPTURE"));
    CopyPath(state.transcriptPath, std::getenv("SKYVOX_TRANSCRIPT"));
    if (const char* input = std::getenv("SKYVOX_INPUT")) {
        std::ifstream file(input, std::ios::binary);
        if (!file) Fail(std::string("cannot read the input script ") + input);
        std::stringstream text;
        text << file.rdbuf();
        std::string error;
        if (!ParseScript(text.str(), state, error)) Fail(std::string(input) + ": " + error);
    }
}

void AdvanceVirtual(int64_t micros) {
    SharedState& state = State();
    LockState(state);
    int64_t target = state.virtualMicros.load() + micros;
    // Events fire at their own time, so a snap during a long pause sees the
    // screen as it was then.
    while (state.nextEvent < state.eventCount && state.events[state.nextEvent].micros <= target) {
        const ScriptEvent& event = state.events[state.nextEvent++];
        if (event.micros > state.virtualMicros.load()) state.virtualMicros = event.micros;
        RunEvent(state, event);
        if (event.kind != EventKind::Snap) continue;
        // Only this program runs on a headless machine, so the screen stays
        // as it is while the capture is written without the lock.
        char name[EventTextSize];
        std::memcpy(name, event.name, sizeof name);
        UnlockState(state);
        Snap(state, name);
        LockState(state);
    }
    state.virtualMicros = target;
    bool over = state.nextEvent >= state.eventCount && target > state.lastEventMicros + EndAfterLastEventMicros;
    UnlockState(state);
    if (over) ReportEnd("60 s of virtual time passed after the last scripted event");
    CheckRunEnd();
}

void WaitForInput() {
    SharedState& state = State();
    LockState(state);
    bool none = state.nextEvent >= state.eventCount;
    int64_t next = none ? 0 : state.events[state.nextEvent].micros;
    int64_t now = state.virtualMicros.load();
    UnlockState(state);
    if (none) ReportEnd("a program waits for a typed line and the script has no input left");
    CheckRunEnd();
    AdvanceVirtual(next > now ? next - now : 0);
}

void AppendTranscript(std::string_view text) {
    SharedState& state = State();
    if (!state.headless || state.transcriptPath[0] == 0 || text.empty()) return;
    int fd = open(state.transcriptPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    close(fd);
}

}  // namespace machine
