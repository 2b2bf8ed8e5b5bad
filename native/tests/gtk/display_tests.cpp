#include "display_tests.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qm::test {

int runDisplayTests(int argc, char** argv, void (*prepareHome)(const std::string& home)) {
  testing::InitGoogleTest(&argc, argv);
  char* home = g_dir_make_tmp("quillmark-gtk-test-XXXXXX", nullptr);
  if (home == nullptr) return 1;
  const std::string base(home);
  g_free(home);
  prepareHome(base);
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

}  // namespace qm::test
