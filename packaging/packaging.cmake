# SPDX-License-Identifier: MIT
# Installation and the Debian package (cmake --build build --target package).
# Included from the top-level CMakeLists.txt after the targets are defined.
include(GNUInstallDirs)

set(VX7310_MAINTAINER "vx7310 developers <vx7310-maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package (\"Name <address>\"); packagers set their own")

# Two packages: vx7310-logger (component logger) has every program that runs
# without a window system: the launcher /usr/bin/vx7310 (C library only), the
# logger with the scan and the export, the simulated meter, the modules, the
# unit, the manual pages and the documentation; vx7310 (component window) has
# the window program and what the desktop shows of it, and depends on the
# logger's package.
set(VX7310_LOGGER_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vx7310-logger)
set(VX7310_WINDOW_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vx7310)

# /usr/bin/vx7310 is a launcher: the logger's program (--headless, --scan),
# the export without Qt (--export-csv) and the window program are programs of
# their own in libexec.
install(TARGETS vx7310 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT logger)
install(TARGETS vx7310-logger vx7310-export RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vx7310 COMPONENT logger)
install(TARGETS vx7310-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vx7310 COMPONENT window)
# The program's modules (MQTT with TLS, HTTP), loaded only by a run that uses
# them, from lib/vx7310 beside the programs' folders (core/program_module.cpp);
# the window publishes through the same module.
install(TARGETS vx7310-mqtt vx7310-http LIBRARY DESTINATION lib/vx7310 COMPONENT logger)
if(TARGET vx7310-meter)
  install(TARGETS vx7310-meter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT logger)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx7310.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT window)
# Software centres find the program by its AppStream component id; the file is
# named after it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx7310.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.example.vx7310.metainfo.xml COMPONENT window)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vx7310.svg COMPONENT window)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${VX7310_LOGGER_DOCDIR} COMPONENT logger)
# What the README links to, under the same relative names: the pages and
# pictures in docs/ and HACKING.md.
file(GLOB VX7310_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${VX7310_DOC_PAGES} DESTINATION ${VX7310_LOGGER_DOCDIR}/docs COMPONENT logger)
install(FILES ${CMAKE_SOURCE_DIR}/HACKING.md DESTINATION ${VX7310_LOGGER_DOCDIR} COMPONENT logger)
# Each package has its copyright and changelog.
foreach(component logger window)
  string(TOUPPER ${component} upper)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${VX7310_${upper}_DOCDIR} COMPONENT ${component})
endforeach()

# The changelog's newest entry names the version being built: a version bump
# comes with its entry in packaging/changelog.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog VX7310_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT VX7310_CHANGELOG_TOP MATCHES "^vx7310 \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: the newest entry is \"${VX7310_CHANGELOG_TOP}\", "
                      "expected version ${PROJECT_VERSION} (add an entry for it)")
endif()

# The metainfo's newest release is this version too.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/vx7310.metainfo.xml)
file(READ ${CMAKE_SOURCE_DIR}/packaging/vx7310.metainfo.xml VX7310_METAINFO)
string(REGEX MATCH "<release version=\"[^\"]*\"" VX7310_METAINFO_TOP "${VX7310_METAINFO}")
if(NOT VX7310_METAINFO_TOP STREQUAL "<release version=\"${PROJECT_VERSION}\"")
  message(FATAL_ERROR "packaging/vx7310.metainfo.xml: the first release is ${VX7310_METAINFO_TOP}, "
                      "expected version ${PROJECT_VERSION} (add a <release> for it)")
endif()

# The changelog names the maintainer of this build, the manual pages the version.
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/docs/man/vx7310.1 ${CMAKE_BINARY_DIR}/packaging/vx7310.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/docs/man/vx7310-meter.1 ${CMAKE_BINARY_DIR}/packaging/vx7310-meter.1 @ONLY)

# Manual pages and the changelog go compressed the Debian way (gzip -9n: no name,
# no time stamp, so that the package is reproducible).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(VX7310_COMPRESSED)
foreach(source ${CMAKE_BINARY_DIR}/packaging/vx7310.1 ${CMAKE_BINARY_DIR}/packaging/vx7310-meter.1
               ${CMAKE_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "\"$1\" -9nc \"$2\" > \"$3\"" gzip ${GZIP_PROGRAM} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  list(APPEND VX7310_COMPRESSED ${output})
endforeach()
add_custom_target(vx7310-packaging-files ALL DEPENDS ${VX7310_COMPRESSED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/vx7310.1.gz ${CMAKE_BINARY_DIR}/packaging/vx7310-meter.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT logger)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${VX7310_LOGGER_DOCDIR} COMPONENT logger)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${VX7310_WINDOW_DOCDIR} COMPONENT window)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL logger window)
set(CPACK_PACKAGE_NAME vx7310)
set(CPACK_DEBIAN_PACKAGE_SOURCE vx7310)
set(CPACK_PACKAGE_VENDOR "vx7310 developers")
set(CPACK_PACKAGE_CONTACT "${VX7310_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VX7310_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_LOGGER_PACKAGE_NAME vx7310-logger)
# Lines of the long descriptions stay within 80 columns in the control file.
set(CPACK_DEBIAN_LOGGER_DESCRIPTION
    "headless logger of single-phase panel meters on RS-485 lines
Logs VX7310 single-phase multi-function panel meters around the clock,
without a display: one or many meters on an RS-485 line (Modbus RTU, or
Modbus TCP through a gateway), one sample a second each into an SQLite ring
of 65500 samples, run as a systemd service per line (vx7310-logger@LINE).
It publishes every sample to an MQTT broker (with TLS and Home Assistant
discovery) and serves Prometheus metrics, a JSON and CSV API and a status
page over HTTP.
.
Includes the CSV export of the history, the scan of a line for the
addresses that answer, and vx7310-meter, a simulated meter for trying it
without hardware. The window program is in the package vx7310.")
# The files of the single package of earlier versions move here.
set(CPACK_DEBIAN_LOGGER_PACKAGE_REPLACES "vx7310 (<< 0.2.0~)")
set(CPACK_DEBIAN_LOGGER_PACKAGE_BREAKS "vx7310 (<< 0.2.0~)")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME vx7310)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "monitor and set up a single-phase panel meter over Modbus RTU
A desktop program for one operator that watches a VX7310 single-phase
multi-function panel meter on an RS-485 line (Modbus RTU, or Modbus TCP
through a gateway). It polls the meter twice a second, shows live values,
alarms and switch inputs, logs one sample a second into an SQLite ring of
65500 samples, draws a trend chart with history paging and a ruler, and reads
and writes the meter's set-up registers.
.
The logger without a window, the export and the simulated meter are in the
package vx7310-logger, which this one depends on.")
# What the libraries' own dependencies do not bring: the platform plugins, the
# SVG icon engine and the fonts the window is laid out with
# ("Arial" is Liberation Sans, "宋体" WenQuanYi Micro Hei; see app/ui_style.cpp);
# and the logger's package with the launcher and the modules, of this very
# build.
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS
    "vx7310-logger (= ${PROJECT_VERSION}), qt6-qpa-plugins, libqt6svg6, fonts-liberation2, fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
# The logger service (unit, example, maintainer scripts); before CPack reads the settings.
include(${CMAKE_SOURCE_DIR}/packaging/service.cmake)
include(CPack)
