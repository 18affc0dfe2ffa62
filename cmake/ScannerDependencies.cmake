# The libraries and tools the project builds with, each with its minimum version: the oldest that
# a supported Debian release ships (Debian 12), unless a note says otherwise. Newer versions are
# fine. Read by the build (CMakeLists.txt, tests, fuzzers) and by cmake/dependency-check, which
# scripts/setup.sh runs on a system it has no package list for, so both find each one the same way.
include_guard(GLOBAL)

set(SCANNER_MIN_BOOST 1.81)      # Asio, Beast (headers), JSON, URL
set(SCANNER_MIN_ICU 72)
set(SCANNER_MIN_SIMDJSON 3.0)
set(SCANNER_MIN_OPENSSL 3.0)
set(SCANNER_MIN_GNUTLS 3.7)
set(SCANNER_MIN_NGTCP2 1.0)      # 0.x never frees the streams a server opens
set(SCANNER_MIN_GTEST 1.12)
set(SCANNER_MIN_BENCHMARK 1.7)
set(SCANNER_MIN_VTERM 0.1)

# The build stops at the first dependency that is missing or too old, unless
# SCANNER_DEPENDENCY_CHECK is set: then each one is noted (global property SCANNER_MISSING) and
# the check goes on, so that one run lists them all.
function(scanner_dependency_found what found version minimum)
  if(found AND ("${version}" STREQUAL "" OR NOT version VERSION_LESS minimum))
    return()
  endif()
  if(found)
    set(problem "${what} ${minimum} or newer (${version} found)")
  else()
    set(problem "${what} ${minimum} or newer (not found)")
  endif()
  if(SCANNER_DEPENDENCY_CHECK)
    set_property(GLOBAL APPEND PROPERTY SCANNER_MISSING "${problem}")
  else()
    message(FATAL_ERROR "Missing: ${problem}. On Debian, scripts/setup.sh installs what the build "
                        "needs; elsewhere, README.md (\"Building elsewhere\") lists it.")
  endif()
endfunction()

# What the feed-message model needs (the fuzz build stops here).
macro(scanner_find_model_dependencies)
  # Boost's own configuration takes any newer version; naming the minimum also keeps an older
  # Boost beside it (Debian 12's default 1.74) from being chosen.
  find_package(Boost ${SCANNER_MIN_BOOST} CONFIG QUIET COMPONENTS json url)
  scanner_dependency_found("Boost (with JSON and URL)" "${Boost_FOUND}" "${Boost_VERSION}" ${SCANNER_MIN_BOOST})
  find_package(ICU ${SCANNER_MIN_ICU} QUIET COMPONENTS uc)
  scanner_dependency_found("ICU (uc)" "${ICU_FOUND}" "${ICU_VERSION}" ${SCANNER_MIN_ICU})
  # simdjson's configuration accepts only its own minor version: ask for none, compare here.
  find_package(simdjson CONFIG QUIET)
  scanner_dependency_found("simdjson" "${simdjson_FOUND}" "${simdjson_VERSION}" ${SCANNER_MIN_SIMDJSON})
  find_package(Threads REQUIRED)
endmacro()

# What the programs need beyond the model.
macro(scanner_find_program_dependencies)
  find_package(OpenSSL ${SCANNER_MIN_OPENSSL} QUIET)
  scanner_dependency_found("OpenSSL" "${OPENSSL_FOUND}" "${OPENSSL_VERSION}" ${SCANNER_MIN_OPENSSL})
  find_package(PkgConfig QUIET)
  scanner_dependency_found("pkg-config" "${PKG_CONFIG_FOUND}" "" 0)
  if(PKG_CONFIG_FOUND)
    # Each module on its own, to name the one that is missing; then the three as one target.
    pkg_check_modules(SCANNER_NGTCP2 QUIET libngtcp2)
    scanner_dependency_found("ngtcp2" "${SCANNER_NGTCP2_FOUND}" "${SCANNER_NGTCP2_VERSION}" ${SCANNER_MIN_NGTCP2})
    pkg_check_modules(SCANNER_NGTCP2_CRYPTO QUIET libngtcp2_crypto_gnutls)
    scanner_dependency_found("ngtcp2's GnuTLS helper (libngtcp2_crypto_gnutls)" "${SCANNER_NGTCP2_CRYPTO_FOUND}"
                             "${SCANNER_NGTCP2_CRYPTO_VERSION}" ${SCANNER_MIN_NGTCP2})
    pkg_check_modules(SCANNER_GNUTLS QUIET gnutls)
    scanner_dependency_found("GnuTLS" "${SCANNER_GNUTLS_FOUND}" "${SCANNER_GNUTLS_VERSION}" ${SCANNER_MIN_GNUTLS})
    if(SCANNER_NGTCP2_FOUND AND SCANNER_NGTCP2_CRYPTO_FOUND AND SCANNER_GNUTLS_FOUND)
      pkg_check_modules(NGTCP2 REQUIRED IMPORTED_TARGET libngtcp2 libngtcp2_crypto_gnutls gnutls)
    endif()
  endif()
endmacro()

# What the tests need.
macro(scanner_find_test_dependencies)
  find_package(GTest QUIET)
  scanner_dependency_found("GoogleTest (with GoogleMock)" "${GTest_FOUND}" "${GTest_VERSION}" ${SCANNER_MIN_GTEST})
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
    scanner_dependency_found("libvterm" "${VTERM_FOUND}" "${VTERM_VERSION}" ${SCANNER_MIN_VTERM})
  endif()
endmacro()

# What the benchmarks need.
macro(scanner_find_bench_dependencies)
  find_package(benchmark CONFIG QUIET)
  scanner_dependency_found("Google Benchmark" "${benchmark_FOUND}" "${benchmark_VERSION}" ${SCANNER_MIN_BENCHMARK})
endmacro()
