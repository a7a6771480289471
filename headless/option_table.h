// SPDX-License-Identifier: MIT
#pragma once

#include <QCommandLineOption>
#include <QString>
#include <QStringView>

// The program's command lines: the window's, the headless logger's and the
// scan's.
enum class CommandLine { Window, Headless, Scan };

// An option of `line`, named by any of its names, as the option table
// (headless/option_table.cpp) writes it once: its names, its value's name and its
// help; `arg` fills a "%1" of the help (the window's default database). An
// option the table does not hold for that line is a programming fault: it
// comes back named but without help, and a debug build stops there.
QCommandLineOption commandLineOption(CommandLine line, QStringView name, const QString& arg = {});
