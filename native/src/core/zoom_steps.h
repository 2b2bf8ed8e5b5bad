#pragma once

namespace qm {

// The page's zoom levels (1.0 = 100 %): the steps browsers use, from 50 % to
// 300 %. A level between steps goes to the nearest step in that direction; at
// a limit it stays there.
double zoomedIn(double level);
double zoomedOut(double level);

// The level Ctrl+0 goes back to: the page at its own size.
inline constexpr double kZoomReset = 1.0;

}  // namespace qm
