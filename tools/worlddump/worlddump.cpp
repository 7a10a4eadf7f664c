// worlddump [--altitude A]: builds the world as skyvox's start-up does from
// the seeding on, on the headless machine, and prints every table, tile and
// colour scheme, one line each, so that outside checks can compare them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "palette.h"
#include "programs.h"
#include "random.h"
#include "screen.h"
#include "settings.h"
#include "world.h"

namespace {

// Prints the built world as text, one named row of numbers per table, for comparison by other
// programs. The arguments are checked first, then the machine is started, the world built and, if
// an altitude was given, the scale tables built again for it. The print helpers each fill a Line,
// which writes itself to stdout when it goes out of scope, so rows appear in the order of the
// calls.
constexpr int LowestAltitude = -1019, HighestAltitude = 619;  // 40 A + 8000 fits 16 bits

// Exits with status 2 and does not return, so main can go on to use the altitude after a failed
// parse.
void Usage() {
    std::fprintf(stderr, "usage: worlddump [--altitude A]   (A a whole number from %d to %d)\n", LowestAltitude,
                 HighestAltitude);
    std::exit(2);
}

std::optional<int16_t> ParseAltitude(const char* text) {
    const char* p = text;
    if (*p == '-' || *p == '+') ++p;
    // At most five digits after the sign, so strtol cannot overflow: "00619" passes, "000619" is
    // refused.
    if (*p == '\0' || std::strlen(p) > 5) return std::nullopt;
    for (const char* q = p; *q; ++q)
        if (*q < '0' || *q > '9') return std::nullopt;
    const long value = std::strtol(text, nullptr, 10);
    // At the limits 40 A + 8000 gives -32760 and 32760; one step further, 620 gives 32800, which
    // no longer fits int16_t.
    if (value < LowestAltitude || value > HighestAltitude) return std::nullopt;
    return int16_t(value);
}

// Gathers a row in memory and writes it with its newline in the destructor, so the row is printed
// only when its scope ends.
struct Line {
    std::string text;
    explicit Line(const char* name) : text(name) {}
    void Add(long long v) { text += ' ' + std::to_string(v); }
    void Add(double v, int digits) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, " %.*g", digits, v);
        text += buffer;
    }
    ~Line() {
        text += '\n';
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
};

// Both ends are included: 0 to 199 prints 200 values.
template <typename Table>
void PrintRange(const char* name, const Table& table, int first, int last) {
    Line line(name);
    for (int i = first; i <= last; ++i) line.Add((long long)table[size_t(i)]);
}

void PrintAngle(const char* name, const world::AngleTable<int16_t>& table) {
    Line line(name);
    for (int i = world::AngleMin; i <= world::AngleMax; ++i) line.Add((long long)table(i));
}

void PrintAngle(const char* name, const world::AngleTable<float>& table) {
    Line line(name);
    // Nine significant digits are enough to tell any two different floats apart.
    for (int i = world::AngleMin; i <= world::AngleMax; ++i) line.Add(double(table(i)), 9);
}

// Loads the scheme into the machine and reads the registers back, 768 bytes being 256 colours of
// three levels, so the machine must be started first.
void PrintScheme(const char* name, void (*load)()) {
    load();
    Line line(name);
    uint8_t rgb[768];
    machine::ReadColourRegisters(rgb, sizeof rgb);
    for (uint8_t level : rgb) line.Add((long long)level);
}

// Whatever the environment asks for, the tool runs alone on the headless
// machine with nothing scripted, captured or transcribed.
void StartHeadlessMachine() {
    for (const char* name : {"SKYVOX_MACHINE_FD", "SKYVOX_INPUT", "SKYVOX_CAPTURE", "SKYVOX_TRANSCRIPT", "SKYVOX_MOUSE"})
        unsetenv(name);
    setenv("SKYVOX_VIDEO", "headless", 1);
    machine::StartMachine("worlddump");
}

}  // namespace

int main(int argc, char** argv) {
    if (machine::AnswerAboutOption(argc, argv, "worlddump",
                                   "worlddump [--altitude A]\nPrints the world that skyvox builds at start-up."))
        return 0;
    std::optional<int16_t> altitude;
    if (argc == 3 && std::strcmp(argv[1], "--altitude") == 0) {
        altitude = ParseAltitude(argv[2]);
        if (!altitude) Usage();
    } else if (argc != 1) {
        Usage();
    }
    StartHeadlessMachine();
    auto world = std::make_unique<world::World>();
    world::BuildWorld(*world);
    // Must follow BuildWorld, whose own scale tables it replaces.
    if (altitude) world::BuildScaleTables(world->tables, *altitude);
    const world::Tables& t = world->tables;
    const world::Terrain& terrain = world->terrain;

    PrintRange("ScreenRowOffset", t.ScreenRowOffset, 0, 199);
    PrintRange("ShapeHeight", t.ShapeHeight, 0, 127);
    PrintRange("ViewBottom", t.ViewBottom, 0, 319);
    PrintRange("DepthScale", t.DepthScale, 1, 210);
    PrintRange("CellOrigin", t.CellOrigin, 0, 500);
    PrintAngle("SineTable", t.SineTable);
    PrintAngle("CosineTable", t.CosineTable);
    PrintAngle("MoveSin", t.MoveSin);
    PrintAngle("MoveCos", t.MoveCos);
    PrintAngle("RaySin", t.RaySin);
    PrintAngle("RayCos", t.RayCos);
    PrintRange("TileMap", terrain.TileMap, 0, world::MapSide * world::MapSide - 1);
    // The blank first name lets k index both the names and ShapeTile from 1.
    const char* shapeNames[] = {"", "ShapeTile1", "ShapeTile2", "ShapeTile3", "ShapeTile4", "ShapeTile5"};
    for (int k = 1; k <= 5; ++k) PrintRange(shapeNames[k], terrain.ShapeTile[size_t(k)], 0, world::TileTexels - 1);
    PrintRange("GroundTile", terrain.GroundTile, 0, world::TileTexels - 1);
    PrintRange("TownTile", terrain.TownTile, 0, world::TileTexels - 1);
    PrintScheme("Scheme1", view::LoadColourScheme1);
    PrintScheme("Scheme2", view::LoadColourScheme2);
    PrintScheme("Scheme3", view::LoadColourScheme3);
    {
        // A new generator with the world's seed, so these draws don't depend on how many numbers
        // the building used.
        machine::Random fresh;
        fresh.Seed(world->seedReading);
        // The enclosing block ends this Line before the flush below, so its row is included.
        Line line("Random");
        for (int i = 0; i < 3; ++i) line.Add(fresh.Next(), 17);
    }
    std::fflush(stdout);
    machine::EndProgram(0);
}
