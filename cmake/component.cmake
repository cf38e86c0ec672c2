# The component library: its resources and the names it exports.

# On Windows the platform's own tools make the resources and the exports.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
  return()
endif()

# Resources: the resource compiler packs the script and the images into a source that places the
# block in the library's resource section, where a host reads it from the file.
add_executable(rescomp resources/rescomp.cpp)
target_include_directories(rescomp PRIVATE ${CMAKE_SOURCE_DIR} ${DDC_GENERATED})
target_link_libraries(rescomp PRIVATE HostTypes)

file(GLOB DDC_RESOURCE_IMAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.bmp)
set(DDC_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/generated/ddc_resources.cpp)
add_custom_command(
  OUTPUT ${DDC_RESOURCE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND rescomp ${CMAKE_SOURCE_DIR}/resources ${DDC_RESOURCE_SOURCE}
  DEPENDS rescomp ${DDC_RESOURCE_IMAGES} ${CMAKE_SOURCE_DIR}/src/shell/resource_script.h
          ${DDC_GENERATED}/src/shell/identity.h
  COMMENT "Packing the component's resources"
  VERBATIM)
target_sources(ddc_core PRIVATE ${DDC_RESOURCE_SOURCE})

# Exactly the four entry points leave the library, whatever the headers make visible.
if(NOT WIN32 AND NOT APPLE)
  set(_ddc_exports ${CMAKE_SOURCE_DIR}/src/shell/exports.map)
  target_link_options(${DDC_COMPONENT} PRIVATE "LINKER:--version-script=${_ddc_exports}")
  set_property(TARGET ${DDC_COMPONENT} APPEND PROPERTY LINK_DEPENDS ${_ddc_exports})
  # The tables are constant data full of pointers, some five thousand relocations applied at every
  # load; packed, the loader reads a table a twentieth of the size.
  include(CheckLinkerFlag)
  check_linker_flag(CXX "LINKER:-z,pack-relative-relocs" DDC_LINKER_PACKS_RELOCS)
  if(DDC_LINKER_PACKS_RELOCS)
    target_link_options(${DDC_COMPONENT} PRIVATE "LINKER:-z,pack-relative-relocs")
  endif()
endif()
