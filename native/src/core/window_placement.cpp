/*
 * Computes one coordinate: start 0, screen 1920 and window 1300 give 310.
 */
#include "core/window_placement.h"

namespace qm {

int placedEdge(int screenStart, int screenLength, int windowLength) {
  if (windowLength > screenLength) return screenStart;
  return screenStart + (screenLength - windowLength) / 2;
}

}  // namespace qm
