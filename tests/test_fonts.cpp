// SPDX-License-Identifier: MIT
#include <QtTest>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include "core/clock.h"
#include "fixtures/test_meter.h"
#include "mainwin/ssqx.h"
#include "ui/ui_style.h"

// The windows are laid out with Liberation Sans for "Arial" and WenQuanYi Micro
// Hei for "宋体". This test runs under a fontconfig set-up that sends both names
// elsewhere (as a system without those aliases, or with other fonts preferred,
// does) and checks that the program still gets exactly those two fonts.
namespace {
const char* const kFontconfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <match target="pattern">
    <test name="family"><string>Arial</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family"><string>宋体</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Serif</string></edit>
  </match>
</fontconfig>
)";

QString fcMatch(const QString& family)
{
    QProcess p;
    p.start(QStringLiteral("fc-match"), {QStringLiteral("-f"), QStringLiteral("%{family[0]}"), family});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

class TestFonts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The set-up of this test does send the names elsewhere.
        QCOMPARE(fcMatch(QStringLiteral("Arial")), QStringLiteral("DejaVu Sans"));
        QCOMPARE(fcMatch(QStringLiteral("宋体")), QStringLiteral("DejaVu Serif"));
        installFontSubstitutions();
    }

    void familiesAreMapped_data()
    {
        QTest::addColumn<QString>("requested");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Arial") << u"Arial"_qs << false << false << u"Liberation Sans"_qs;
        QTest::newRow("Arial bold italic (the clock)") << u"Arial"_qs << true << true << u"Liberation Sans"_qs;
        QTest::newRow("宋体") << u"宋体"_qs << false << false << u"WenQuanYi Micro Hei"_qs;
        QTest::newRow("宋体 bold") << u"宋体"_qs << true << false << u"WenQuanYi Micro Hei"_qs;
        QTest::newRow("SimSun") << u"SimSun"_qs << false << false << u"WenQuanYi Micro Hei"_qs;
    }
    void familiesAreMapped()
    {
        QFETCH(QString, requested);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, expected);
        QFont f(requested);
        f.setPointSizeF(10.5);
        f.setBold(bold);
        f.setItalic(italic);
        QCOMPARE(QFontInfo(f).family(), expected);
    }

    // The date at the top right is whole (with DejaVu Sans it lost its last digit).
    void dateLabelIsWhole()
    {
        FakeClock clock(QDateTime(QDate(2026, 12, 23), QTime(23, 58, 58)));
        setAppClock(&clock);
        QTemporaryDir dir;
        TestMeter meter;
        ssqx w(dir.filePath(QStringLiteral("samples.db")), meter.window());
        w.Timer1.stop();
        w.Timer2.stop();
        w.Timer3.stop();
        w.clockTick();
        for (QLabel* label : {w.Label2(9), w.Label2(10)}) {
            QCOMPARE(QFontInfo(label->font()).family(), QStringLiteral("Liberation Sans"));
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            const int room = label->contentsRect().width();
            QVERIFY2(
                needed <= room,
                qPrintable(QStringLiteral("'%1' needs %2 px, has %3 px").arg(label->text()).arg(needed).arg(room)));
        }
        QCOMPARE(w.Label2(9)->text(), QStringLiteral("12-23-2026"));
        setAppClock(nullptr);
    }
};

int main(int argc, char** argv)
{
    // Fontconfig reads its set-up once, when the application starts.
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("fonts.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly) || file.write(kFontconfig) < 0 || !file.flush())
        return 1;
    file.close();
    qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
    QApplication app(argc, argv);
    TestFonts test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_fonts.moc"
