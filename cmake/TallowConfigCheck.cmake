# Refuses a build configuration that could only make an installer that fails
# at start-up or accepts no printer: better a clear message now than a
# "Fatal error." on the technician's screen.
#
# Also runs on its own, for the configuration's tests:
#   cmake -DTALLOW_PORT_TYPE=... -DTALLOW_MODEL_NAMES=... -DTALLOW_SERIES_NAME=...
#         -DTALLOW_FIRMWARE_VERSION=... -P cmake/TallowConfigCheck.cmake

# The port types the program knows, read from the program's own table, so
# the two cannot disagree; the program reads string 205 ignoring case.
set(_tallow_port_type_table ${CMAKE_CURRENT_LIST_DIR}/../ports/PortType.cpp)
file(READ ${_tallow_port_type_table} _tallow_port_type_text)
string(REGEX MATCHALL "{PORT_TYPE_[A-Z0-9_]+, \"[^\"]*\"" _tallow_port_type_rows "${_tallow_port_type_text}")
set(TALLOW_KNOWN_PORT_TYPES "")
foreach(row IN LISTS _tallow_port_type_rows)
  string(REGEX REPLACE "^.*\"([^\"]*)\"$" "\\1" name "${row}")
  list(APPEND TALLOW_KNOWN_PORT_TYPES "${name}")
endforeach()
if(NOT TALLOW_KNOWN_PORT_TYPES)
  message(FATAL_ERROR "found no port type in ${_tallow_port_type_table}: each row starts {PORT_TYPE_..., \"Name\",")
endif()
if(NOT CMAKE_SCRIPT_MODE_FILE)
  # A row added or renamed there runs this check again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_tallow_port_type_table})
endif()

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
