# The documents, and the Debian packages built by CPack (cpack -G DEB in the build folder,
# or scripts/package.sh): scanner-tui from the component "client", scanner-sim from "tools".
# CHANGELOG.md goes in as changelog.gz, the upstream changelog's name in a Debian package.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT client)

set(SCANNER_PACKAGE_MAINTAINER "scanner-tui authors <scanner-tui@example.org>" CACHE STRING
    "Maintainer field of the Debian packages: name <address>")

# The packaging's own revision: raised when the packages change at one program version, as when
# scanner-probe moved from scanner-sim to scanner-tui, so that the package manager sees newer
# packages. scripts/check_packages.sh reads the full version from the cache.
set(SCANNER_DEBIAN_REVISION 3)

# Each Debian release gets packages built against its own libraries, told apart by a suffix after
# a tilde: 0.9.353-3~deb12 sorts before 0.9.353-3~deb13, so an upgrade from Debian 12 to 13 takes
# the newer release's package, and both sort before a plain 0.9.353-3. Read from the building
# system's os-release; testing and unstable build for the release to come.
set(debian_releases bookworm:12 trixie:13 forky:14 sid:14)
set(detected_release "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release os_id REGEX "^ID=")
  file(STRINGS /etc/os-release os_codename REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([a-z]*)\"?$" "\\1" os_codename "${os_codename}")
  if(os_id MATCHES "^ID=\"?debian\"?$")
    foreach(entry IN LISTS debian_releases)
      string(REPLACE ":" ";" entry ${entry})
      list(GET entry 0 codename)
      list(GET entry 1 number)
      if(os_codename STREQUAL codename)
        set(detected_release "deb${number}")
        set(detected_codename "${codename}")
      endif()
    endforeach()
  endif()
endif()
set(SCANNER_DEBIAN_RELEASE "${detected_release}" CACHE STRING
    "Release suffix of the Debian packages' version (deb12, deb13, deb14; empty: none)")
if(SCANNER_DEBIAN_RELEASE)
  set(SCANNER_PACKAGE_VERSION "${PROJECT_VERSION}-${SCANNER_DEBIAN_REVISION}~${SCANNER_DEBIAN_RELEASE}" CACHE INTERNAL
      "the Debian packages' version")
else()
  set(SCANNER_PACKAGE_VERSION "${PROJECT_VERSION}-${SCANNER_DEBIAN_REVISION}" CACHE INTERNAL
      "the Debian packages' version")
endif()
# The distribution named in the packages' changelog.
if(detected_codename AND SCANNER_DEBIAN_RELEASE STREQUAL detected_release)
  set(SCANNER_DEBIAN_DISTRIBUTION ${detected_codename})
else()
  set(SCANNER_DEBIAN_DISTRIBUTION unstable)
endif()

# Each package's /usr/share/doc/<package> holds the two files every Debian package has: the
# copyright notice and a changelog in Debian's format (named changelog.Debian, as the version has
# a revision). They are installed only for a component's own installation (as CPack makes), not
# by a plain `cmake --install`.
# The changelog's date is that of the release's entry in CHANGELOG.md.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$")
if(release_heading MATCHES "([0-9]+-[0-9]+-[0-9]+)$")
  set(release_day ${CMAKE_MATCH_1})
else()
  message(WARNING "CHANGELOG.md has no entry '## [${PROJECT_VERSION}] - YYYY-MM-DD'; "
                  "the packages' changelog takes today's date")
  string(TIMESTAMP release_day "%Y-%m-%d" UTC)
endif()
execute_process(COMMAND date --utc --rfc-email --date "${release_day} 12:00 UTC"
  OUTPUT_VARIABLE debian_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The licence in the copyright file's form: its notice line apart, the text indented by one
# blank, an empty line written as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(FILTER license_lines EXCLUDE REGEX "^MIT License$")
set(license_copyright "")
set(license_text "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(license_copyright "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    string(APPEND license_text " .\n")
  else()
    string(APPEND license_text " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" license_text "${license_text}")
string(REGEX REPLACE "\n$" "" license_text "${license_text}")

set(debian_docs ${PROJECT_BINARY_DIR}/debian-docs)
foreach(package IN ITEMS scanner-tui scanner-sim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${debian_docs}/${package}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${debian_docs}/${package}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9 --no-name --force --keep ${debian_docs}/${package}/changelog.Debian
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${debian_docs}/scanner-tui/changelog COPYONLY)
execute_process(COMMAND gzip -9 --no-name --force --keep ${debian_docs}/scanner-tui/changelog
  COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${debian_docs}/scanner-tui/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT client)
install(FILES ${debian_docs}/scanner-tui/copyright ${debian_docs}/scanner-tui/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scanner-tui COMPONENT client EXCLUDE_FROM_ALL)
install(FILES ${debian_docs}/scanner-sim/copyright ${debian_docs}/scanner-sim/changelog.Debian.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/scanner-sim COMPONENT tools EXCLUDE_FROM_ALL)

# ---- CPack -------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scanner-tui)
set(CPACK_PACKAGE_VENDOR "the scanner-tui authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
string(REGEX REPLACE "^[^-]*-" "" debian_revision_text "${SCANNER_PACKAGE_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${debian_revision_text})
set(CPACK_PACKAGE_CONTACT "${SCANNER_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL client)
if(TARGET scanner-sim)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SCANNER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME scanner-tui)
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "terminal client for a live stock-market scanner service
scanner-tui is a keyboard-first, full-screen terminal client for a live
stock-market scanner service. It connects over WebSocket (ws, wss) or QUIC,
keeps the latest row of every symbol in memory, and shows a header panel
(connection, market breadth, sectors, dollar-volume leaders, new highs of
the day) over nine ranked tabs that you switch, scroll, page and search.
.
When it does not connect, scanner-probe makes one attempt with the client's
own code and options and says at which step and why it fails, and what to
try next.")
set(CPACK_DEBIAN_CLIENT_PACKAGE_SUGGESTS scanner-sim)
# scanner-probe came in scanner-sim up to package version 0.9.353. Both packages are built from
# one source at one version, so "older than this one" covers those and keeps the two in step.
set(CPACK_DEBIAN_CLIENT_PACKAGE_REPLACES "scanner-sim (<< ${SCANNER_PACKAGE_VERSION})")
set(CPACK_DEBIAN_CLIENT_PACKAGE_BREAKS "scanner-sim (<< ${SCANNER_PACKAGE_VERSION})")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME scanner-sim)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "local scanner service for trying and testing scanner-tui
scanner-sim serves a synthetic stock market on a loopback address the way
the scanner service does: over WebSocket (ws, or wss with a certificate)
and QUIC. Options set the market's size and pace, and scenario switches make
it misbehave in particular ways, for testing clients.")

include(CPack)
