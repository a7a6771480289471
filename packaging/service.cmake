# SPDX-License-Identifier: MIT
# The meter logger as a systemd service: the template unit, the example
# configuration, the maintainer scripts that make its system user, and the
# check of the unit. Included from the top-level CMakeLists.txt before CPack.

# Debian 12 keeps system units in /lib/systemd/system.
# All of it is the logger's package's.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/vx7310-logger@.service DESTINATION /lib/systemd/system
        COMPONENT logger)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/line4.conf ${PROJECT_SOURCE_DIR}/packaging/panel.conf
              ${PROJECT_SOURCE_DIR}/packaging/line1.conf ${PROJECT_SOURCE_DIR}/packaging/line2.conf
        DESTINATION ${VX7310_LOGGER_DOCDIR}/examples COMPONENT logger)

set(CPACK_DEBIAN_LOGGER_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# postinst makes the user with adduser.
set(CPACK_DEBIAN_LOGGER_PACKAGE_DEPENDS "adduser")

# systemd-analyze verify on the unit as installed, when the tool is there.
add_test(NAME test_service_unit
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/test_service_unit.sh
                 ${PROJECT_SOURCE_DIR}/packaging/vx7310-logger@.service $<TARGET_FILE:vx7310-logger>)
set_tests_properties(test_service_unit PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
