/*
 * Decides by the theme name's ending alone, and case counts.
 */
#include "core/widget_theme.h"

namespace qm {

bool prefersDarkVariant(std::string_view themeName) {
  return !themeName.ends_with("-hc") && !themeName.ends_with("-hc-dark");
}

}  // namespace qm
