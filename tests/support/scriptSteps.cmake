# Steps shared by the test scripts that run under cmake -P (install, README host, foreign
# contract). The including script sets SCRIPT_NAME, which prefixes every failure.

# Stops the script when one of the variables named is empty.
function(require_variables)
  foreach(var IN LISTS ARGN)
    if("${${var}}" STREQUAL "")
      message(FATAL_ERROR "${SCRIPT_NAME}: ${var} is not set")
    endif()
  endforeach()
endfunction()

# Runs a command; stops the script with its output when the exit status is not 0, else
# leaves its standard output in step_output and its standard error in step_error.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${SCRIPT_NAME}: ${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(step_output "${out}" PARENT_SCOPE)
  set(step_error "${err}" PARENT_SCOPE)
endfunction()

# The compile and link flags of `pkg-config --cflags --libs orvelControl` for the tree
# under prefix, as a list in out_var.
function(pkg_config_flags prefix libdir out_var)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
  run_step("pkg-config" ${PKG_CONFIG} --cflags --libs orvelControl)
  string(STRIP "${step_output}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out_var} ${flags} PARENT_SCOPE)
endfunction()
