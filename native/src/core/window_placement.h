#pragma once

namespace qm {

// Where a window's edge goes along one axis of the screen: centred where the
// window fits, else at the screen's start, so that its title bar and
// top-left corner stay reachable.
int placedEdge(int screenStart, int screenLength, int windowLength);

}  // namespace qm
