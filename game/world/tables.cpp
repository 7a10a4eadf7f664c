// The lookup tables that spare the renderer and the flight code every
// multiplication by 320, division by the ray step, trigonometric call and
// real-to-integer conversion during play.
#include <cmath>

#include "canvas.h"
#include "rounding.h"
#include "world.h"

namespace world {
namespace {

constexpr int InstrumentX = 25, InstrumentY = 155, InstrumentRadius = 24;
constexpr int OutlineColour = 1;

}  // namespace

void FillScreenRowOffset(Tables& tables) {
    for (int32_t y = 0; y < int32_t(tables.ScreenRowOffset.size()); ++y) tables.ScreenRowOffset[size_t(y)] = 320 * y;
}

void FillShapeHeight(Tables& tables, int16_t altitude) {
    // ShapeHeight lands on exact halves at some flight levels, and there the
    // 64-bit significand of the extended format decides the rounding (at
    // -115, entry 18 is 61 where double precision gives 62).
    const machine::Extended q = machine::Extended(altitude) / 60;
    const machine::Extended d = 1.5 - q;
    for (int i = 0; i < int(tables.ShapeHeight.size()); ++i) {
        const machine::Extended p = i * d;
        tables.ShapeHeight[size_t(i)] = int16_t(machine::RoundNearest(p));
    }
}

void FillDepthScale(Tables& tables, int16_t altitude) {
    // The numerator is held in 16 bits; every altitude worlddump accepts
    // (-1019..619) keeps it in range.
    const auto n = int16_t(40 * altitude + 8000);
    for (int i = 1; i < int(tables.DepthScale.size()); ++i)
        tables.DepthScale[size_t(i)] = int16_t(machine::RoundNearest(double(n) / i));
}

void BuildScaleTables(Tables& tables, int16_t altitude) {
    FillDepthScale(tables, altitude);
    FillShapeHeight(tables, altitude);
}

// The lowest terrain row of each column is the cockpit's outline: the
// round instrument on the left is drawn and read back, the panel on the
// right is a fixed row.
void BuildViewBottom(Tables& tables) {
    tables.ViewBottom.fill(179);
    draw::DrawCircleWhole(InstrumentX, InstrumentY, InstrumentRadius, OutlineColour);
    for (int x = 270; x <= 318; ++x) tables.ViewBottom[size_t(x)] = 129;
    for (int x = 0; x <= 49; ++x) {
        for (int y = 120; y <= 155; ++y) {
            if (draw::GetPixel(x, y) == OutlineColour) {
                tables.ViewBottom[size_t(x)] = int16_t(y);
                break;
            }
        }
    }
    draw::ClearScreen();
}

void FillCellOrigin(Tables& tables) {
    for (int32_t i = 0; i < int32_t(tables.CellOrigin.size()); ++i) tables.CellOrigin[size_t(i)] = CellSize * i;
}

void FillAngleTables(Tables& tables) {
    const double tenth = 0.1f;
    for (int i = 0; i < AngleTurn; ++i) {
        const float angle = float(double(i) * double(AngleStep));
        tables.SineTable(i) = float(tenth * std::sin(double(angle)));
        tables.CosineTable(i) = float(tenth * std::cos(double(angle)));
    }
    for (int i = AngleMin; i < 0; ++i) {
        tables.SineTable(i) = tables.SineTable(i + AngleTurn);
        tables.CosineTable(i) = tables.CosineTable(i + AngleTurn);
    }
    for (int i = AngleTurn; i <= AngleMax; ++i) {
        tables.SineTable(i) = tables.SineTable(i - AngleTurn);
        tables.CosineTable(i) = tables.CosineTable(i - AngleTurn);
    }
    for (int i = AngleMin; i <= AngleMax; ++i) {
        tables.MoveSin(i) = int16_t(machine::RoundNearest(30000.0 * double(tables.SineTable(i))));
        tables.MoveCos(i) = int16_t(machine::RoundNearest(30000.0 * double(tables.CosineTable(i))));
        tables.RaySin(i) = int16_t(tables.MoveSin(i) / 5);
        tables.RayCos(i) = int16_t(tables.MoveCos(i) / 5);
    }
}

}  // namespace world
