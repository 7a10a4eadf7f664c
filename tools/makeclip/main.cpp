// makeclip: writes the intro clip "Test.avi" (or the file named on the
// command line), the same bytes on every run: a fly-over of the game's
// landscape, drawn by the game's own renderer on a headless machine whose
// clock, and so whose world, is fixed, and scaled to 106 x 86, the largest
// picture the player shows whole.
#include <cstdio>
#include <fstream>
#include <string>

#include "avi_writer.h"
#include "landscape.h"
#include "programs.h"
#include "rounding.h"
#include "screen.h"
#include "settings.h"
#include "world.h"

namespace {

constexpr int Width = 106, Height = 86, Frames = 100;
// The part of the view that every column fills (the cockpit's instrument
// cuts into the rows below 119 on the left), in the shape the player
// stretches the clip to: 318 x 172 on the screen.
constexpr int ViewLeft = 50, ViewWidth = 220, ViewTop = 1, ViewHeight = 119;
// Near the top of the flight levels, for an overview.
constexpr int16_t FlightLevel = -9;
constexpr int32_t Speed = 2600;   // world units a frame
constexpr int TurnPerFrame = 2;   // angle steps a frame, in a slow curve

// The colour registers as the clip's blue, green, red, reserved entries; a
// quarter of each byte gives the register level back.
std::array<uint8_t, 1024> RegistersAsPalette() {
    std::array<uint8_t, 1024> palette{};
    uint8_t rgb[768];
    machine::ReadColourRegisters(rgb, sizeof rgb);
    for (int c = 0; c < 256; ++c)
        for (int k = 0; k < 3; ++k) palette[size_t(4 * c + 2 - k)] = machine::ColourLevel8(rgb[3 * c + k]);
    return palette;
}

void Fly(world::Player& player, const world::Tables& tables, int frame) {
    int turn = frame < Frames / 2 ? TurnPerFrame : -TurnPerFrame;
    player.Heading = int16_t(((player.Heading + turn) % world::AngleTurn + world::AngleTurn) % world::AngleTurn);
    player.PlayerX -= int32_t(machine::RoundNearest(machine::Extended(tables.MoveSin(player.Heading)) * Speed / 30000));
    player.PlayerY -= int32_t(machine::RoundNearest(machine::Extended(tables.MoveCos(player.Heading)) * Speed / 30000));
}

// The view's rows bottom first, as the clip stores them.
std::string FrameBytes() {
    const int stride = int(avi::RowStride(Width));
    std::string bytes(size_t(stride * Height), '\0');
    const uint8_t* video = machine::VideoMemory();
    for (int y = 0; y < Height; ++y) {
        int sy = ViewTop + y * ViewHeight / Height;
        for (int x = 0; x < Width; ++x)
            bytes[size_t((Height - 1 - y) * stride + x)] = char(video[sy * machine::ScreenWidth + ViewLeft + x * ViewWidth / Width]);
    }
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "makeclip", "makeclip [FILE]\nWrites the intro clip (Test.avi)."))
        return 0;
    std::string path = argc > 1 ? argv[1] : "Test.avi";
    landscape::StartOwnMachine("makeclip");
    landscape::Landscape land = landscape::BuildLandscape(FlightLevel);

    avi::ClipLayout layout;
    layout.width = Width;
    layout.height = Height;
    layout.totalFrames = Frames;
    layout.palette = RegistersAsPalette();
    for (int frame = 0; frame < Frames; ++frame) {
        Fly(land.world->player, land.world->tables, frame);
        landscape::DrawLandscape(land);
        layout.chunks.push_back(avi::Chunk("00db", FrameBytes()));
    }
    std::ofstream out(path, std::ios::binary);
    out << avi::BuildClip(layout);
    if (!out.flush()) {
        std::fprintf(stderr, "makeclip: cannot write %s\n", path.c_str());
        machine::EndProgram(1);
    }
    machine::EndProgram(0);
}
