# The floor plan of src/: each room has a floor, and a file includes only its own room and the
# rooms on lower floors, never a room above it nor a neighbour on its own floor. Run as a test:
#   cmake -DSRC=<the src folder> -P check_floors.cmake
#
#   0  framework  Ctx, the name index, expression helpers
#   1  rules      the device's conditions, shared by the tables of every kind
#   2  variables, commands, ui, methods  the kinds: tables and their procedures
#   3  shell      the entry points, the data model that dispatches to the kinds, the COM server
set(floor_framework 0)
set(floor_rules 1)
set(floor_variables 2)
set(floor_commands 2)
set(floor_ui 2)
set(floor_methods 2)
set(floor_shell 3)

if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<the src folder> -P check_floors.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp ${SRC}/*.in)
set(faults "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" room "${file}")
  if(NOT DEFINED floor_${room})
    string(APPEND faults "\n  src/${file}: the room ${room} has no floor in this plan")
    continue()
  endif()
  file(STRINGS ${SRC}/${file} includes REGEX "^#include \"src/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"src/([^/\"]+)/.*" "\\1" target "${line}")
    if(target STREQUAL room)
      continue()
    endif()
    if(NOT DEFINED floor_${target} OR NOT floor_${target} LESS floor_${room})
      string(APPEND faults "\n  src/${file} (${room}) includes src/${target}/")
    endif()
  endforeach()
endforeach()
if(faults)
  message(FATAL_ERROR "includes against the floor plan of src/:${faults}")
endif()
