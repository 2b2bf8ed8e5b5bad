# The page the application embeds and every test loads: src/index.html with the typeset
# renderer and its npm libraries joined into its conversion core (scripts/build-page),
# written with its images to ${QM_BUILT_PAGE_DIR}. Rebuilt when the page, the renderer's
# modules or the locked library versions change.
find_program(NODE node REQUIRED)
set(QM_BUILT_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(QM_BUILT_PAGE_FILES ${QM_BUILT_PAGE_DIR}/index.html ${QM_BUILT_PAGE_DIR}/qrcode.jpg ${QM_BUILT_PAGE_DIR}/donate.png)
file(GLOB typeset_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/typeset/*.js)
add_custom_command(
  OUTPUT ${QM_BUILT_PAGE_FILES}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/scripts/build-page ${PROJECT_SOURCE_DIR}/src/index.html ${QM_BUILT_PAGE_DIR}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-page ${PROJECT_SOURCE_DIR}/src/index.html
          ${PROJECT_SOURCE_DIR}/src/qrcode.jpg ${PROJECT_SOURCE_DIR}/src/donate.png
          ${PROJECT_SOURCE_DIR}/package-lock.json ${typeset_modules}
  COMMENT "Building the page with its typeset renderer"
  VERBATIM)
add_custom_target(page ALL DEPENDS ${QM_BUILT_PAGE_FILES})
