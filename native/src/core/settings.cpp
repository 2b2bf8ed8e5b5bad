#include "core/settings.h"

namespace qm {

const AppSettings kAppSettings{
    .productName = "quillmark-reader",
    .version = "0.0.0",
    .identifier = "com.veskar.app",
    .window =
        {
            .label = "main",
            .title = "Quillmark Exporter - Veskar",
            .page = "index.html",
            .width = 1300,
            .height = 800,
            .centered = true,
            .resizable = true,
            .maximizable = true,
            .minimizable = true,
            .closable = true,
            .decorated = true,
            .fullscreen = false,
            .maximized = false,
        },
};

}  // namespace qm
