// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

#include "core/language.h"

// The program's command lines: the window's, the headless logger's and the
// scan's.
enum class CommandLine { Window, Headless, Scan };

// An option of `line`, named by any of its names, as the option table
// (headless/option_table.cpp) writes it once: its names, its value's name and its
// help; `arg` fills a "%1" of the help (the window's default database). An
// option the table does not hold for that line is a programming fault: it
// comes back named but without help, and a debug build stops there.
QCommandLineOption commandLineOption(CommandLine line, QStringView name, const QString& arg = {});

// The value of the last --language (or --language=VALUE, -language) before a
// "--", as given, before the command line is parsed: the help and the parse's
// own messages come in that language. Its check is the parser's.
std::optional<QString> commandLineLanguage(const QStringList& arguments);
// That value as a language; none when not given or not zh or en.
std::optional<Language> chosenLanguage(const QStringList& arguments);
