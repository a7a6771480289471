// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <vector>

#include "headless/headless_options.h"

// Where a named meter logs when nothing names its database: LINE/NAME.db in
// the data folder (/var/lib/vx7310/line1/incomer.db under the service), so
// that two lines with meters of one name never share a file.
QString lineMeterDatabase(const QString& dataFolder, const QString& line, const QString& name);

// The default before lines had names: NAME.db in the data folder itself.
QString formerMeterDatabase(const QString& dataFolder, const QString& name);

// The file beside a former default that says which line keeps it
// ("NAME.db.line", holding the line's name), so that a second line with a
// meter of that name never takes the first one's history.
QString formerDatabaseClaimPath(const QString& formerPath);

// A meter that keeps its database at the former default.
struct KeptDatabase {
    QString meter;
    QString path;         // the former default, now used
    QString instead;      // the default it would have had
    bool claimed = false; // the claim was made by this call
};

// For each named meter of `options` whose database is the default
// lineMeterDatabase(): when that file does not exist yet and the former
// default does, and no other line keeps it, the meter goes on logging into
// the former file (its archive and its MQTT cursor beside it go with it),
// and the line claims it. A former file another line keeps, or one that is
// another meter's database, is left alone. Returns the meters so kept.
std::vector<KeptDatabase> keepFormerDatabases(HeadlessOptions* options, const QString& dataFolder, const QString& line);

// Removes the claims `kept` made (a start that is refused leaves no file).
void withdrawClaims(const std::vector<KeptDatabase>& kept);

// The one line that says so, or empty when no meter was kept.
QString keptDatabasesText(const std::vector<KeptDatabase>& kept, const QString& dataFolder, const QString& line);
