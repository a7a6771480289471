# SPDX-License-Identifier: MIT
# The two catalogues, by program, built into the programs as :/i18n/NAME_LANG.qm
# (core/language.h loads them):
# - logger: the logger's lines, --help, the page, MQTT and Home Assistant names,
#   the export's and the report's texts, the database and link texts of the
#   lower layers. English sources. Built into vx7310_core, so the logger, the
#   window program and the tests carry it.
# - window: the windows and dialogs. Chinese sources. Built into vx7310_ui.
# Which folders each catalogue extracts from, and lupdate's options, are
# tests/check_translations.py's (the ctest case test_translations checks the
# .ts files are what lupdate makes of today's sources); `cmake --build build
# --target update_translations` brings them up to date.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Qt's own lupdate targets stay under another name: update_translations is the check's.
set(QT_GLOBAL_LUPDATE_TARGET qt_lupdate)

function(vx7310_catalogue target name source_language)
  cmake_parse_arguments(CAT "" "" "FOLDERS" ${ARGN})
  set(sources)
  foreach(folder ${CAT_FOLDERS})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h
                                      ${PROJECT_SOURCE_DIR}/${folder}/*.js)
    list(APPEND sources ${found})
  endforeach()
  qt_add_translations(${target}
    TS_FILES ${PROJECT_SOURCE_DIR}/translations/${name}_en.ts ${PROJECT_SOURCE_DIR}/translations/${name}_zh.ts
    SOURCES ${sources}
    LUPDATE_OPTIONS -locations none -no-obsolete -source-language ${source_language}
    LRELEASE_OPTIONS -nounfinished -removeidentical -silent)
endfunction()

vx7310_catalogue(vx7310_core logger en
  FOLDERS core link logging publish station web web/page headless exporter)
vx7310_catalogue(vx7310_ui window zh_CN
  FOLDERS ui mainwin config trend app poll tools/shots)

add_custom_target(update_translations
  COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tests/check_translations.py --update ${PROJECT_SOURCE_DIR}
  COMMENT "Bringing translations/*.ts up to date with the sources"
  VERBATIM)
