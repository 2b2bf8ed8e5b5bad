#include "core/zoom_steps.h"

#include <array>

namespace qm {
namespace {

constexpr std::array kSteps{0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels come back from the engine as doubles that may have drifted.
constexpr double kSlack = 0.001;

}  // namespace

double zoomedIn(double level) {
  for (double step : kSteps) {
    if (step > level + kSlack) return step;
  }
  return kSteps.back();
}

double zoomedOut(double level) {
  for (auto step = kSteps.rbegin(); step != kSteps.rend(); ++step) {
    if (*step < level - kSlack) return *step;
  }
  return kSteps.front();
}

}  // namespace qm
