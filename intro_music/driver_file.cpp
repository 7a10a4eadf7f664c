/*
 * Writes a sound device's settings as a few lines of text and reads them back under strict rules.
 * Parsing walks a view over the text: NextLine cuts off a line, Field checks its key, and Number,
 * List or PlainName checks the value. The lines have one fixed order, shared by FormatDriverFile
 * and ParseDriverFile, so a new line has to be added to both at the same place.
 */
#include "driver_file.h"

#include <charconv>

namespace kit {
namespace {

// The most values one list may hold; List refuses the text at a seventeenth.
constexpr size_t MaxSettings = 16;
constexpr int32_t LowestRate = 4000, HighestRate = 65535;

template <typename T>
std::string Join(const std::vector<T>& values, bool hex) {
    std::string line;
    for (T value : values) {
        // Enough for the widest value in use, a 16-bit port: five decimal digits or four hex ones.
        // A wider element type would need more room.
        char text[8];
        auto end = std::to_chars(text, text + sizeof text, unsigned(value), hex ? 16 : 10).ptr;
        if (!line.empty()) line += ' ';
        // std::to_chars writes hex digits in lower case; this raises them, so port 0x2A0 reads
        // "2A0".
        for (char* c = text; c < end; ++c) line += char(hex && *c >= 'a' ? *c - 'a' + 'A' : *c);
    }
    return line;
}

// Splits off the next line; "\r\n" and "\n" both end one.
bool NextLine(std::string_view& text, std::string_view& line) {
    // Text that ends in a newline gives no extra blank line after it, while a blank line in the
    // middle returns true with an empty `line`.
    if (text.empty()) return false;
    size_t end = text.find('\n');
    line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
}

// "key value..." with exactly one blank after the key.
bool Field(std::string_view& text, std::string_view key, std::string_view& value) {
    std::string_view line;
    // Refuses a key without a value and also keeps line[key.size()] below in range. The line is
    // used up even when the match fails.
    if (!NextLine(text, line) || line.size() <= key.size() + 1) return false;
    if (line.substr(0, key.size()) != key || line[key.size()] != ' ') return false;
    value = line.substr(key.size() + 1);
    return true;
}

bool Number(std::string_view word, int base, uint32_t limit, uint32_t& value) {
    // Five characters are at most FFFFF in hex, so the conversion cannot overflow 32 bits.
    if (word.empty() || word.size() > 5) return false;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, base);
    // The whole word has to be digits: "22x" stops early and is refused, and so is a sign.
    return error == std::errc{} && end == word.data() + word.size() && value <= limit;
}

template <typename T>
bool List(std::string_view value, int base, uint32_t limit, std::vector<T>& into) {
    into.clear();
    while (!value.empty()) {
        size_t blank = value.find(' ');
        uint32_t number = 0;
        // Two blanks in a row give an empty word, which Number refuses.
        if (!Number(value.substr(0, blank), base, limit, number) || into.size() == MaxSettings) return false;
        // The cast loses nothing as long as `limit` fits T, as 0xFFFF, 15 and 7 do in the calls
        // below.
        into.push_back(T(number));
        if (blank == std::string_view::npos) break;
        value = value.substr(blank + 1);
        // A blank at the end of the line is refused.
        if (value.empty()) return false;
    }
    return !into.empty();
}

bool PlainName(std::string_view name) {
    if (name.empty() || name.size() > 8) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

// Writes without checking: an empty list gives a line that ParseDriverFile refuses, and any
// channel count but 1 is written as stereo.
std::string FormatDriverFile(const DriverInfo& driver) {
    std::string text;
    text += std::string(DriverIdentification) + "\r\n";
    text += "device " + driver.Name + "\r\n";
    text += "ports " + Join(driver.Ports, true) + "\r\n";
    text += "irqs " + Join(driver.Irqs, false) + "\r\n";
    text += "dmas " + Join(driver.Dmas, false) + "\r\n";
    text += std::string("output ") + (driver.Channels == 1 ? "mono" : "stereo") + "\r\n";
    text += "rate " + std::to_string(driver.HighestRate) + "\r\n";
    return text;
}

// Fills `driver` as it goes, so after a false return it may hold some of the new values;
// LoadSoundDriver parses into a local one for that reason.
bool ParseDriverFile(std::string_view text, DriverInfo& driver) {
    std::string_view line, value;
    if (!NextLine(text, line) || line != DriverIdentification) return false;
    if (!Field(text, "device", value) || !PlainName(value)) return false;
    driver.Name = std::string(value);
    if (!Field(text, "ports", value) || !List(value, 16, 0xFFFF, driver.Ports)) return false;
    if (!Field(text, "irqs", value) || !List(value, 10, 15, driver.Irqs)) return false;
    if (!Field(text, "dmas", value) || !List(value, 10, 7, driver.Dmas)) return false;
    if (!Field(text, "output", value) || (value != "mono" && value != "stereo")) return false;
    driver.Channels = value == "mono" ? 1 : 2;
    uint32_t rate = 0;
    if (!Field(text, "rate", value) || !Number(value, 10, HighestRate, rate) || rate < LowestRate) return false;
    driver.HighestRate = int32_t(rate);
    // Nothing but blank lines may follow.
    while (NextLine(text, line))
        if (!line.empty()) return false;
    return true;
}

}  // namespace kit
