# Install rules for the executable and its desktop integration, the Debian
# package built from them by CPack (`make package`), and the portable edition.
include(GNUInstallDirs)

# The portable edition (`make web`): the page as one file with its images
# inlined, for people without the native host. Built with everything else so
# that its tests always see the current page; not part of the Debian package.
set(QUILLMARK_PORTABLE_PAGE ${CMAKE_BINARY_DIR}/quillmark-reader.html)
add_custom_command(
  OUTPUT ${QUILLMARK_PORTABLE_PAGE}
  COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/scripts/build-web ${QM_BUILT_PAGE_DIR}/index.html ${QUILLMARK_PORTABLE_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-web ${QM_BUILT_PAGE_FILES} page
  COMMENT "Writing the portable edition quillmark-reader.html"
  VERBATIM)
add_custom_target(web ALL DEPENDS ${QUILLMARK_PORTABLE_PAGE})

set(QUILLMARK_APP_ID com.veskar.app)
set(QUILLMARK_ICONS ${PROJECT_SOURCE_DIR}/native/icons)

install(TARGETS quillmark-reader RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUILLMARK_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUILLMARK_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# What Debian's policy asks of every package: the licence in machine-readable
# form, the changelog and a manual page. gzip -n leaves out the name and time
# stamp so that the package stays the same bytes from build to build.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(compressed_docs)
foreach(pair "changelog:${CMAKE_INSTALL_DOCDIR}" "quillmark-reader.1:${CMAKE_INSTALL_MANDIR}/man1")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 doc_file)
  list(GET pair 1 doc_destination)
  set(compressed ${CMAKE_BINARY_DIR}/packaging/${doc_file}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/${doc_file} ${CMAKE_BINARY_DIR}/packaging/${doc_file}
    COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/packaging/${doc_file}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${doc_file}
    VERBATIM)
  list(APPEND compressed_docs ${compressed})
  install(FILES ${compressed} DESTINATION ${doc_destination})
endforeach()
add_custom_target(compressed-docs ALL DEPENDS ${compressed_docs})

# The hicolor theme finds an application's icon by its name in one folder per size.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(pair "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 icon_file)
  list(GET pair 1 icon_size)
  install(FILES ${QUILLMARK_ICONS}/${icon_file}
    DESTINATION ${hicolor}/${icon_size}/apps RENAME ${QUILLMARK_APP_ID}.png)
endforeach()
install(FILES ${QUILLMARK_ICONS}/icon.svg
  DESTINATION ${hicolor}/scalable/apps RENAME ${QUILLMARK_APP_ID}.svg)

# The same commit gives the same package in any build folder: the build
# folder's path would otherwise reach the packaged executable through the
# debug information its build ID is computed over (stripping drops the
# information but keeps the ID).
foreach(target quillmark-reader quillmark_core quillmark_gtk quillmark_convert quillmark_library)
  target_compile_options(${target} PRIVATE -ffile-prefix-map=${PROJECT_BINARY_DIR}=build)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark-reader)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Veskar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Read a saved AI chat conversation and export it")
# Wrapped by hand: Debian's tools show each line as it stands and want lines
# of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
  "Opens a conversation saved as a JSON archive from a web-based AI chat\n\
workspace, shows it as a chat with the model's thinking folded away, and\n\
exports it as a Markdown file or a self-contained offline web page.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# A RelWithDebInfo build carries its debug information; users do not need it.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Veskar <packages@veskar.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The runtime libraries (GTK 4, WebKitGTK 6.0, ...) come from dpkg-shlibdeps on
# the built executable, so the list follows what it really links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)

add_subdirectory(packaging/tests)
