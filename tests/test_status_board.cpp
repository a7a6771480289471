// SPDX-License-Identifier: MIT
// The status field's model: the parts that have something to say, on one line,
// at the worst level among them.
#include "core/status_board.h"

#include <QSignalSpy>
#include <QtTest>

// Feeds texts and levels for the link, the database and the broker into a StatusBoard and checks
// the single line, the level and the change signal that come out. The parts are set once through
// the sinks, which are callables taking a text and a level, and once through the setters. Each
// test case works on a board of its own, so no text or level carries over.
class TestStatusBoard : public QObject {
    Q_OBJECT
private slots:
    void partsJoinInOrder_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("broker");
        QTest::addColumn<QString>("text");
        QTest::newRow("link only") << "通讯正常"
                                   << ""
                                   << ""
                                   << "通讯正常";
        QTest::newRow("database only") << ""
                                       << "数据库只读"
                                       << ""
                                       << "数据库只读";
        QTest::newRow("broker only") << ""
                                     << ""
                                     << "MQTT已连接"
                                     << "MQTT已连接";
        // The empty database part leaves no trace: one separator stands between the two texts, not
        // two.
        QTest::newRow("link and broker") << "通讯正常"
                                         << ""
                                         << "MQTT已连接"
                                         << "通讯正常；MQTT已连接";
        // The order is link, database, broker.
        QTest::newRow("all three") << "端口已关闭"
                                   << "数据库只读"
                                   << "MQTT无法连接"
                                   << "端口已关闭；数据库只读；MQTT无法连接";
        QTest::newRow("none") << ""
                              << ""
                              << ""
                              << "";
    }
    void partsJoinInOrder()
    {
        QFETCH(QString, link);
        QFETCH(QString, database);
        QFETCH(QString, broker);
        QFETCH(QString, text);
        StatusBoard board;
        // The sinks are fetched and called in one go, as a component reporting its state would
        // call them.
        board.linkSink()(link, StatusLevel::Info);
        board.databaseSink()(database, StatusLevel::Ok);
        board.brokerSink()(broker, StatusLevel::Ok);
        QCOMPARE(board.text(), text);
    }

    void theWorstLevelWinsAndOnlyChangesAreAnnounced()
    {
        StatusBoard board;
        QSignalSpy changed(&board, &StatusBoard::changed);
        board.setLink(QStringLiteral("通讯正常"), StatusLevel::Ok);
        board.setBroker(QStringLiteral("MQTT无法连接"), StatusLevel::Warning);
        QCOMPARE(board.level(), StatusLevel::Warning);
        // The broker's warning is still in place, but the error outranks it.
        board.setDatabase(QStringLiteral("数据库损坏"), StatusLevel::Error);
        QCOMPARE(board.level(), StatusLevel::Error);
        // One signal for each of the three calls so far, as each changed something.
        QCOMPARE(changed.count(), 3);
        board.setBroker(QStringLiteral("MQTT无法连接"), StatusLevel::Warning); // the same again
        // Repeating both text and level leaves the count at 3.
        QCOMPARE(changed.count(), 3);
    }
};

QTEST_GUILESS_MAIN(TestStatusBoard)
#include "test_status_board.moc"
