// GoogleTest main for tests that need a display (run under xvfb-run): the
// web profile goes to a temporary home so tests leave the user's alone.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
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
  // GTK's file chooser keeps its settings through dconf, which needs a D-Bus
  // session the test display does not have.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  g_set_prgname("quillmark-reader");
  if (!gtk_init_check()) {
    std::fprintf(stderr, "no display: run these tests under xvfb-run\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  const std::string cleanup = "rm -rf '" + base + "'";
  return status == 0 && std::system(cleanup.c_str()) == 0 ? 0 : status;
}
