// SPDX-License-Identifier: MIT
// Which language a process speaks, and the catalogue it speaks it from: the
// rule on the environment (the Qt programs' and the export's, which has its
// own copy in plain C++), --language, the built-in catalogue in both
// languages, a text in the language other than the process's (the page's),
// and the page's language by Accept-Language.
#include <QtTest>

#include "core/language.h"
#include "core/logger_words.h"
#include "exporter/export_texts.h"
#include "headless/option_table.h"
#include "web/page_texts.h"

// Table-driven checks of how a process settles on Chinese or English and where its words come
// from. A method ending in _data fills a table, and Qt Test runs the method of the same name once
// per row, so a new case is a new row. The checks start with environment variables and program
// arguments, go on to the built-in catalogue, and end with the page's language and its filled
// marks. The environment and the language set by useLanguage() belong to the whole process, so the
// two tests that change them give them back before they end.
class TestLanguage : public QObject {
    Q_OBJECT

    static void setVariable(const char* name, const QString& value)
    {
        // The dash is needed because an empty string is a case of its own: one row sets three
        // variables to nothing on purpose.
        if (value == QLatin1String("-"))
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }

private slots:
    // "-": not set.
    void environment_data()
    {
        // The four variables stand in the order the rule asks them, strongest first; the last
        // column is the expected answer. Values are streamed in this order, so a new column needs
        // a value in every row.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("messages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("english");
        // Chinese is what remains when nothing asks for English.
        QTest::newRow("none set") << "-"
                                  << "-"
                                  << "-"
                                  << "-" << false;
        QTest::newRow("C") << "-"
                           << "C"
                           << "-"
                           << "-" << false;
        QTest::newRow("POSIX") << "-"
                               << "-"
                               << "-"
                               << "POSIX" << false;
        // The first variable that is set decides. LC_ALL names no English, so the answer is
        // Chinese; going on to LANG would wrongly give English.
        QTest::newRow("C.UTF-8") << "-"
                                 << "C.UTF-8"
                                 << "-"
                                 << "en_US.UTF-8" << false;
        QTest::newRow("LANG English") << "-"
                                      << "-"
                                      << "-"
                                      << "en_US.UTF-8" << true;
        QTest::newRow("LANG en") << "-"
                                 << "-"
                                 << "-"
                                 << "en" << true;
        QTest::newRow("LANG Chinese") << "-"
                                      << "-"
                                      << "-"
                                      << "zh_CN.UTF-8" << false;
        QTest::newRow("LC_MESSAGES over LANG") << "-"
                                               << "-"
                                               << "en_GB.UTF-8"
                                               << "zh_CN.UTF-8" << true;
        // Three are set and the strongest is zh_TW, so the two English ones below it are not
        // asked.
        QTest::newRow("LC_ALL over LC_MESSAGES") << "-"
                                                 << "zh_TW.UTF-8"
                                                 << "en_GB.UTF-8"
                                                 << "en_US" << false;
        // LANGUAGE is a list separated by colons. Its first entry, en_GB, wins even over an LC_ALL
        // of C.UTF-8.
        QTest::newRow("LANGUAGE over all") << "en_GB:zh_CN"
                                           << "C.UTF-8"
                                           << "-"
                                           << "-" << true;
        // The en further down the list does not count, nor does the English LANG.
        QTest::newRow("LANGUAGE's first entry") << "zh_CN:en"
                                                << "-"
                                                << "-"
                                                << "en_US.UTF-8" << false;
        // Empty values are stepped over until LANG is reached. If an empty one counted as set,
        // LANGUAGE would decide without naming a language and the row would come out Chinese.
        QTest::newRow("an empty one is not set") << ""
                                                 << ""
                                                 << ""
                                                 << "en_US.UTF-8" << true;
        // A bare test for the prefix "en" would take this one. After en the name must end or go on
        // with a separator, as in en_US or en@quot.
        QTest::newRow("a name that only begins so") << "-"
                                                    << "-"
                                                    << "-"
                                                    << "eng" << false;
        QTest::newRow("modifier") << "-"
                                  << "-"
                                  << "-"
                                  << "en@quot" << true;
    }
    void environment()
    {
        QFETCH(QString, language);
        QFETCH(QString, all);
        QFETCH(QString, messages);
        QFETCH(QString, lang);
        QFETCH(bool, english);
        // Taken before the first change: catalogue() later asks languageFromEnvironment() for the
        // run's own language.
        const QByteArray saved[4] = {qgetenv("LANGUAGE"), qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
        setVariable("LANGUAGE", language);
        setVariable("LC_ALL", all);
        setVariable("LC_MESSAGES", messages);
        setVariable("LANG", lang);
        // Both copies of the rule are asked under the same variables, and the answers are held
        // until these are restored. A failing QCOMPARE returns at once, so comparing here would
        // leave the changed environment to the next row.
        const Language qt = languageFromEnvironment();
        const bool plain = exporter::environmentWantsEnglish();
        int i = 0;
        // The names must stand in the order of saved. A variable that was not set may come back
        // empty, which the rule reads the same way.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            qputenv(name, saved[i++]);
        // Each copy is held against the table and not against the other, so a failure tells which
        // of them went astray.
        QCOMPARE(qt == Language::English, english);
        QCOMPARE(plain, english);
    }

    void commandLine_data()
    {
        // given is the text commandLineLanguage() finds, language what chosenLanguage() makes of
        // it. They differ when a value is there but names no language.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("given"); // "-": none
        QTest::addColumn<int>("language");  // -1 none, 0 Chinese, 1 English
        QTest::newRow("none") << QStringList{"vx7310", "--headless"} << "-" << -1;
        QTest::newRow("en") << QStringList{"vx7310", "--language", "en"} << "en" << 1;
        QTest::newRow("= form") << QStringList{"vx7310", "--language=zh"} << "zh" << 0;
        QTest::newRow("single dash") << QStringList{"vx7310", "-language", "en"} << "en" << 1;
        // The two forms mix: en as a separate argument, then zh after the =, gives zh.
        QTest::newRow("the last") << QStringList{"vx7310", "--language", "en", "--language=zh"} << "zh" << 0;
        // A bare -- ends the options, so the --language behind it is an ordinary argument.
        QTest::newRow("after --") << QStringList{"vx7310", "--", "--language", "en"} << "-" << -1;
        QTest::newRow("not a language") << QStringList{"vx7310", "--language", "fr"} << "fr" << -1;
        // An option without its value counts as given, with an empty text, and not as absent.
        QTest::newRow("no value") << QStringList{"vx7310", "--language"} << "" << -1;
        // Case matters here, unlike in the page's Accept-Language: EN is found as typed but
        // chooses nothing.
        QTest::newRow("case") << QStringList{"vx7310", "--language=EN"} << "EN" << -1;
    }
    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, given);
        QFETCH(int, language);
        const std::optional<QString> found = commandLineLanguage(arguments);
        QCOMPARE(found.has_value(), given != QLatin1String("-"));
        if (found)
            QCOMPARE(*found, given);
        const std::optional<Language> chosen = chosenLanguage(arguments);
        // Folds the optional into the table's number: -1 for no choice, 1 for English, 0 for
        // Chinese.
        QCOMPARE(chosen ? int(*chosen == Language::English) : -1, language);
    }

    // The catalogue built into the program, in the process's language and in
    // the other.
    void catalogue()
    {
        // Sets the language of the whole process. loggerWord() and Catalogue::translate() follow
        // it, while translateInto() is told its language with each call.
        useLanguage(Language::Chinese, {QStringLiteral("logger")});
        QCOMPARE(currentLanguage(), Language::Chinese);
        QCOMPARE(loggerWord(LoggerWord::LineOpened).arg(QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("线路 /dev/ttyUSB0：已打开"));
        QCOMPARE(Catalogue::translate("LinkText", "通讯正常"), QStringLiteral("通讯正常"));
        QCOMPARE(translateInto(Language::English, "LinkText", "通讯正常"), QStringLiteral("Link OK"));

        useLanguage(Language::English, {QStringLiteral("logger")});
        QCOMPARE(currentLanguage(), Language::English);
        QCOMPARE(loggerWord(LoggerWord::LineOpened).arg(QStringLiteral("/dev/ttyUSB0")),
                 QStringLiteral("line /dev/ttyUSB0: opened"));
        QCOMPARE(Catalogue::translate("LinkText", "通讯正常"), QStringLiteral("Link OK"));
        // PageText has English sources and LinkText Chinese ones, so this looks up the other way
        // round, and in a process that speaks English.
        QCOMPARE(translateInto(Language::Chinese, "PageText", "Link OK"), QStringLiteral("通讯正常"));
        // A text that is in no catalogue is its source, in either language.
        QCOMPARE(translateInto(Language::Chinese, "PageText", "no such entry"), QStringLiteral("no such entry"));
        QCOMPARE(Catalogue::translate("NoContext", "无此条目"), QStringLiteral("无此条目"));
        // Without this the process would stay in the English set above.
        useLanguage(languageFromEnvironment(), {QStringLiteral("logger")});
    }

    void pageLanguage_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<int>("logger"); // 0 Chinese, 1 English
        QTest::addColumn<int>("page");
        QTest::newRow("none, Chinese logger") << QByteArray() << 0 << 0;
        QTest::newRow("none, English logger") << QByteArray() << 1 << 1;
        QTest::newRow("English asked") << QByteArray("en-GB,en;q=0.9") << 0 << 1;
        // The weight decides and not the order: zh-Hans at 0.8 beats en at 0.4.
        QTest::newRow("Chinese preferred") << QByteArray("en;q=0.4, zh-Hans;q=0.8") << 1 << 0;
        // Without a q both weigh 1, so the logger's Chinese stays although en comes first.
        QTest::newRow("a tie keeps the logger's") << QByteArray("en, zh") << 0 << 0;
        QTest::newRow("cases and spaces") << QByteArray("  ZH-cn ; q=1 ,EN;Q=0.2") << 1 << 0;
        QTest::newRow("not a language of ours") << QByteArray("fr, de") << 1 << 1;
        // Taken as 2, or cut down to 1, the weight would give Chinese; as 0 it asks for nothing
        // and the logger's English stays.
        QTest::newRow("q over 1 counts as 0") << QByteArray("zh;q=2") << 1 << 1;
    }
    void pageLanguage()
    {
        QFETCH(QByteArray, accept);
        QFETCH(int, logger);
        QFETCH(int, page);
        const Language l = logger ? Language::English : Language::Chinese;
        // The :: reaches the free function under test. Without it the name would be this slot,
        // which takes no arguments.
        QCOMPARE(int(::pageLanguage(accept, l) == Language::English), page);
    }

    // Every mark of the page filled, its table a JSON object page.js can read.
    void pageMarks()
    {
        // Marks in an attribute, in plain text and inside a script, the places a page may need
        // them.
        const QByteArray html = "<html lang=\"{{lang}}\"><title>{{title}}</title><legend>{{panel}}</legend>"
                                "<script id=\"texts\" type=\"application/json\">{{texts}}</script>";
        for (const Language language : {Language::Chinese, Language::English}) {
            const QByteArray page = pageHtml(html, language);
            QVERIFY2(!page.contains("{{"), page.constData());
            const bool english = language == Language::English;
            QVERIFY(page.startsWith(english ? "<html lang=\"en\">" : "<html lang=\"zh-CN\">"));
            QVERIFY(page.contains(english ? "<legend>True RMS measurement</legend>" : "<legend>真有效值测量</legend>"));
            // The 6 is the length of json"> and the table ends at the next </script>. A text
            // holding that tag would cut the table short, and the parse below would fail.
            const qsizetype from = page.indexOf("json\">") + 6;
            const QByteArray table = page.mid(from, page.indexOf("</script>") - from);
            QJsonParseError error{};
            const QJsonObject texts = QJsonDocument::fromJson(table, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            // The %1 has to come through unfilled: pageHtml() puts in the text and not the number.
            QCOMPARE(texts.value(QLatin1String("answeringFailed")).toString(),
                     english ? QStringLiteral("Link OK (%1 failures in all)")
                             : QStringLiteral("通讯正常（累计失败%1次）"));
        }
    }
};

// A core application is enough, so the tests run without a display.
QTEST_GUILESS_MAIN(TestLanguage)
#include "test_language.moc"
