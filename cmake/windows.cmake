# The Windows build (MinGW-w64 cross build, see cmake/mingw-w64-*.cmake): the component becomes a COM
# in-process server with a real type library, resources compiled from src/shell/component.rc.in and
# exactly four exports (src/shell/component.def.in), both generated from cmake/identity.cmake as the
# type library's IDL is; HostTypes stays a DLL beside ddhost.exe.
enable_language(RC)

# -O2 for release builds: GCC 12 at -O3 warns falsely about growing byte vectors (-Wstringop-overflow)
# in this cross compiler, and the build is quicker.
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# ---- header-only libraries of the reference host, taken from the build machine's packages ----
# Their package configurations describe the build machine, so the cross build makes its own targets
# over a folder that holds just their headers (never the machine's whole include folder).
set(DDC_HEADER_ROOT /usr/include CACHE PATH "Folder with nlohmann/, CLI/, fmt/ and boost/ headers")
set(_ddc_hdr ${CMAKE_BINARY_DIR}/header-only)
set(_ddc_cfg ${CMAKE_BINARY_DIR}/header-only-config)
file(MAKE_DIRECTORY ${_ddc_hdr})
foreach(_dir nlohmann CLI fmt boost)
  if(NOT EXISTS ${DDC_HEADER_ROOT}/${_dir})
    message(FATAL_ERROR "${DDC_HEADER_ROOT}/${_dir} is missing (install nlohmann-json3-dev, libcli11-dev, libfmt-dev, libboost-dev)")
  endif()
  file(CREATE_LINK ${DDC_HEADER_ROOT}/${_dir} ${_ddc_hdr}/${_dir} SYMBOLIC)
endforeach()
function(_ddc_header_only_package package target definitions)
  file(WRITE ${_ddc_cfg}/${package}/${package}Config.cmake
       "if(NOT TARGET ${target})\n"
       "  add_library(${target} INTERFACE IMPORTED)\n"
       "  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${_ddc_hdr}\"\n"
       "                        INTERFACE_COMPILE_DEFINITIONS \"${definitions}\")\n"
       "endif()\n")
  file(WRITE ${_ddc_cfg}/${package}/${package}ConfigVersion.cmake
       "set(PACKAGE_VERSION 99)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n")
  set(${package}_DIR ${_ddc_cfg}/${package} CACHE PATH "" FORCE)
endfunction()
_ddc_header_only_package(nlohmann_json nlohmann_json::nlohmann_json "")
_ddc_header_only_package(CLI11 CLI11::CLI11 "")
_ddc_header_only_package(fmt fmt::fmt "FMT_HEADER_ONLY")
_ddc_header_only_package(Boost Boost::headers "")

# ---- the platform library ----
set_target_properties(HostTypes PROPERTIES PREFIX "")
# Registry, type libraries, version information and icons of the real platform.
target_link_libraries(HostTypes PUBLIC ole32 oleaut32 uuid PRIVATE advapi32 version)

# ---- the type library ----
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_ddc_widl_arch --win64)
else()
  set(_ddc_widl_arch --win32)
endif()
# The standard OLE type library the IDL imports: Wine's copy (the wine64 package).
find_file(DDC_STDOLE2_TLB stdole2.tlb
          PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows
                /usr/lib/wine/x86_64-windows /usr/lib/wine/i386-windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DDC_STDOLE2_TLB)
  message(FATAL_ERROR "stdole2.tlb not found: install wine64 (the type library imports it)")
endif()
get_filename_component(_ddc_stdole_dir ${DDC_STDOLE2_TLB} DIRECTORY)

set(_ddc_gen ${DDC_GENERATED})
foreach(_file component.idl component.rc component.def)
  configure_file(${CMAKE_SOURCE_DIR}/src/shell/${_file}.in ${_ddc_gen}/${_file} @ONLY)
endforeach()
set(_ddc_tlb ${_ddc_gen}/${DDC_COMPONENT}.tlb)
add_custom_command(
  OUTPUT ${_ddc_tlb}
  COMMAND ${DDC_WIDL} ${_ddc_widl_arch} -t -I . -L ${_ddc_stdole_dir} -o ${_ddc_tlb} ${_ddc_gen}/component.idl
  DEPENDS ${_ddc_gen}/component.idl ${CMAKE_SOURCE_DIR}/hostlib/comps/host_comps.idl
          ${CMAKE_SOURCE_DIR}/hostlib/com/windows/base_interfaces.idl
  # widl finds imports by paths relative to the source folder
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Compiling the component's type library"
  VERBATIM)

# ---- icons: the images in resources/ as icon files ----
set(_ddc_icons)
foreach(_img maker_32x32 device_48x48)
  add_custom_command(
    OUTPUT ${_ddc_gen}/${_img}.ico
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/bmp_to_ico.sh ${CMAKE_SOURCE_DIR}/resources/${_img}.bmp ${_ddc_gen}/${_img}.ico
    DEPENDS ${CMAKE_SOURCE_DIR}/resources/${_img}.bmp ${CMAKE_SOURCE_DIR}/cmake/bmp_to_ico.sh
    COMMENT "Converting ${_img}.bmp to an icon"
    VERBATIM)
  list(APPEND _ddc_icons ${_ddc_gen}/${_img}.ico)
endforeach()

# ---- the component ----
set(_ddc_rc ${_ddc_gen}/component.rc)
set_source_files_properties(${_ddc_rc} PROPERTIES OBJECT_DEPENDS "${_ddc_icons};${_ddc_tlb}")
target_sources(${DDC_COMPONENT} PRIVATE ${_ddc_rc} ${_ddc_gen}/component.def)
target_include_directories(${DDC_COMPONENT} PRIVATE ${_ddc_gen})
target_link_libraries(ddc_core PUBLIC advapi32 ole32 oleaut32 uuid)
set_target_properties(${DDC_COMPONENT} PROPERTIES SUFFIX ".dll")
# The module-definition file names the exports; never export anything else automatically.
# On 32-bit the entry points are __stdcall (name@n); the file exports them undecorated.
target_link_options(${DDC_COMPONENT} PRIVATE "LINKER:--exclude-all-symbols" "LINKER:--kill-at" "LINKER:--enable-stdcall-fixup")

# ---- the reference host (defined after this file, so adjusted at the end of the configuration) ----
# HART-IP runs over Winsock through Boost.Asio (which wants mswsock too, and to know the oldest
# Windows it runs on: 7).
function(_ddc_windows_host)
  target_link_libraries(host PUBLIC ws2_32 mswsock)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/host/hart/hartip_server.cpp ${CMAKE_SOURCE_DIR}/host/hart/hartip_client.cpp
                              ${CMAKE_SOURCE_DIR}/host/hart/serial_link.cpp
                              TARGET_DIRECTORY host PROPERTIES COMPILE_DEFINITIONS _WIN32_WINNT=0x0601)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/host/ddhost/cmd_sim.cpp TARGET_DIRECTORY ddhost
                              PROPERTIES COMPILE_DEFINITIONS _WIN32_WINNT=0x0601)
endfunction()
cmake_language(DEFER CALL _ddc_windows_host)
