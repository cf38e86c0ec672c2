# Platform sources are chosen one way on every side of the build: a file named *_posix.cpp or
# *_windows.cpp is built only on its platform, every other source on both. Headers of one platform
# that share a name live in a folder named after it (hostlib/com/posix/, hostlib/com/windows/).
if(WIN32)
  set(DDC_PLATFORM windows)
  set(_ddc_other_platform posix)
else()
  set(DDC_PLATFORM posix)
  set(_ddc_other_platform windows)
endif()

# ddc_platform_sources(<var> <glob>...): the .cpp files the globs find below the source folder
# (recursively), less those of the other platform.
function(ddc_platform_sources var)
  set(_globs)
  foreach(_glob IN LISTS ARGN)
    list(APPEND _globs ${CMAKE_SOURCE_DIR}/${_glob})
  endforeach()
  file(GLOB_RECURSE _found CONFIGURE_DEPENDS ${_globs})
  list(FILTER _found EXCLUDE REGEX "_${_ddc_other_platform}\\.cpp$")
  set(${var} ${_found} PARENT_SCOPE)
endfunction()
