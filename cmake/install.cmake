# Installing ddhost: the program, the platform library, the component in a folder of its own, the
# manual page and the documentation; and the Debian package CPack builds from the same rules.
# The versions come from cmake/identity.cmake.

if(NOT DEFINED CMAKE_INSTALL_DOCDIR)
  set(CMAKE_INSTALL_DOCDIR "share/doc/ddhost" CACHE PATH "Documentation (share/doc/ddhost)")
endif()
include(GNUInstallDirs)

# The component's folder, and the roads from the program's folder to it and to the libraries: the
# installed program finds both relative to itself, so any prefix works.
set(DDHOST_COMPONENT_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/ddhost")
file(RELATIVE_PATH _ddhost_bin_to_component "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/ddhost")
file(RELATIVE_PATH _ddhost_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
set_property(SOURCE host/kernel/loader.cpp TARGET_DIRECTORY host APPEND PROPERTY
  COMPILE_DEFINITIONS "DDHOST_COMPONENT_DIR_FROM_BIN=\"${_ddhost_bin_to_component}\"")
set_property(SOURCE host/ddhost/version.cpp TARGET_DIRECTORY ddhost APPEND PROPERTY
  COMPILE_DEFINITIONS "DDHOST_VERSION=\"${DDHOST_VERSION}\"")

set_target_properties(ddhost PROPERTIES INSTALL_RPATH "$ORIGIN/${_ddhost_bin_to_lib}")
set_target_properties(${DDC_COMPONENT} PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS ddhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS HostTypes LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${DDC_COMPONENT} LIBRARY DESTINATION ${DDHOST_COMPONENT_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/ddhost.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
file(GLOB _ddhost_docs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${_ddhost_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# ---- the Debian package (cpack -G DEB in the build folder) ----
set(DDHOST_MAINTAINER "ddhost developers <ddhost@example.org>" CACHE STRING "Maintainer named in the package")
set(CPACK_PACKAGE_NAME ddhost)
set(CPACK_PACKAGE_VERSION ${DDHOST_VERSION})
set(CPACK_PACKAGE_VENDOR ${DDC_MANUFACTURER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Reference host for the ${DDC_PRODUCT} device description")
set(CPACK_PACKAGE_CONTACT ${DDHOST_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${DDHOST_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# ddhost report --pdf prints through headless Chromium.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS chromium)
# The libraries the programs link (libc, libstdc++, SQLite) found by dpkg-shlibdeps; the package's
# own platform library is looked up among the staged files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/_CPack_Packages/Linux/DEB/ddhost-${DDHOST_VERSION}-Linux/usr/${CMAKE_INSTALL_LIBDIR}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package carries no debug information: the build folder keeps it.
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
