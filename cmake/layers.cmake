# SPDX-License-Identifier: MIT
# One static library per layer folder: vx7310_layer(NAME [DEPENDS lib...]) globs
# NAME/*.cpp and NAME/*.h into vx7310_NAME and links it to what it may use.
# Which layer may use which is the table in HACKING.md; tests/check_layers.py
# checks the includes against it.
function(vx7310_layer name)
  cmake_parse_arguments(LAYER "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.h)
  list(FILTER sources EXCLUDE REGEX ".*/(app/main|headless/logger_main)\\.cpp$")
  # The program's modules are built on their own (vx7310_module).
  list(FILTER sources EXCLUDE REGEX ".*/(publish/mqtt_connection|publish/mqtt_tls|web/http_daemon)\\.cpp$")
  add_library(vx7310_${name} STATIC ${sources})
  target_include_directories(vx7310_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vx7310_${name} PUBLIC ${LAYER_DEPENDS})
endfunction()

# A module of the program (core/program_module.h): loaded only by a run that
# uses it, so that what it links (TLS, HTTP) is mapped only then. It shows one
# symbol, its entry; everything else it holds is its own.
function(vx7310_module name)
  cmake_parse_arguments(MODULE "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} MODULE ${MODULE_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${MODULE_DEPENDS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                                           CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON AUTOMOC OFF)
endfunction()
