# The functions a program exports for the controller library it loads, so
# that the library's copy of the platform code finds the program's values
# (platform/core/ProgramHooks.h declares them and says why). The list is
# that header's; tests/controller/program_hooks_test.sh holds the two to
# each other and checks what each program exports.
set(TALLOW_PROGRAM_HOOKS tallow_wait_limit_ms tallow_report_library_error tallow_machine_wide_run_tag)

# tallow_export_program_hooks(<target> <hook>...)
function(tallow_export_program_hooks target)
  foreach(hook IN LISTS ARGN)
    if(NOT hook IN_LIST TALLOW_PROGRAM_HOOKS)
      message(FATAL_ERROR "${target}: ${hook} is not a program hook (${TALLOW_PROGRAM_HOOKS})")
    endif()
    target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=${hook})
  endforeach()
endfunction()
