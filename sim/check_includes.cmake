# SPDX-License-Identifier: MIT
# Fails when a simulator file includes a library header it must not see. The simulator describes the
# boards' hardware in its own terms; were it to read the library's board table, wiring, profiles or
# conversions, a wrong entry there would be mirrored by the simulated board and no test could catch it.
#
# Allowed: system headers, the simulator's own files, the public zebapi.h (status codes), the platform
# seam access/platform.h and the chips' register layouts (*_chip.h).
#
# Usage: cmake -DSIM_DIR=<sim folder> -P check_includes.cmake
cmake_minimum_required(VERSION 3.16)

# Library headers a simulator file still takes, as "<file>|<header>". Each entry is a debt: the list only
# shrinks, and an entry the file no longer needs fails the check too, so the list cannot go stale.
set(still_shared
  # The thermistor's reading: its tolerance band is defined by the part's table alone, and a curve of the
  # simulator's own lands up to a degree away from it at the hot end.
  "ec_sensor_model.cpp|backends/ec/ec_sensors.h"
)

set(allowed_headers "zebapi.h" "access/platform.h")

file(GLOB sim_files RELATIVE ${SIM_DIR} ${SIM_DIR}/*.h ${SIM_DIR}/*.cpp)
set(faults "")
set(used_shared "")
foreach(f IN LISTS sim_files)
  file(STRINGS ${SIM_DIR}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
    get_filename_component(name ${header} NAME)
    if(header MATCHES "^sim/" AND EXISTS ${SIM_DIR}/${name})
      continue()
    endif()
    if(header IN_LIST allowed_headers OR name MATCHES "_chip\\.h$")
      continue()
    endif()
    if("${f}|${header}" IN_LIST still_shared)
      list(APPEND used_shared "${f}|${header}")
      continue()
    endif()
    string(APPEND faults "  ${f} includes \"${header}\"\n")
  endforeach()
endforeach()

foreach(entry IN LISTS still_shared)
  if(NOT entry IN_LIST used_shared)
    string(APPEND faults "  ${entry} is listed as shared but no longer included: drop it from the list\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "The simulator reaches into the library:\n${faults}")
endif()
list(LENGTH sim_files n)
message(STATUS "${n} simulator files include only what they may")
