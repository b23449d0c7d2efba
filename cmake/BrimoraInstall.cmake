# What `cmake --install` puts in place (GNUInstallDirs): the programs, their
# manual pages (section 1, with the project's version filled in) and the
# documentation: the README, and the score the carried tune is made from with
# its description. Included at the end of the top CMakeLists.txt, once every
# target exists; a program the build did not make is not installed.

# Debian and the other distributions keep documentation in a folder named
# after the package, in lower case.
if(NOT DEFINED CACHE{CMAKE_INSTALL_DOCDIR})
  set(CMAKE_INSTALL_DOCDIR "share/doc/brimora" CACHE PATH "Documentation root (DATAROOTDIR/doc/brimora)")
endif()
include(GNUInstallDirs)

foreach(program brimora brimora-modplay brimora-capture)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # Manual pages where manual pages are read.
    if(NOT WIN32)
      configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
      install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/tools/composer/brimora.score
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Beside the project's README, the score's description keeps a name of its own.
install(FILES ${PROJECT_SOURCE_DIR}/tools/composer/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.score.md)
