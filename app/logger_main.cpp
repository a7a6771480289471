// SPDX-License-Identifier: MIT
// vx7310-logger: the headless logger as a program of its own. It links no Qt
// Gui or Widgets, so it maps no window-system, OpenGL or font libraries; the
// service runs it, and `vx7310 --headless`, `vx7310 --scan` and `vx7310
// --report` hand over to it.
#include <QCoreApplication>
#include <QStringList>

#include "app/headless.h"
#include "app/options.h"
#include "app/report_command.h"
#include "app/scan.h"

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Names first: the default database folder is derived from them.
    QCoreApplication::setApplicationName(QStringLiteral("vx7310"));
    // The scan of a line: a command line of its own, no database.
    if (wantsScan(arguments)) {
        QCoreApplication app(argc, argv);
        return runScan(arguments);
    }
    // The energy report: a command of its own, read from the archive.
    if (wantsReport(arguments))
        return runReport(arguments, defaultDatabasePath());
    // Its command line is the headless one, with or without --headless.
    if (!wantsHeadless(arguments))
        arguments.insert(1, QStringLiteral("--headless"));
    return runHeadless(argc, argv, arguments);
}
