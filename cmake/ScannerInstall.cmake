# Install rules. Two components, one Debian package each (see ScannerPackage.cmake):
#   client  scanner-tui and scanner-probe, their manual pages and completions, and the documents
#   tools   scanner-sim, the local scanner service, with its manual page and completions
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SCANNER_DOCS_DIR ${PROJECT_SOURCE_DIR}/docs)
# Every installed program with its manual page: `ninja programs` builds what the packages hold.
add_custom_target(programs)

# scanner_install_program(<program> COMPONENT <component>): the program in bin/, its manual page
# docs/man/<program>.1 (gzip-compressed, as Debian ships them) and its completions
# docs/completions/<program>.{bash,zsh,fish}, each where it exists.
function(scanner_install_program program)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
  add_dependencies(programs ${program})

  set(page ${SCANNER_DOCS_DIR}/man/${program}.1)
  if(EXISTS ${page})
    set(copy ${PROJECT_BINARY_DIR}/docs/man/${program}.1)
    add_custom_command(OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
      COMMAND gzip -9 --no-name --force ${copy}
      DEPENDS ${page}
      COMMENT "Compressing manual page ${program}(1)"
      VERBATIM)
    # Built with the program, so that installing after building just the program works.
    add_custom_target(${program}_manual DEPENDS ${copy}.gz)
    add_dependencies(${program} ${program}_manual)
    install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${ARG_COMPONENT})
  endif()

  set(completions ${SCANNER_DOCS_DIR}/completions/${program})
  if(EXISTS ${completions}.bash)
    install(FILES ${completions}.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
      RENAME ${program} COMPONENT ${ARG_COMPONENT})
  endif()
  if(EXISTS ${completions}.zsh)
    install(FILES ${completions}.zsh DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
      RENAME _${program} COMPONENT ${ARG_COMPONENT})
  endif()
  if(EXISTS ${completions}.fish)
    install(FILES ${completions}.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
      COMPONENT ${ARG_COMPONENT})
  endif()
endfunction()

# scanner_install_tool(<program>): a program of the scanner-sim package.
function(scanner_install_tool program)
  scanner_install_program(${program} COMPONENT tools)
endfunction()

# The protocol notes (the wire protocol and the recording format), in the client's documents
# beside the README, whose link (docs/protocol.md) then finds them there too.
install(FILES ${SCANNER_DOCS_DIR}/protocol.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT client)
