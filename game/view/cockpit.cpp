/*
 * Paints the fixed parts of the cockpit in layers: the arcs and the gradient, a black panel over
 * them, then stripes, map frame, compass rings and a blank status row. The order matters, since
 * later shapes overwrite earlier ones.
 */
#include "cockpit.h"

#include "canvas.h"
#include "rounding.h"
#include "text.h"

namespace view {
namespace {

void CanopyArcs() {
    // Far above the screen: only the bottoms of these huge rings show.
    for (int i = 0; i <= 160; ++i) {
        const double radius = 1000.0 - i / 8.0;
        const int colour = int(machine::RoundNearest(128 + machine::Extended(i) / 4));
        draw::DrawCircle(160, -624, radius, colour);
        draw::DrawCircle(160, -625, radius, colour);
    }
}

void GradientStrip() {
    // Each box is narrower than the last, so the colour falls from 168 at the sides to 128 in the
    // middle.
    for (int i = 0; i <= 160; ++i)
        draw::FillBoxWhole(i, 180, 320 - i, 183, int(machine::RoundNearest(168 - machine::Extended(i) / 4)));
}

void Stripes() {
    // The last row, 201, is off the canvas and clipped.
    for (int i = 0; i <= 20; i += 2) draw::DrawLine(0, 181 + i, 319, 181 + i, 1);
}

void MiniMapFrame() {
    draw::DrawLine(271, 131, 271, 178, 170);
    draw::DrawLine(271, 131, 318, 131, 170);
}

void CompassRing() {
    // The outer rings shrink from 23 and the inner ones grow from 17, meeting at 20 with colour
    // 180.
    for (int i = 0; i <= 3; ++i) {
        const int colour = 135 + 15 * i;
        draw::DrawCircleWhole(25, 156, 23 - i, colour);
        draw::DrawCircleWhole(25, 157, 23 - i, colour);
        draw::DrawCircleWhole(25, 156, 17 + i, colour);
        draw::DrawCircleWhole(25, 157, 17 + i, colour);
    }
}

void StatusStrip() {
    machine::Locate(24, 2);
    machine::SetTextColour(255);
    machine::Print(std::string(38, ' '));
    machine::SetTextColour(15);
}

}  // namespace

void DrawCockpit() {
    CanopyArcs();
    GradientStrip();
    draw::FillBoxWhole(4, 183, 315, 190, 0);
    Stripes();
    MiniMapFrame();
    CompassRing();
    StatusStrip();
}

}  // namespace view
