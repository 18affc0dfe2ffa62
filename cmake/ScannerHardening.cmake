# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all, for every target
# of an optimised build (Release, RelWithDebInfo, MinSizeRel): the packages, the presets and
# the tested build (RelWithDebInfo) run the same checks, so a buffer overrun that a fortified
# function catches fails a test rather than a user's session.
#   -fstack-protector-strong            canaries in functions with arrays or address-taken locals
#   -D_FORTIFY_SOURCE=2                 bounds-checked libc calls where sizes are known (needs -O)
#   -fstack-clash-protection            large stack frames probed page by page
#   -fcf-protection                     indirect-branch tracking and return checks (x86)
#   -Wformat -Werror=format-security    no printf-style call with a non-literal format alone
#   -fPIE / -pie                        a position-independent executable (full ASLR)
#   -z relro -z now                     relocations resolved at start, then made read-only
# Debug builds, and the sanitizer and fuzzing builds, are left alone: the sanitizers replace
# these checks with stronger ones, and fortified calls would bypass their interceptors.
if(SCANNER_SANITIZE OR SCANNER_BUILD_FUZZ)
  return()
endif()

set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
set(hardening_compile_options
  -fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security -fPIE)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  list(APPEND hardening_compile_options -fcf-protection)
endif()

add_compile_options("$<${optimised}:${hardening_compile_options}>")
add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
add_link_options("$<${optimised}:LINKER:-z,relro;LINKER:-z,now>"
  "$<$<AND:${optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>")
