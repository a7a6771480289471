# SPDX-License-Identifier: MIT
# Installation and the Debian package (cmake --build build --target package).
# Included from the top-level CMakeLists.txt after the targets are defined.
include(GNUInstallDirs)

set(VX7310_MAINTAINER "vx7310 developers <vx7310-maintainers@example.org>"
    CACHE STRING "Maintainer field of the Debian package (\"Name <address>\"); packagers set their own")

install(TARGETS vx7310 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The headless logger's own program: `vx7310 --headless` hands over to it.
install(TARGETS vx7310-logger RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vx7310)
# /usr/bin/vx7310 is a launcher: the window program and the export without Qt
# (`vx7310 --export-csv`) are programs of their own beside the logger.
install(TARGETS vx7310-window vx7310-export RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vx7310)
# The program's modules (MQTT with TLS, HTTP), loaded only by a run that uses
# them, from lib/vx7310 beside the programs' folders (core/program_module.cpp).
install(TARGETS vx7310-mqtt vx7310-http LIBRARY DESTINATION lib/vx7310)
if(TARGET vx7310-meter)
  install(TARGETS vx7310-meter RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx7310.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# Software centres find the program by its AppStream component id; the file is
# named after it.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx7310.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        RENAME org.example.vx7310.metainfo.xml)
install(FILES ${CMAKE_SOURCE_DIR}/resources/icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME vx7310.svg)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What the README links to, under the same relative names: the pages and
# pictures in docs/ and HACKING.md.
file(GLOB VX7310_DOC_PAGES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md ${CMAKE_SOURCE_DIR}/docs/*.png)
install(FILES ${VX7310_DOC_PAGES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/HACKING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vx7310)
set(CPACK_PACKAGE_VENDOR "vx7310 developers")
set(CPACK_PACKAGE_CONTACT "${VX7310_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VX7310_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "monitor and set up a single-phase panel meter over Modbus RTU")
# Lines of the long description stay within 80 columns in the control file.
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop program for one operator that watches a VX7310 single-phase
multi-function panel meter on an RS-485 line (Modbus RTU, or Modbus TCP
through a gateway). It polls the meter twice a second, shows live values,
alarms and switch inputs, logs one sample a second into an SQLite ring of
65500 samples, draws a trend chart with history paging and a ruler, and reads
and writes the meter's set-up registers. The history exports to CSV.
.
Includes vx7310-meter, a simulated meter for trying the program without
hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries' own dependencies do not bring: the platform plugins, the
# SVG icon engine and the fonts the window is laid out with
# ("Arial" is Liberation Sans, "宋体" WenQuanYi Micro Hei; see app/ui_style.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, fonts-liberation2, fonts-wqy-microhei")
set(CPACK_STRIP_FILES ON)
# The logger service (unit, example, maintainer scripts); before CPack reads the settings.
include(${CMAKE_SOURCE_DIR}/packaging/service.cmake)
include(CPack)
