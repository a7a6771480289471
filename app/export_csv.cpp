// SPDX-License-Identifier: MIT
#include "app/export_csv.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>
#include <cstdio>

#include "core/numtext.h"
#include "logging/sample_export.h"

QByteArray shortestFloat(float v)
{
    if (std::isnan(v))
        return QByteArrayLiteral("NaN");
    if (std::isinf(v))
        return v > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
    return shortestFloatText(v);
}

QByteArray csvHeader()
{
    return QByteArrayLiteral("\xEF\xBB\xBF") +
           QStringLiteral("时间,编号,电压,电流,功率,累积电能1,累积电能2,变送输出1,变送输出2,电能累积次数\r\n").toUtf8();
}

QByteArray csvLine(double date, double time, int32_t id, const std::array<float, 8>& values)
{
    QByteArray line;
    line.reserve(160);
    const QDate d = dateFromSerial(date);
    const QTime t = timeFromFraction(time);
    if (d.isValid() && t.isValid())
        line += QDateTime(d, t).toString(Qt::ISODate).toLatin1();
    line += ',';
    line += QByteArray::number(id);
    for (float v : values) {
        line += ',';
        // A NaN reading was never a number: its field stays empty.
        if (!std::isnan(v))
            line += shortestFloat(v);
    }
    line += "\r\n";
    return line;
}

std::optional<QDateTime> parseMoment(const QString& text)
{
    const QDateTime dt = QDateTime::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

namespace {
void fail(const QString& message)
{
    std::fprintf(stderr, "vx7310: %s\n", message.toLocal8Bit().constData());
}

double momentSerial(const QDateTime& dt)
{
    return dateSerial(dt.date()) + dayFraction(dt.time());
}
} // namespace

int runExport(const ExportRequest& request)
{
    if (request.from && request.to && *request.from > *request.to) {
        fail(QStringLiteral("--from is later than --to"));
        return 2;
    }
    if (!QFileInfo::exists(request.database)) {
        fail(QStringLiteral("no sample database at %1").arg(request.database));
        return 1;
    }
    const bool toStdout = request.target == QStringLiteral("-");
    QSaveFile file(request.target);
    QFile out;
    QIODevice* device = nullptr;
    if (toStdout) {
        if (!out.open(stdout, QIODevice::WriteOnly)) {
            fail(QStringLiteral("cannot write to standard output"));
            return 1;
        }
        device = &out;
    } else {
        if (!file.open(QIODevice::WriteOnly)) {
            fail(QStringLiteral("cannot write %1: %2").arg(request.target, file.errorString()));
            return 1;
        }
        device = &file;
    }

    bool writeOk = device->write(csvHeader()) >= 0;
    const std::optional<double> from = request.from ? std::optional<double>(momentSerial(*request.from)) : std::nullopt;
    const std::optional<double> to = request.to ? std::optional<double>(momentSerial(*request.to)) : std::nullopt;
    QString readError;
    const bool readOk = readStoredSamples(
        request.database, from, to,
        [&](const StoredSample& s) {
            writeOk = device->write(csvLine(s.date, s.time, s.id, s.values)) >= 0;
            return writeOk;
        },
        &readError);
    if (!readOk) {
        if (!toStdout)
            file.cancelWriting();
        fail(QStringLiteral("cannot read the sample database %1: %2").arg(request.database, readError));
        return 1;
    }
    if (!writeOk || (!toStdout && !file.commit())) {
        if (!toStdout)
            file.cancelWriting();
        fail(QStringLiteral("writing %1 failed").arg(request.target));
        return 1;
    }
    if (toStdout)
        out.flush();
    return 0;
}
