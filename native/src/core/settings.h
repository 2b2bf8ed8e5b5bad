#pragma once

#include <string_view>

namespace qm {

struct WindowSettings {
  std::string_view title;
  std::string_view page;  // asset path the web view opens
  int width;              // inner size in logical pixels
  int height;
  bool centered;
  bool resizable;
  bool closable;
  bool decorated;
  bool fullscreen;
  bool maximized;
};

struct AppSettings {
  std::string_view productName;
  std::string_view version;     // the build's project version, for --version
  std::string_view identifier;  // also names the web view's profile folder
  WindowSettings window;
};

// Built into the executable; never read from disk.
extern const AppSettings kAppSettings;

}  // namespace qm
