// SPDX-License-Identifier: MIT
#include "headless/line_databases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/language.h"

namespace {

// Decides for each named meter whether it goes on in a database directly under the data folder or
// uses one in the line's own subfolder. keepFormerDatabases compares normalised paths, looks at
// both files and lets a claim file beside the old database settle which line may use it, then
// rewrites the options in place. The list it returns drives withdrawClaims, which takes this
// start's claims back, and keptDatabasesText, which words the notice.
QString keyOf(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The line that keeps the former file: the one named in its claim, else
// this one, which claims it now (O_EXCL: of two lines starting at once, one
// claims it). Empty when the claim cannot be read nor made.
QString keeperOf(const QString& claimPath, const QString& line, bool* claimed)
{
    const QByteArray path = QFile::encodeName(claimPath);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const QByteArray text = line.toUtf8() + '\n';
        // A short write counts as failure: the file is removed below, so that no later start reads
        // a truncated name as the keeper.
        const bool written = ::write(fd, text.constData(), size_t(text.size())) == ssize_t(text.size());
        ::close(fd);
        *claimed = written;
        if (written)
            return line;
        ::unlink(path.constData());
        return QString();
    }
    QFile claim(claimPath);
    if (!claim.open(QIODevice::ReadOnly))
        return QString();
    // Trimming drops the newline written above, so a restarted line finds its own name equal;
    // `claimed` then stays false.
    return QString::fromUtf8(claim.read(256)).trimmed();
}

} // namespace

QString lineMeterDatabase(const QString& dataFolder, const QString& line, const QString& name)
{
    // Folder /data, line "line1" and name "a" give /data/line1/a.db.
    return QDir::cleanPath(QDir(dataFolder).absoluteFilePath(line + QLatin1Char('/') + name + QStringLiteral(".db")));
}

QString formerMeterDatabase(const QString& dataFolder, const QString& name)
{
    return QDir::cleanPath(QDir(dataFolder).absoluteFilePath(name + QStringLiteral(".db")));
}

QString formerDatabaseClaimPath(const QString& formerPath)
{
    return formerPath + QStringLiteral(".line");
}

std::vector<KeptDatabase> keepFormerDatabases(HeadlessOptions* options, const QString& dataFolder, const QString& line)
{
    std::vector<KeptDatabase> kept;
    if (!options->namedMeters() || dataFolder.isEmpty())
        return kept;
    QStringList used;
    for (const MeterOptions& m : options->meters)
        used << keyOf(m.database);
    for (MeterOptions& m : options->meters) {
        const QString fresh = lineMeterDatabase(dataFolder, line, m.name);
        const QString former = formerMeterDatabase(dataFolder, m.name);
        // Only a meter still on its default path is moved, and never onto a file that the options
        // already give to a meter.
        if (keyOf(m.database) != keyOf(fresh) || used.contains(keyOf(former)))
            continue;
        const QFileInfo now(fresh);
        const QFileInfo then(former);
        // exists() is false for a dangling link, hence the separate isSymLink().
        if (now.exists() || now.isSymLink() || !then.isFile())
            continue;
        bool claimed = false;
        // Claimed only after the other checks, so a meter skipped above leaves no claim file.
        if (keeperOf(formerDatabaseClaimPath(former), line, &claimed) != line)
            continue;
        kept.push_back({m.name, former, fresh, claimed});
        m.database = former;
    }
    options->database = options->meters.front().database; // the first meter's, as after parsing
    return kept;
}

void withdrawClaims(const std::vector<KeptDatabase>& kept)
{
    // Claims found from an earlier start stay.
    for (const KeptDatabase& k : kept)
        if (k.claimed)
            QFile::remove(formerDatabaseClaimPath(k.path));
}

QString keptDatabasesText(const std::vector<KeptDatabase>& kept, const QString& dataFolder, const QString& line)
{
    if (kept.empty())
        return QString();
    QStringList parts;
    for (const KeptDatabase& k : kept)
        parts << Catalogue::translate("LineDatabases", "%1 in %2").arg(k.meter, k.path);
    // Both texts go into one arg() call, so a "%2" within a path is not substituted again.
    return Catalogue::translate("LineDatabases",
                                "databases kept where they are (before lines had names): %1; a new meter's is %2")
        .arg(parts.join(QStringLiteral(", ")), lineMeterDatabase(dataFolder, line, QStringLiteral("NAME")));
}
