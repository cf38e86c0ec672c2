# The component's identity, kept here and nowhere else: its name, version, names it is listed
# under and the identifiers of its classes and type library (chosen once and kept). The build
# generates from them the identity header, the Windows resource script, the type library's IDL and
# the exports file (src/shell/*.in); the host learns the name and the class identifiers from the
# library it loads (its version information and identifier resources).
set(DDC_COMPONENT DDCKRV_HVLTX0401)
set(DDC_VERSION 1.4.188.39)  # major.minor.build.revision
# The reference host's own version (ddhost --version, the Debian package).
set(DDHOST_VERSION 0.9.0)
set(DDC_TYPELIB_VERSION 1.0)
set(DDC_MANUFACTURER "Korvani")
set(DDC_MANUFACTURER_TAG "KORVANI")
set(DDC_MANUFACTURER_TAG_ID 1000)  # its number in the string table
set(DDC_PRODUCT "Veltrix / 40 / V3.03.01")
set(DDC_DEVICE_DESCRIPTION "Flow (Coriolis - Mass)")
set(DDC_MANUFACTURER_ICON 100)
set(DDC_DEVICE_ICON 101)

set(DDC_CLSID_DDDataModel 86aaae99-5e82-465e-968c-85ff21c84ac2)
set(DDC_CLSID_KernelInformation 6f35e912-67cf-43d9-9556-66c24d3405cc)
set(DDC_LIBID 9f971141-f400-4ddf-a388-c6b691c5aee3)
# The classes' default dispatch interfaces, which have no members of their own.
set(DDC_IID__DDDataModel 987b912d-ce1a-4bd6-a314-2df4eb5e16fc)
set(DDC_IID__KernelInformation 65e6e7f8-1e15-4465-9092-81408f1bfd60)

# ---- derived forms ----

# The version: as four numbers, as the product version (major, minor, 0, build) and as the label
# of the version information (minor in two digits, build in four: 1.04.0188).
string(REPLACE "." ";" _ddc_v ${DDC_VERSION})
list(GET _ddc_v 0 _ddc_major)
list(GET _ddc_v 1 _ddc_minor)
list(GET _ddc_v 2 _ddc_build)
list(GET _ddc_v 3 _ddc_revision)
set(DDC_VERSION_LIST "${_ddc_major}, ${_ddc_minor}, ${_ddc_build}, ${_ddc_revision}")
set(DDC_PRODUCT_VERSION_LIST "${_ddc_major}, ${_ddc_minor}, 0, ${_ddc_build}")
string(LENGTH "0${_ddc_minor}" _ddc_len)
math(EXPR _ddc_cut "${_ddc_len} - 2")
string(SUBSTRING "0${_ddc_minor}" ${_ddc_cut} 2 _ddc_minor2)
string(LENGTH "000${_ddc_build}" _ddc_len)
math(EXPR _ddc_cut "${_ddc_len} - 4")
string(SUBSTRING "000${_ddc_build}" ${_ddc_cut} 4 _ddc_build4)
set(DDC_VERSION_LABEL "${_ddc_major}.${_ddc_minor2}.${_ddc_build4}")
string(REPLACE "." ";" _ddc_t ${DDC_TYPELIB_VERSION})
list(GET _ddc_t 0 DDC_TYPELIB_MAJOR)
list(GET _ddc_t 1 DDC_TYPELIB_MINOR)

# A GUID as the C++ initializer (<var>_CXX) and as the resource script's words (<var>_RC: Data1 as
# a long, then Data2, Data3 and Data4 as little-endian 16-bit words).
function(_ddc_guid var)
  set(_text "${${var}}")
  if(NOT _text MATCHES "^[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+$")
    message(FATAL_ERROR "${var} is no GUID: '${_text}'")
  endif()
  string(REPLACE "-" "" _hex "${_text}")
  string(LENGTH "${_hex}" _len)
  if(NOT _len EQUAL 32)
    message(FATAL_ERROR "${var} is no GUID: '${_text}'")
  endif()
  string(SUBSTRING ${_hex} 0 8 _d1)
  string(SUBSTRING ${_hex} 8 4 _d2)
  string(SUBSTRING ${_hex} 12 4 _d3)
  set(_bytes)
  set(_words)
  foreach(_i RANGE 16 30 2)
    string(SUBSTRING ${_hex} ${_i} 2 _b)
    list(APPEND _bytes "0x${_b}")
  endforeach()
  foreach(_i RANGE 16 28 4)
    string(SUBSTRING ${_hex} ${_i} 2 _lo)
    math(EXPR _j "${_i} + 2")
    string(SUBSTRING ${_hex} ${_j} 2 _hi)
    list(APPEND _words "0x${_hi}${_lo}")
  endforeach()
  list(JOIN _bytes ", " _bytes)
  list(JOIN _words ", " _words)
  set(${var}_CXX "{0x${_d1}, 0x${_d2}, 0x${_d3}, {${_bytes}}}" PARENT_SCOPE)
  set(${var}_RC "0x${_d1}L, 0x${_d2}, 0x${_d3}, ${_words}" PARENT_SCOPE)
endfunction()
foreach(_g DDC_CLSID_DDDataModel DDC_CLSID_KernelInformation DDC_LIBID DDC_IID__DDDataModel DDC_IID__KernelInformation)
  _ddc_guid(${_g})
endforeach()

# The generated sources: the header for the component (and the tests), the Windows build's own.
set(DDC_GENERATED ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/shell/identity.h.in ${DDC_GENERATED}/src/shell/identity.h @ONLY)
