// The colours that entering the 256-colour mode loads: the 16 text colours,
// a grey ramp and nine colour wheels of 24 hues, then eight blacks.
#include "state.h"

namespace machine {

void DefaultPalette(uint8_t rgb[768]) {
    static const uint8_t text[16][3] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    static const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each wheel runs blue, magenta, red, yellow, green, cyan through five
    // levels from `low` to `high`.
    static const uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    int n = 0;
    auto put = [&](int r, int g, int b) {
        rgb[n++] = uint8_t(r);
        rgb[n++] = uint8_t(g);
        rgb[n++] = uint8_t(b);
    };
    for (const auto& c : text) put(c[0], c[1], c[2]);
    for (uint8_t g : greys) put(g, g, g);
    for (const auto& v : levels) {
        for (int i = 0; i < 4; ++i) put(v[i], v[0], v[4]);      // blue to magenta
        for (int i = 4; i > 0; --i) put(v[4], v[0], v[i]);      // magenta to red
        for (int i = 0; i < 4; ++i) put(v[4], v[i], v[0]);      // red to yellow
        for (int i = 4; i > 0; --i) put(v[i], v[4], v[0]);      // yellow to green
        for (int i = 0; i < 4; ++i) put(v[0], v[4], v[i]);      // green to cyan
        for (int i = 4; i > 0; --i) put(v[0], v[i], v[4]);      // cyan to blue
    }
    while (n < 768) rgb[n++] = 0;
}

}  // namespace machine
