# The floor plans of src/ and host/: each room has a floor, and a file includes only its own room and
# the rooms on lower floors, never a room above it nor a neighbour on its own floor. Run as a test:
#   cmake -DROOT=<the repository> -DTREE=src|host -P check_floors.cmake
#
# src/ (the component):
#   0  framework  Ctx, the name index, expression helpers
#   1  rules      the device's conditions, shared by the tables of every kind
#   2  variables, commands, ui, methods  the kinds: tables and their procedures
#   3  shell      the entry points, the data model that dispatches to the kinds, the COM server
set(src_framework 0)
set(src_rules 1)
set(src_variables 2)
set(src_commands 2)
set(src_ui 2)
set(src_methods 2)
set(src_shell 3)
# host/ (the reference host):
#   0  platform      what differs between the systems
#   1  kernel        the loaded component, the value store
#   2  hart, dump    frames and links; the JSON view of items
#   3  device, env   the simulated device; method environments
#   4  view          menus and variables as a person sees them
#   5  app           device work shared by every front end (upload, edits, refresh)
#   6  store         snapshots and the audit trail
#   7  web           the HTTP server (it offers the store's compare and restore)
#   8  ddhost        the command line
set(host_platform 0)
set(host_kernel 1)
set(host_hart 2)
set(host_dump 2)
set(host_device 3)
set(host_env 3)
set(host_view 4)
set(host_app 5)
set(host_store 6)
set(host_web 7)
set(host_ddhost 8)

if(NOT ROOT OR NOT TREE MATCHES "^(src|host)$")
  message(FATAL_ERROR "usage: cmake -DROOT=<the repository> -DTREE=src|host -P check_floors.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
set(base ${ROOT}/${TREE})
file(GLOB_RECURSE files RELATIVE ${base} ${base}/*.h ${base}/*.cpp ${base}/*.in)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT DEFINED ${TREE}_${room})
    string(APPEND faults "\n  ${TREE}/${file}: the room ${room} has no floor in this plan")
    continue()
  endif()
  file(STRINGS ${base}/${file} includes REGEX "^#include \"${TREE}/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"${TREE}/([^/\"]+)/.*" "\\1" target "${line}")
    if(target STREQUAL room)
      continue()
    endif()
    if(NOT DEFINED ${TREE}_${target} OR NOT ${TREE}_${target} LESS ${TREE}_${room})
      string(APPEND faults "\n  ${TREE}/${file} (${room}) includes ${TREE}/${target}/")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the floor plan of ${TREE}/:${faults}")
endif()
