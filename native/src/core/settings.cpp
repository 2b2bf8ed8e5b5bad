/*
 * Fills in the program's built-in constants. The string views own no text, so each must refer to
 * characters that stay alive for the whole run.
 */
#include "core/settings.h"

namespace qm {

const AppSettings kAppSettings{
    .productName = "quillmark-reader",
    .version = QM_VERSION,
    .identifier = "com.veskar.app",
    .window =
        {
            .title = "Quillmark Exporter - Veskar",
            .page = "index.html",
            .width = 1300,
            .height = 800,
            .centered = true,
            .resizable = true,
            .closable = true,
            .decorated = true,
            .fullscreen = false,
            .maximized = false,
        },
};

}  // namespace qm
