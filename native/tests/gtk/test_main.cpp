// GoogleTest main for tests that need a display (run under xvfb-run): the
// web profile goes to a temporary home so tests leave the user's alone.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  char* home = g_dir_make_tmp("quillmark-gtk-test-XXXXXX", nullptr);
  if (home == nullptr) return 1;
  const std::string base(home);
  g_free(home);
  // Before any GLib call reads them: GLib caches the user folders.
  setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (base + "/cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
  // The browser-download fallback saves into the user's download folder,
  // which does not exist yet: the host makes it.
  g_mkdir_with_parents((base + "/config").c_str(), 0700);
  const std::string userDirs = "XDG_DOWNLOAD_DIR=\"" + base + "/downloads\"\n";
  g_file_set_contents((base + "/config/user-dirs.dirs").c_str(), userDirs.c_str(), -1, nullptr);
  // GTK's file chooser keeps its settings through dconf, which needs a D-Bus
  // session the test display does not have.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  g_set_prgname("quillmark-reader");
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run these tests under xvfb-run\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
  return status;
}
