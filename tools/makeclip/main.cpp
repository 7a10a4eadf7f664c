// makeclip: writes the intro clip "Test.avi" (or the file named on the
// command line), the same bytes on every run.  The picture is a fly-over of
// a rolling landscape of its own, cast column by column through a height
// field; 106 x 86 is the largest picture the player shows whole.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "avi_writer.h"

namespace {

constexpr int Width = 106, Height = 86, Frames = 100;
constexpr int FieldSide = 256;  // the height field wraps around
constexpr int Horizon = 30;     // picture row of the horizon
constexpr int FarSteps = 120;
// Palette: 4..63 land by shade (0 black), 64..127 the same in light haze, 128..191
// in deep haze, 192..255 the sky from the top down.
constexpr int LightHaze = 64, DeepHaze = 128, Sky = 192;

// Integer hash noise: the same field on every machine.
uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

int Lattice(int x, int y, int cell) {
    auto corner = [&](int cx, int cy) {
        return int(Hash(uint32_t(cx & (FieldSide / cell - 1)), uint32_t(cy & (FieldSide / cell - 1)) + uint32_t(cell) * 7919u) & 255);
    };
    int cx = x / cell, cy = y / cell, fx = x % cell, fy = y % cell;
    int top = corner(cx, cy) * (cell - fx) + corner(cx + 1, cy) * fx;
    int bottom = corner(cx, cy + 1) * (cell - fx) + corner(cx + 1, cy + 1) * fx;
    return (top * (cell - fy) + bottom * fy) / (cell * cell);
}

struct Field {
    uint8_t height[FieldSide][FieldSide];
    uint8_t shade[FieldSide][FieldSide];
};

void BuildField(Field& field) {
    for (int y = 0; y < FieldSide; ++y)
        for (int x = 0; x < FieldSide; ++x)
            field.height[y][x] = uint8_t((Lattice(x, y, 64) * 8 + Lattice(x, y, 32) * 4 + Lattice(x, y, 16) * 3 +
                                          Lattice(x, y, 8)) / 16);
    for (int y = 0; y < FieldSide; ++y)
        for (int x = 0; x < FieldSide; ++x) {
            // Lit from the west: slopes facing it are brighter.
            int slope = field.height[y][x] - field.height[y][(x + FieldSide - 2) % FieldSide];
            int shade = 24 + field.height[y][x] / 8 + slope * 2;
            field.shade[y][x] = uint8_t(std::clamp(shade, 4, 63));
        }
}

std::array<uint8_t, 1024> Palette() {
    std::array<uint8_t, 1024> palette{};
    auto set = [&](int index, int r, int g, int b) {
        // 6-bit levels stored so that a quarter of the byte gives them back.
        uint8_t* entry = palette.data() + 4 * index;
        entry[0] = uint8_t(b << 2 | b >> 4);
        entry[1] = uint8_t(g << 2 | g >> 4);
        entry[2] = uint8_t(r << 2 | r >> 4);
    };
    const int hazeR = 40, hazeG = 52, hazeB = 58;
    for (int i = 0; i < 64; ++i) {
        int r = i / 3, g = 10 + i * 5 / 6, b = i / 5;
        set(i, r, g, b);
        set(LightHaze + i, (r * 2 + hazeR) / 3, (g * 2 + hazeG) / 3, (b * 2 + hazeB) / 3);
        set(DeepHaze + i, (r + hazeR * 2) / 3, (g + hazeG * 2) / 3, (b + hazeB * 2) / 3);
        set(Sky + i, 12 + i * 28 / 63, 24 + i * 28 / 63, 48 + i * 10 / 63);
    }
    // The screen lines between the picture's rows stay colour 0: black.
    set(0, 0, 0, 0);
    return palette;
}

// One picture, rows top-down: sky, then the columns cast front to back.
void DrawFrame(const Field& field, int frame, uint8_t picture[Height][Width]) {
    for (int y = 0; y < Height; ++y)
        std::fill(picture[y], picture[y] + Width, uint8_t(Sky + std::min(63, y * 63 / Horizon)));
    double angle = 0.6 * std::sin(frame * 0.05);
    double px = 40 + frame * 1.5 * std::sin(angle + 0.3), py = 20 + frame * 1.5 * std::cos(angle + 0.3);
    int ground = field.height[int(py) & (FieldSide - 1)][int(px) & (FieldSide - 1)];
    double eye = std::max(ground, 150) + 40.0;
    for (int column = 0; column < Width; ++column) {
        double ray = angle + 0.3 + (column - Width / 2) * (1.0 / Width);
        double dx = std::sin(ray), dy = std::cos(ray);
        int lowest = Height;  // the highest row not yet drawn in this column, plus one
        for (int step = 1; step <= FarSteps && lowest > 0; ++step) {
            double distance = step * 1.5;
            int fx = int(std::floor(px + dx * distance)) & (FieldSide - 1);
            int fy = int(std::floor(py + dy * distance)) & (FieldSide - 1);
            int top = Horizon + int((eye - field.height[fy][fx]) * 40 / distance);
            top = std::max(top, 0);
            int haze = step < FarSteps / 3 ? 0 : step < FarSteps * 2 / 3 ? LightHaze : DeepHaze;
            for (int y = top; y < lowest; ++y) picture[y][column] = uint8_t(haze + field.shade[fy][fx]);
            lowest = std::min(lowest, top);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "Test.avi";
    static Field field;
    BuildField(field);
    avi::ClipLayout layout;
    layout.width = Width;
    layout.height = Height;
    layout.totalFrames = Frames;
    layout.palette = Palette();
    const int stride = int(avi::RowStride(Width));
    for (int frame = 0; frame < Frames; ++frame) {
        static uint8_t picture[Height][Width];
        DrawFrame(field, frame, picture);
        std::string bytes(size_t(stride * Height), '\0');
        for (int y = 0; y < Height; ++y)  // bottom row first
            std::copy(picture[y], picture[y] + Width, bytes.begin() + (Height - 1 - y) * stride);
        layout.chunks.push_back(avi::Chunk("00db", bytes));
    }
    std::ofstream out(path, std::ios::binary);
    out << avi::BuildClip(layout);
    if (!out.flush()) {
        std::fprintf(stderr, "makeclip: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
