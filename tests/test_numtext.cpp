// SPDX-License-Identifier: MIT
#include <QtTest>
#include <cmath>
#include <limits>

#include "core/numtext.h"

// Several slots bear the name of the function they test. Inside the class the plain name means the
// slot, hence the leading :: in calls to leadingNumber and valueText.
class TestNumText : public QObject {
    Q_OBJECT
private slots:
    // Reading stops at the first character that cannot continue the number, and text without a
    // number in front gives 0, not an error. Blanks are skipped even between digits, so "1 2" is
    // 12.
    void leadingNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("list entry") << QStringLiteral("2:电流报警 ") << 2.0;
        QTest::newRow("trailing blank") << QStringLiteral("12 ") << 12.0;
        QTest::newRow("letters first") << QStringLiteral("COM3") << 0.0;
        QTest::newRow("blank inside") << QStringLiteral("1 2") << 12.0;
        QTest::newRow("empty") << QString() << 0.0;
        QTest::newRow("negative") << QStringLiteral("-5") << -5.0;
        QTest::newRow("exponent") << QStringLiteral("1.5E2") << 150.0;
        // An E with no digits after it is not an exponent; the 7 before it still counts.
        QTest::newRow("exponent without digits") << QStringLiteral("7E") << 7.0;
        QTest::newRow("leading blanks") << QStringLiteral(" \t250") << 250.0;
        QTest::newRow("second point ends") << QStringLiteral("1.2.3") << 1.2;
        QTest::newRow("sign only") << QStringLiteral("-") << 0.0;
        QTest::newRow("point only") << QStringLiteral(".") << 0.0;
        QTest::newRow("fraction") << QStringLiteral(".5") << 0.5;
        QTest::newRow("full-width digits are not digits") << QStringLiteral("１２") << 0.0;
    }
    void leadingNumber()
    {
        QFETCH(QString, text);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a tiny relative difference, so 1.2 need not match to the last
        // bit.
        QCOMPARE(::leadingNumber(text), expected);
    }

    // Ties go to the even neighbour: 2.5 gives 2 but 3.5 gives 4, where std::round would give 3
    // and 4. 246.6 is no tie and goes to the nearest whole number.
    void rounding_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("expected");
        QTest::newRow("2.5") << 2.5 << 2.0;
        QTest::newRow("3.5") << 3.5 << 4.0;
        QTest::newRow("37.5") << 37.5 << 38.0;
        QTest::newRow("-2.5") << -2.5 << -2.0;
        QTest::newRow("312.5") << 312.5 << 312.0;
        QTest::newRow("937.5") << 937.5 << 938.0;
        QTest::newRow("246.6") << 246.6 << 247.0;
    }
    void rounding()
    {
        QFETCH(double, v);
        QFETCH(double, expected);
        QCOMPARE(roundHalfEven(v), expected);
    }

    // 2147483647 is the largest int32. One more, or NaN, must give no value instead of a wrapped
    // number; 1e400 is beyond even a double, whose limit is about 1.8e308.
    void roundToInt32Range()
    {
        QCOMPARE(roundToInt32(2147483647.0).value(), 2147483647);
        QVERIFY(!roundToInt32(2147483648.0).has_value());
        QVERIFY(!roundToInt32(std::numeric_limits<double>::quiet_NaN()).has_value());
        QVERIFY(!roundToInt32(::leadingNumber(QStringLiteral("1e400"))).has_value());
    }

    // Dates are whole days counted from 1899-12-30, times a fraction of 24 hours: 0.75 is 18:00.
    // The 1e-9 day taken off below is about 86 microseconds, enough for plain truncation to show
    // 00:00:04.
    void dateSerialAndFraction()
    {
        QCOMPARE(dateSerial(QDate(1899, 12, 30)), 0.0);
        QCOMPARE(dateSerial(QDate(2000, 1, 1)), 36526.0);
        QCOMPARE(dateFromSerial(36526.0), QDate(2000, 1, 1));
        QCOMPARE(dayFraction(QTime(12, 0, 0)), 0.5);
        QCOMPARE(timeFromFraction(0.75), QTime(18, 0, 0));
        // a few microseconds short of a whole second still shows that second
        QCOMPARE(timeText(dayFraction(QTime(0, 0, 5)) - 1e-9), QStringLiteral("00:00:05"));
        QCOMPARE(timeText(0.0), QStringLiteral("00:00:00"));
        // Serial 0 is shown as a time of zero, not as the date 1899-12-30.
        QCOMPARE(dateText(0.0), QStringLiteral("00:00:00"));
    }

    void valueText_data()
    {
        QTest::addColumn<float>("v");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0f << QStringLiteral("0");
        QTest::newRow("220.5") << 220.5f << QStringLiteral("220.5");
        QTest::newRow("0.25") << 0.25f << QStringLiteral("0.25");
        QTest::newRow("-3") << -3.0f << QStringLiteral("-3");
        // The nearest single to 220.1 is about 220.100006; seven digits hide that remainder.
        QTest::newRow("220.1 single precision") << 220.1f << QStringLiteral("220.1");
        QTest::newRow("1e7") << 1e7f << QStringLiteral("1e+07");
        QTest::newRow("1e-5") << 1e-5f << QStringLiteral("0.00001");
        QTest::newRow("seven digits") << 1234567.0f << QStringLiteral("1234567");
        // Plain decimals from 0.00001 up to below 10 000 000, seven digits at most.
        QTest::newRow("0.00005") << 0.00005f << QStringLiteral("0.00005");
        QTest::newRow("0.0000123") << 0.0000123f << QStringLiteral("0.0000123");
        QTest::newRow("0.0001") << 0.0001f << QStringLiteral("0.0001");
        QTest::newRow("0.1") << 0.1f << QStringLiteral("0.1");
        // Digits count from the first one that is not zero, so the leading zeros take up none of
        // the seven.
        QTest::newRow("small, cut to seven digits") << 0.000012345678f << QStringLiteral("0.00001234568");
        QTest::newRow("cut to seven digits") << 123.456789f << QStringLiteral("123.4568");
        // The single is about 1.00000012, which seven digits cut to 1.000000, and the trailing
        // zeros go. Plain decimals therefore need not read back as the same value.
        QTest::newRow("eighth digit dropped") << 1.0000001f << QStringLiteral("1");
        QTest::newRow("9999999") << 9999999.0f << QStringLiteral("9999999");
        QTest::newRow("-0.00005") << -0.00005f << QStringLiteral("-0.00005");
        QTest::newRow("-9999999") << -9999999.0f << QStringLiteral("-9999999");
        QTest::newRow("negative zero") << -0.0f << QStringLiteral("0");
        // Outside it: the shortest exponent form that reads back as the same single.
        QTest::newRow("0.0000099999") << 0.0000099999f << QStringLiteral("9.9999e-06");
        QTest::newRow("10000000") << 10000000.0f << QStringLiteral("1e+07");
        // Exponent forms are not held to seven digits: this one needs all eight to read back
        // unchanged.
        QTest::newRow("12345678") << 12345678.0f << QStringLiteral("1.2345678e+07");
        QTest::newRow("denormal 1e-40") << 1e-40f << QStringLiteral("1e-40");
        // The stored value is nearer 1.4e-45, but one digit is enough to find it again, as no
        // other single is closer to 1e-45.
        QTest::newRow("smallest denormal") << 1e-45f << QStringLiteral("1e-45");
        QTest::newRow("3.4e38") << 3.4e38f << QStringLiteral("3.4e+38");
        QTest::newRow("largest single") << 3.4028235e38f << QStringLiteral("3.4028235e+38");
        QTest::newRow("-1e-40") << -1e-40f << QStringLiteral("-1e-40");
        QTest::newRow("-1e7") << -1e7f << QStringLiteral("-1e+07");
        // NaN and the infinities have texts without a small "e", so the read-back check in
        // valueText() passes them by.
        QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << QStringLiteral("NaN");
        QTest::newRow("+inf") << std::numeric_limits<float>::infinity() << QStringLiteral("+∞");
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << QStringLiteral("-∞");
    }
    void valueText()
    {
        QFETCH(float, v);
        QFETCH(QString, expected);
        QCOMPARE(::valueText(v), expected);
        // An exponent form reads back as the very same single-precision value.
        if (expected.contains(u'e'))
            QCOMPARE(float(::leadingNumber(expected)), v);
    }
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestNumText)
#include "test_numtext.moc"
