# Debian packages, split as Debian would: the station, the run-time library,
# the library's development files and the tools. Dependencies on system
# libraries come from dpkg-shlibdeps; those between the packages from the
# component dependencies. Build them with: cpack -G DEB (in the build folder,
# configured with -DCMAKE_INSTALL_PREFIX=/usr).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvan)
set(CPACK_PACKAGE_VENDOR "Kestrane Corp")
set(CPACK_PACKAGE_CONTACT "Orvan station maintainers <orvan@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# /etc and /usr are absolute destinations: staged under DESTDIR, never on this machine.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME orvan-${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL station zephrin zephrin-dev tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://orvan.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_STATION_PACKAGE_NAME orvanwatch)
set(CPACK_DEBIAN_STATION_PACKAGE_SECTION science)
set(CPACK_COMPONENT_STATION_DESCRIPTION "Orvan lightning detector station
 orvanwatch owns a Skyrana PCI lightning detector card, polls it and streams
 each capture to the central processors of the Orvan network and to local
 display programs. Operator window, or headless as the system service
 orvanwatch.service; udev rule and system user for the card without root.")
set(CPACK_DEBIAN_STATION_PACKAGE_RECOMMENDS "systemd, udev")
set(CPACK_DEBIAN_STATION_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/dist/debian/postinst
  ${PROJECT_SOURCE_DIR}/dist/debian/prerm
  ${PROJECT_SOURCE_DIR}/dist/debian/postrm
  ${PROJECT_SOURCE_DIR}/dist/debian/conffiles)

set(CPACK_DEBIAN_ZEPHRIN_PACKAGE_NAME libzephrin${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_ZEPHRIN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_ZEPHRIN_DESCRIPTION "Orvan lightning detector card access library
 libzephrin lets display programs read the lightning detector card: through
 a running orvanwatch station, or by driving the card itself.")

set(CPACK_DEBIAN_ZEPHRIN-DEV_PACKAGE_NAME libzephrin-dev)
set(CPACK_DEBIAN_ZEPHRIN-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_ZEPHRIN-DEV_DEPENDS zephrin)
set(CPACK_COMPONENT_ZEPHRIN-DEV_DESCRIPTION "Orvan lightning detector card access library (development files)
 The header zephrin.h, the pkg-config file zephrin.pc and the manual page
 libzephrin(3) for building display programs on libzephrin.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME orvan-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_COMPONENT_TOOLS_DEPENDS zephrin)
# libzephrin comes from the package beside it (the dependency above), so
# dpkg-shlibdeps only needs to find it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/cardlib)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "Orvan lightning detector tools
 orvan-central-processor, a small central processor to test a station
 against, and zephrin_display, a console display program.")

include(CPack)
