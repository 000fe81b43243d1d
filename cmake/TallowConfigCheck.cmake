# Refuses a build configuration that could only make an installer that fails
# at start-up or accepts no printer: better a clear message now than a
# "Fatal error." on the technician's screen.
#
# Also runs on its own, for the configuration's tests:
#   cmake -DTALLOW_PORT_TYPE=... -DTALLOW_MODEL_NAMES=... -DTALLOW_SERIES_NAME=...
#         -DTALLOW_FIRMWARE_VERSION=... -P cmake/TallowConfigCheck.cmake

# The port types the program knows; it reads string 205 ignoring case.
set(TALLOW_KNOWN_PORT_TYPES Ethernet1 Ethernet2 Ethernet3 Ethernet4 USB DLL_USB)

function(_tallow_refuse variable why)
  message(FATAL_ERROR "${variable} is \"${${variable}}\": ${why}")
endfunction()

function(tallow_check_configuration)
  # The program treats an empty string resource as a missing one.
  foreach(variable TALLOW_PORT_TYPE TALLOW_MODEL_NAMES TALLOW_SERIES_NAME TALLOW_FIRMWARE_VERSION)
    string(STRIP "${${variable}}" stripped)
    if(stripped STREQUAL "")
      _tallow_refuse(${variable} "it must not be empty")
    endif()
  endforeach()

  string(TOLOWER "${TALLOW_PORT_TYPE}" given)
  set(known FALSE)
  foreach(name IN LISTS TALLOW_KNOWN_PORT_TYPES)
    string(TOLOWER "${name}" candidate)
    if(given STREQUAL candidate)
      set(known TRUE)
    endif()
  endforeach()
  if(NOT known)
    list(JOIN TALLOW_KNOWN_PORT_TYPES ", " names)
    _tallow_refuse(TALLOW_PORT_TYPE "it must be one of ${names}")
  endif()

  # Each name is trimmed, as the program trims it; a final comma adds no
  # name, but an empty name in the list would accept a printer that reports
  # no model at all.
  string(REGEX REPLACE ",[ \t\r\n]*$" "" names "${TALLOW_MODEL_NAMES}")
  string(REPLACE ";" "\\;" names "${names}")
  string(REPLACE "," ";" names "${names}")
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    if(name STREQUAL "")
      _tallow_refuse(TALLOW_MODEL_NAMES "a model name in the comma-separated list is empty")
    endif()
  endforeach()

  # A version longer than ten characters, or one that does not start with a
  # number, never equals the version in a firmware image's header.
  string(LENGTH "${TALLOW_FIRMWARE_VERSION}" length)
  if(length GREATER 10)
    _tallow_refuse(TALLOW_FIRMWARE_VERSION "a version has at most 10 characters")
  endif()
  if(NOT TALLOW_FIRMWARE_VERSION MATCHES "^[ \t\r\n]*\\+?([0-9]|\\.[0-9])")
    _tallow_refuse(TALLOW_FIRMWARE_VERSION "a version starts with a digit or a point, without a sign, such as 1.20")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tallow_check_configuration()
endif()
