# vesk_install_docs(PROGRAM): installs docs/man/PROGRAM.1 (with @VERSION@ set
# to the project's version) as a section 1 man page, and
# docs/completion/PROGRAM as its bash completion.
include(GNUInstallDirs)
function(vesk_install_docs program)
  set(VERSION ${PROJECT_VERSION})
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1
                 ${PROJECT_BINARY_DIR}/man/${program}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/completion/${program}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endfunction()
