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
  # Machine-wide object names of the test run's own, also for the controller
  # library the test loads (tests/support/RunTag.cpp).
  target_link_libraries(${name} PRIVATE tallow_test_run_tag)
  # And, like tallowctl, the keeper of the reasons a loaded library gives.
  target_link_options(${name} PRIVATE -Wl,--export-dynamic-symbol=tallow_machine_wide_run_tag
    -Wl,--export-dynamic-symbol=tallow_report_library_error)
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
