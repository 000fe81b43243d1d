# Most of the suite waits: on the printers' fixed pauses, on the programs it
# starts, on sockets. The test presets therefore run four tests per core
# (CMakePresets.json: 8 jobs for the 2-core machines we build on), and a test
# that keeps a core busy the whole time (a fuzz replay, a package build)
# takes a core's worth of those slots, so no more than the cores' number of
# them run at once.
set(TALLOW_TEST_CORE_SLOTS 4)

# tallow_add_gtest(<name> SOURCES ... LIBS ... [ENVIRONMENT VAR=value ...]
#                  [PROPERTIES ...]
#                  [WRAPPER program args...])
# One GoogleTest executable; each test case becomes its own CTest entry.
# WRAPPER runs the executable (discovery included) through a program, as
# umockdev-wrapper runs it under its preload library.
function(tallow_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT;WRAPPER;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  # One precompiled header for every test executable: the first one makes it,
  # the others reuse it (their compile flags are the same, as reuse needs).
  # It saves each test file parsing GoogleTest, GoogleMock and JSON again.
  # (clang stamps the header with its build time unless told not to, which
  # would keep ccache from reusing what was compiled with it.)
  target_compile_options(${name} PRIVATE "$<$<CXX_COMPILER_ID:Clang>:SHELL:-Xclang -fno-pch-timestamp>")
  get_property(pch_maker GLOBAL PROPERTY TALLOW_TEST_PCH_MAKER)
  if(pch_maker)
    target_precompile_headers(${name} REUSE_FROM ${pch_maker})
  else()
    target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/PrecompiledTestHeaders.h)
    set_property(GLOBAL PROPERTY TALLOW_TEST_PCH_MAKER ${name})
  endif()
  # Machine-wide object names of the test run's own, also for the controller
  # library the test loads (tests/support/RunTag.cpp).
  target_link_libraries(${name} PRIVATE tallow_test_run_tag)
  # And, like tallowctl, the keeper of the reasons a loaded library gives.
  tallow_export_program_hooks(${name} tallow_machine_wide_run_tag tallow_report_library_error)
  set(emulator ${ARG_WRAPPER})
  if(ARG_ENVIRONMENT)
    # gtest_discover_tests passes a list-valued ENVIRONMENT property on as
    # separate arguments, so only its first entry would arrive. Running the
    # tests (and their discovery) through env(1) carries every entry.
    set(emulator env ${ARG_ENVIRONMENT} ${emulator})
  endif()
  # gtest_discover_tests reads the emulator when it is called: it must be
  # set before.
  if(emulator)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emulator}")
  endif()
  if(ARG_PROPERTIES)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120)
  endif()
endfunction()
