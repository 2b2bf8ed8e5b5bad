# The fuzzers and the sanitizer run each need a build of their own (clang
# with libFuzzer; instrumented libraries), so the main build only drives them:
# CTest builds each one once, as a fixture, and then runs it.
option(QM_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(QM_HARDENING_TESTS "Run the short fuzz runs and the sanitized native tests from CTest" ON)
set(QM_FUZZ_TEST_SECONDS 20 CACHE STRING "How long CTest runs each fuzzer")

if(QM_FUZZ)
  add_subdirectory(native/fuzz)
endif()

if(QM_HARDENING_TESTS)
  set(fuzz_dir ${PROJECT_BINARY_DIR}/fuzz)
  set(sanitize_dir ${PROJECT_BINARY_DIR}/sanitize)
  set(scripts ${PROJECT_SOURCE_DIR}/scripts)

  # The builds run alone: each compiles with every core.
  add_test(NAME fuzz.build COMMAND ${scripts}/run-fuzz --build-only --build-dir ${fuzz_dir})
  set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP fuzzers RUN_SERIAL TRUE TIMEOUT 1800)
  foreach(target bridge link_policy assets)
    add_test(NAME fuzz.${target}
             COMMAND ${scripts}/run-fuzz --no-build --build-dir ${fuzz_dir}
                     --seconds ${QM_FUZZ_TEST_SECONDS} ${target})
    math(EXPR limit "${QM_FUZZ_TEST_SECONDS} + 300")
    set_tests_properties(fuzz.${target} PROPERTIES FIXTURES_REQUIRED fuzzers TIMEOUT ${limit})
  endforeach()

  add_test(NAME sanitize.build
           COMMAND ${scripts}/test-sanitized --build-only --build-dir ${sanitize_dir})
  set_tests_properties(sanitize.build PROPERTIES FIXTURES_SETUP sanitized RUN_SERIAL TRUE
                                                 TIMEOUT 3600)
  add_test(NAME sanitize.core
           COMMAND ${scripts}/test-sanitized --no-build --only core --build-dir ${sanitize_dir})
  set_tests_properties(sanitize.core PROPERTIES FIXTURES_REQUIRED sanitized TIMEOUT 900)
  # Which leaks fail the GTK run, on reports of real runs.
  add_test(NAME sanitize.leak_rule
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/leak-reports/check.sh ${scripts}/check-leak-reports)
  # Its own display tests take the display lock of this build's, as they
  # would collide the same way.
  add_test(NAME sanitize.gtk
           COMMAND ${scripts}/test-sanitized --no-build --only gtk --build-dir ${sanitize_dir})
  set_tests_properties(sanitize.gtk PROPERTIES FIXTURES_REQUIRED sanitized TIMEOUT 1800
                                               RESOURCE_LOCK xvfb)
endif()
