# Installs Tavrolin like any Linux desktop application (`cmake --install`, prefix configurable)
# and builds the Debian packages from the same rules (`cpack -G DEB`): `tavrolin` (terminal,
# browser face, server and its systemd unit; no GTK or WebKit) and `tavrolin-desktop` (the window,
# its desktop entry, icons and AppStream file).

include(GNUInstallDirs)

set(TAVROLIN_APP_ID net.tavrolin.Tavrolin)
set(TAVROLIN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(TARGETS tavrolin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tavrolin)

if(TARGET tavrolin-desktop)
  install(TARGETS tavrolin-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT desktop)
  install(FILES ${TAVROLIN_PACKAGING_DIR}/${TAVROLIN_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
  install(FILES ${TAVROLIN_PACKAGING_DIR}/${TAVROLIN_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT desktop)
  install(FILES ${TAVROLIN_PACKAGING_DIR}/icons/${TAVROLIN_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
  install(DIRECTORY ${TAVROLIN_PACKAGING_DIR}/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT desktop
          FILES_MATCHING PATTERN "*.png")
endif()

# The unit names the binary by its absolute path, which is known only at install time: the package
# installs under /usr while a plain `cmake --install` defaults to /usr/local.
set(TAVROLIN_UNIT_STAGED ${CMAKE_CURRENT_BINARY_DIR}/packaging/tavrolin.service)
install(CODE "
  set(TAVROLIN_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tavrolin\")
  configure_file(\"${TAVROLIN_PACKAGING_DIR}/tavrolin.service\" \"${TAVROLIN_UNIT_STAGED}\" @ONLY)
" COMPONENT tavrolin)
# <prefix>/lib/systemd/system: systemd reads both /usr/lib/... and /usr/local/lib/... .
install(FILES ${TAVROLIN_UNIT_STAGED} DESTINATION lib/systemd/system COMPONENT tavrolin)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_PACKAGE_NAME tavrolin)
set(CPACK_PACKAGE_VENDOR "Tavrolin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "LAN network speed tester")
set(CPACK_PACKAGE_DESCRIPTION
  "Tavrolin measures the network speed between two computers on a LAN that both run it. \
Every copy is a test server and a client, and copies find each other by mDNS. A test measures \
latency, then upload and download over parallel TCP streams, and keeps each result with a \
diagnosis in a local history. It runs as a desktop window, in a local browser, from the terminal, \
or as a headless server.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tavrolin developers <packages@tavrolin.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps derives Depends from the libraries each binary actually links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_TAVROLIN_PACKAGE_NAME tavrolin)
set(CPACK_COMPONENT_TAVROLIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
# Discovery opens the mDNS client library when it starts (it is not linked, so dpkg-shlibdeps
# cannot see it) and needs a running mDNS responder; without one the program works on by address
# only. A fleet's plan fetched from a URL needs libcurl, opened only then (a plan file does not).
set(CPACK_DEBIAN_TAVROLIN_PACKAGE_DEPENDS "libavahi-client3 (>= 0.8)")
set(CPACK_DEBIAN_TAVROLIN_PACKAGE_RECOMMENDS "avahi-daemon, libcurl4")
# The window is offered, never required: a NAS or a headless server installs `tavrolin` alone.
set(CPACK_DEBIAN_TAVROLIN_PACKAGE_SUGGESTS tavrolin-desktop)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME tavrolin-desktop)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "LAN network speed tester: the desktop window\n\
The Tavrolin window (GTK and WebKitGTK) with the whole backend in its own process: test server, \
discovery, history and the interface in English, Chinese and German. It uses the terminal \
program of the tavrolin package where no display is available.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "tavrolin (= ${PROJECT_VERSION})")
# Before 0.3.0 the desktop entry, icons and AppStream file were shipped by `tavrolin` itself.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_BREAKS "tavrolin (<< 0.3.0)")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_REPLACES "tavrolin (<< 0.3.0)")
include(CPack)

if(TAVROLIN_BUILD_TESTS)
  add_test(NAME packaging.deb
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/check-package ${CMAKE_BINARY_DIR})
  set_tests_properties(packaging.deb PROPERTIES LABELS packaging TIMEOUT 900)
  if(TARGET tavrolin-desktop)
    add_test(NAME packaging.desktop_launch
             COMMAND bash ${PROJECT_SOURCE_DIR}/tests/packaging/check-desktop-launch ${CMAKE_BINARY_DIR})
    # Its Xvfb, started inside a network namespace, and the window test's Xvfb may take the same
    # display number at once: they take turns.
    set_tests_properties(packaging.desktop_launch PROPERTIES
                         LABELS packaging TIMEOUT 300 SKIP_RETURN_CODE 77 RESOURCE_LOCK x_display)
  endif()
endif()
