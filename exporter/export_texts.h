// SPDX-License-Identifier: MIT
#pragma once

// The export's texts in plain C++ (no Qt): entries of the logger's catalogue
// (context "Export", translations/logger_*.ts), marked in the sources with
// QT_TRANSLATE_NOOP("Export", "...") for lupdate. The build turns the
// catalogue's entries of that context into a table (cmake/catalogue_table.py),
// so that the .ts files stay their one source.

#include <initializer_list>
#include <string>
#include <string_view>

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif

namespace exporter {

// The words of `source` in English or Chinese: the catalogue's, or the
// source itself where it has none. C library only (the launcher uses it).
const char* catalogueWords(const char* source, bool english);

// English when the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES
// and LANG that is set and not empty names English; Chinese otherwise: the
// rule of core/language.h. C library only.
bool environmentWantsEnglish();

// The language of the texts: the environment's until a program says (the
// logger's program, after --language and [logger] language).
void setTextsEnglish(bool english);
bool textsEnglish();

// `source` (an entry of context "Export") in the texts' language, with %1,
// %2, ... filled in from `args`.
std::string text(const char* source, std::initializer_list<std::string_view> args = {});

} // namespace exporter
