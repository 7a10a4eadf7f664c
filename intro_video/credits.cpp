/*
 * Shows text cards by moving grey palette levels rather than redrawing. Each card is printed and
 * smeared twice in the dark, then faded in, held, smeared further and faded out. The caller
 * blackens the palette beforehand. A key found while smearing stays in the shared state, shortens
 * the steps that test it and ends the sequence after that card's fade-out.
 */
#include "credits.h"

#include <algorithm>
#include <array>

#include "canvas.h"
#include "input.h"
#include "rounding.h"
#include "screen.h"
#include "text.h"

namespace video {
namespace {

constexpr int TextColour = 63;
constexpr int HoldGlows = 31;
constexpr float GlowStep = 0.05f;
constexpr float FadeStep = 0.05f;
constexpr float HoldSeconds = 1.0f;
// Just under the three pixels summed, so solid text does not darken: 3 x 63 / 2.95 rounds to 64
// and is capped at 63.
constexpr float GlowDivisor = 2.95f;

struct CardLine {
    int row, column;
    const char* text;
};

struct Card {
    std::array<CardLine, 2> lines;
    int count;
};

const std::array<Card, 3> Cards = {{
    {{{{12, 2, " Q U I L L M E R E"}, {14, 2, "            P R E S E N T S"}}}, 2},
    {{{{13, 1, "     V   A   N   T   O   R   E   X "}, {0, 0, nullptr}}}, 1},
    {{{{12, 2, "         D E S I G N E D   B Y   "}, {14, 2, "      O R L E N Z"}}}, 2},
}};

void PollKey(PlayerState& state) {
    std::string key = machine::Inkey();
    // An empty read leaves an earlier key in place.
    if (!key.empty()) state.StopKey = key;
}

void ShowCard(PlayerState& state, const Card& card) {
    for (int i = 0; i < card.count; ++i) {
        machine::Locate(card.lines[size_t(i)].row, card.lines[size_t(i)].column);
        machine::Print(card.lines[size_t(i)].text, true);
    }
    GlowText(state);
    GlowText(state);
    FadeInText(state);
    WaitSeconds(state, HoldSeconds);
    for (int i = 0; i < HoldGlows && state.StopKey.empty(); ++i) GlowText(state);
    FadeOutText(state);
}

}  // namespace

void SetGreyRamp(int level) {
    std::array<uint8_t, 64 * 3> rgb{};
    for (int c = 0; c < 64; ++c) {
        // Level 10 turns colour 63 into grey 53 and colours 0 to 10 into black.
        uint8_t grey = uint8_t(std::max(c - level, 0));
        rgb[size_t(3 * c)] = rgb[size_t(3 * c + 1)] = rgb[size_t(3 * c + 2)] = grey;
    }
    machine::WriteColourRegisters(rgb.data(), rgb.size());
}

void GlowText(PlayerState& state) {
    WaitSeconds(state, GlowStep);
    for (int y = GlowTop; y <= GlowBottom; ++y) {
        // In place, left to right: the left neighbour is already smeared,
        // so the glow runs to the right.
        for (int x = GlowLeft; x <= GlowRight; ++x) {
            // A lone 63 among black pixels becomes 21 on its left, then (63 + 21) / 2.95 = 28 in
            // its own place, then 9, 3 and 1 to the right.
            int sum = draw::GetPixel(x + 1, y) + draw::GetPixel(x, y) + draw::GetPixel(x - 1, y);
            int64_t v = machine::RoundNearest(machine::Extended(sum) / GlowDivisor);
            draw::SetPixel(x, y, int(std::min<int64_t>(v, TextColour)));
        }
        PollKey(state);
        if (!state.StopKey.empty()) return;
    }
}

void FadeInText(PlayerState& state) {
    for (int level = 63; level >= 1; level -= 2) {
        WaitSeconds(state, FadeStep);
        SetGreyRamp(level);
        if (!state.StopKey.empty()) return;
    }
}

void FadeOutText(PlayerState& state) {
    // Runs to its end even after a key. Level 62 leaves colour 63 at grey 1, dark enough to print
    // the next card.
    for (int level = 0; level <= 62; level += 2) {
        WaitSeconds(state, FadeStep);
        SetGreyRamp(level);
    }
}

void ShowCredits(PlayerState& state) {
    machine::SetTextColour(TextColour);
    for (size_t i = 0; i < Cards.size(); ++i) {
        if (i > 0) draw::ClearScreen();
        ShowCard(state, Cards[i]);
        if (i == Cards.size() - 1) draw::ClearScreen();
        if (!state.StopKey.empty()) return;
    }
}

}  // namespace video
