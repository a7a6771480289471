# SPDX-License-Identifier: MIT
# One static library per layer folder: vx7310_layer(NAME [DEPENDS lib...]) globs
# NAME/*.cpp and NAME/*.h into vx7310_NAME and links it to what it may use.
# Which layer may use which is the table in HACKING.md; tests/check_layers.py
# checks the includes against it.
function(vx7310_layer name)
  cmake_parse_arguments(LAYER "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp ${PROJECT_SOURCE_DIR}/${name}/*.h)
  list(FILTER sources EXCLUDE REGEX ".*/app/(main|logger_main)\\.cpp$")
  add_library(vx7310_${name} STATIC ${sources})
  target_include_directories(vx7310_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vx7310_${name} PUBLIC ${LAYER_DEPENDS})
endfunction()
