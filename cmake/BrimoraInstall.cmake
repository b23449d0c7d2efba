# What `cmake --install` puts in place (GNUInstallDirs): the programs, their
# manual pages (section 1, with the project's version and the documentation
# folder filled in) and the documentation: the README, and the score the
# carried tune is made from with its description. Included at the end of the
# top CMakeLists.txt, once every target exists. The browser build makes the
# program alone; the desktop builds make the tools as well.

# Debian and the other distributions keep documentation in a folder named
# after the package, in lower case.
if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR "share/doc/brimora" CACHE PATH "Documentation root (DATAROOTDIR/doc/brimora)")
endif()
include(GNUInstallDirs)

if(BRIMORA_PLATFORM STREQUAL "web")
  set(_brimora_programs brimora)
else()
  set(_brimora_programs brimora brimora-modplay brimora-capture)
endif()
install(TARGETS ${_brimora_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(_brimora_pages)
if(NOT BRIMORA_PLATFORM STREQUAL "windows")
  set(_brimora_pages ${_brimora_programs})
endif()

# Manual pages where manual pages are read. The build tree's copies (which
# the tests read) name the configured prefix; the installed ones are filled
# in again at install time, when `cmake --install --prefix` may name another.
if(_brimora_pages)
  set(_brimora_man_sources ${PROJECT_SOURCE_DIR}/docs/man)
  set(_brimora_installed_pages)
  foreach(page IN LISTS _brimora_pages)
    configure_file(${_brimora_man_sources}/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
    list(APPEND _brimora_installed_pages ${PROJECT_BINARY_DIR}/man-install/${page}.1)
  endforeach()
  install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(CMAKE_INSTALL_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    set(CMAKE_INSTALL_DATAROOTDIR \"${CMAKE_INSTALL_DATAROOTDIR}\")
    foreach(dir DOCDIR DATAROOTDIR)
      if(IS_ABSOLUTE \"\${CMAKE_INSTALL_\${dir}}\")
        set(CMAKE_INSTALL_FULL_\${dir} \"\${CMAKE_INSTALL_\${dir}}\")
      else()
        set(CMAKE_INSTALL_FULL_\${dir} \"\${CMAKE_INSTALL_PREFIX}/\${CMAKE_INSTALL_\${dir}}\")
      endif()
    endforeach()
    foreach(page ${_brimora_pages})
      configure_file(\"${_brimora_man_sources}/\${page}.1\" \"${PROJECT_BINARY_DIR}/man-install/\${page}.1\" @ONLY)
    endforeach()")
  install(FILES ${_brimora_installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/composer/brimora.score
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Beside the project's README, the score's description keeps a name of its own.
install(FILES ${PROJECT_SOURCE_DIR}/tools/composer/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.score.md)

# The desktop's menu entry, its icons in the hicolor theme (made from the
# demo's picture by scripts/make-icons.sh) and the AppStream metainfo that
# software centres read, where a Linux desktop shows them.
if(BRIMORA_PLATFORM STREQUAL "linux")
  set(BRIMORA_APP_ID org.brimora.Brimora)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${BRIMORA_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${BRIMORA_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
  foreach(size 16 22 24 32 48 64 128 256 512)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/brimora-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
            RENAME brimora.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/brimora.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
endif()
