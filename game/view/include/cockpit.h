// The fixed parts of the cockpit: the shaded instrument strip with the text
// strip of the status line, the mini-map frame and the compass ring.
#pragma once

namespace view {

// Painted once at game set-up; leaves the text colour at 15.
void DrawCockpit();

}  // namespace view
