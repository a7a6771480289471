// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

// `vx7310 --report hourly|daily|monthly [--database FILE] [--from DATE]
// [--to DATE] [--output FILE|-]`: the energy archive beside the ring as CSV,
// one row per period of local time (logging/energy_archive.h). The ring's
// samples not yet in the archive are folded first; a file named
// NAME.archive.db is read as it is.

// Whether the command line asks for a report (--report before a "--").
bool wantsReport(const QStringList& arguments);
// Runs it: 0 when the rows were written; 1 when a file cannot be used or the
// range holds nothing measured (nothing is written); 2 for a bad command line.
// Every failure is one line on stderr.
int runReport(const QStringList& arguments, const QString& defaultDatabase);
