// SPDX-License-Identifier: MIT
// The headless logger's configuration file as an attacker or a careless
// hand may leave it: messages name the file, the line and the key and never a
// line's text (a symbolic link to a file of hashes, a password on a malformed
// line), values in messages are cut and escaped, and a folder, a FIFO, a
// device or a socket in the file's place is refused at once.
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fixtures/fixtures.h"
#include "fixtures/headless_process.h"
#include "headless/headless_options.h"

namespace {

// No byte below 0x20 and no DEL: nothing that could move a terminal's cursor
// or end the journal's line.
bool printable(const QString& line)
{
    for (const QChar c : line) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace

class TestConfigFile : public QObject {
    Q_OBJECT
private slots:
    void messagesNeverShowALine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // after "PATH"
        QTest::addColumn<QStringList>("hidden");
        const QStringList secret{QStringLiteral("hunter2")};
        QTest::newRow("a line of hashes")
            << QByteArray("root:$y$j9T$Zr8hunter2Q1:20228:0:99999:7:::\n")
            << ":1: not a \"key = value\" line, a [section] or a comment" << QStringList{"hunter2", "root", "20228"};
        QTest::newRow("password with a colon")
            << QByteArray("[mqtt]\npassword: hunter2\n") << ":2: not a \"key = value\" line" << secret;
        QTest::newRow("password twice") << QByteArray("[mqtt]\npassword = a\npassword = hunter2\n")
                                        << ":3: [mqtt] password: given twice" << secret;
        QTest::newRow("password with a control byte")
            << QByteArray("[mqtt]\npassword = hunter2\x01x\n")
            << ":2: [mqtt] password: the value holds a control character" << secret;
        QTest::newRow("misspelt key") << QByteArray("[mqtt]\npasswd = hunter2\n") << ":2: [mqtt] passwd: unknown key"
                                      << secret;
        QTest::newRow("password in the url")
            << QByteArray("[mqtt]\nurl = mqtt://u:hunter2@broker/x\n")
            << ":2: [mqtt] url: 'mqtt://u:***@broker/x': a password does not go in the URL" << secret;
        QTest::newRow("long value") << "[meter]\nbaud = " + QByteArray(200, '9') + "\n"
                                    << ":2: [meter] baud: '" + QString(40, u'9') + "…' is not 4800, 9600 or 19200"
                                    << QStringList{QString(41, u'9')};
        QTest::newRow("terminal escape") << QByteArray("[meter]\nparity = \x1b]0;owned\x07\n")
                                         << ":2: [meter] parity: the value holds a control character"
                                         << QStringList{"owned"};
        QTest::newRow("direction mark") << QString("[meter]\nparity = abc\u202edef\n").toUtf8()
                                        << ":2: [meter] parity: 'abc\\u202edef' is not none, odd or even"
                                        << QStringList{QString(QChar(0x202e))};
        QTest::newRow("long section") << "[" + QByteArray(100, 'x') + "]\n"
                                      << ":1: unknown section [" + QString(40, u'x') + "…]"
                                      << QStringList{QString(41, u'x')};
        QTest::newRow("meter name with a terminal escape")
            << QByteArray("[line]\n[meter \x1b[31mred]\n")
            << ":2: [meter \\x1b[31mred]: not a meter name (1 to 32 of a-z, A-Z, 0-9, - and _)"
            << QStringList{QString(QChar(0x1b))};
        QTest::newRow("long meter name") << "[meter " + QByteArray(100, 'm') + "]\n"
                                         << ":1: [meter " + QString(40, u'm') + "…]: not a meter name"
                                         << QStringList{QString(41, u'm')};
        QTest::newRow("not UTF-8") << QByteArray("[meter]\ndevice = /dev/ttyUSB0\nbaud = 96\xff\xfe\n")
                                   << ":3: not UTF-8 text" << QStringList{"96"};
        QTest::newRow("bad device") << QByteArray("[meter]\ndevice = tcp://[::1\n")
                                    << ":2: [meter] device: 'tcp://[::1' is not tcp://HOST:PORT" << QStringList{};
        QTest::newRow("empty ca") << QByteArray("[mqtt]\nca =\n") << ":2: [mqtt] ca: no file name given"
                                  << QStringList{};
        QTest::newRow("a database that is a folder")
            << QByteArray("[meter]\ndevice = ttyUSB0\n[database]\nfile = .\n")
            << ":4: [database] file: '.' is a folder, not a database file" << QStringList{};
        QTest::newRow("discovery wildcard")
            << QByteArray("[mqtt]\ndiscovery = ha/#\n")
            << ":2: [mqtt] discovery: 'ha/#': '+' and '#' are not allowed in a topic (a topic prefix, or off)"
            << QStringList{};
        QTest::newRow("discovery empty") << QByteArray("[mqtt]\ndiscovery =\n")
                                         << ":2: [mqtt] discovery: '': no prefix given (a topic prefix, or off)"
                                         << QStringList{};
    }
    void messagesNeverShowALine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QFETCH(QStringList, hidden);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line4.conf"));
        QVERIFY(writeFile(path, content));
        HeadlessOptions options;
        const QString message = readHeadlessConfig(path, &options);
        QVERIFY2(message.startsWith(QStringLiteral("vx7310: ") + path + expected), qPrintable(message));
        for (const QString& h : hidden)
            QVERIFY2(!message.contains(h), qPrintable(message));
        QVERIFY2(printable(message), qPrintable(message));
    }

    // A symbolic link is followed, as under /etc; what it leads to is never shown.
    void aLinkIsFollowedAndItsTargetNotShown()
    {
        QTemporaryDir dir;
        const QString real = dir.filePath(QStringLiteral("real.conf"));
        QVERIFY(writeFile(real, "[meter]\ndevice = ttyUSB3\n"));
        const QString good = dir.filePath(QStringLiteral("good.conf"));
        QVERIFY(QFile::link(real, good));
        HeadlessOptions options;
        QCOMPARE(readHeadlessConfig(good, &options), QString());
        QCOMPARE(options.device, QStringLiteral("/dev/ttyUSB3"));

        const QString hashes = dir.filePath(QStringLiteral("shadow"));
        QVERIFY(writeFile(hashes, "root:$y$j9T$secrethash:20228:0:99999:7:::\ndaemon:*:20228::::::\n"));
        const QString bad = dir.filePath(QStringLiteral("shadow.ini"));
        QVERIFY(QFile::link(hashes, bad));
        const QString message = readHeadlessConfig(bad, &options);
        QCOMPARE(message,
                 QStringLiteral("vx7310: %1:1: not a \"key = value\" line, a [section] or a comment").arg(bad));
    }

    // A comment may follow a value after a blank; the password is taken whole.
    void aCommentMayFollowAValue()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line4.conf"));
        QVERIFY(writeFile(path, "[meter]\ndevice = ttyUSB1 ; adapter A\nslave = 3\t# the incomer\n"
                                "[mqtt]\npassword = se;cret #1 ; x\n"));
        HeadlessOptions options;
        QCOMPARE(readHeadlessConfig(path, &options), QString());
        QCOMPARE(options.device, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(options.slave, 3);
        QCOMPARE(options.mqtt.password, QStringLiteral("se;cret #1 ; x"));
        // Without a blank before it, a ";" is part of the value.
        QVERIFY(writeFile(path, "[meter]\nparity = even;odd\n"));
        QCOMPARE(readHeadlessConfig(path, &options),
                 QStringLiteral("vx7310: %1:2: [meter] parity: 'even;odd' is not none, odd or even").arg(path));
    }

    void aByteOrderMarkIsSkipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("line4.conf"));
        QVERIFY(writeFile(path, "\xEF\xBB\xBF[meter]\r\ndevice = ttyUSB1\r\nbaud = 19200\r\n"));
        HeadlessOptions options;
        QCOMPARE(readHeadlessConfig(path, &options), QString());
        QCOMPARE(options.device, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(options.baudCode, 2);
        // Only at the start: further down it is a fault of its line.
        QVERIFY(writeFile(path, "[meter]\n\xEF\xBB\xBF"
                                "device = ttyUSB1\n"));
        QVERIFY2(readHeadlessConfig(path, &options)
                     .endsWith(QStringLiteral(":2: not a \"key = value\" line, a "
                                              "[section] or a comment")),
                 qPrintable(readHeadlessConfig(path, &options)));
    }

    void oddFilesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << "folder"
                                << ": is a folder, not a configuration file";
        QTest::newRow("fifo") << "fifo"
                              << ": is a FIFO, not a configuration file";
        QTest::newRow("device") << "device"
                                << ": is a device, not a configuration file";
        QTest::newRow("socket") << "socket"
                                << ": is a socket, not a configuration file";
        QTest::newRow("link to a fifo") << "link to a fifo"
                                        << ": is a FIFO, not a configuration file";
        QTest::newRow("missing") << "missing"
                                 << ": cannot read the configuration file: No such file or directory";
        QTest::newRow("too large") << "too large"
                                   << ": not a configuration file (larger than 64 KiB)";
    }
    void oddFilesAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("line4.conf"));
        int socketFd = -1;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == QLatin1String("fifo") || kind == QLatin1String("link to a fifo")) {
            const QString fifo = dir.filePath(QStringLiteral("fifo"));
            QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
            if (kind == QLatin1String("fifo"))
                path = fifo;
            else
                QVERIFY(QFile::link(fifo, path));
        } else if (kind == QLatin1String("device")) {
            path = QStringLiteral("/dev/null");
        } else if (kind == QLatin1String("socket")) {
            socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            QVERIFY(size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QCOMPARE(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            QCOMPARE(::listen(socketFd, 1), 0);
        } else if (kind == QLatin1String("too large")) {
            QVERIFY(writeFile(path, "[meter]\n" + QByteArray(70 * 1024, '#')));
        }
        HeadlessOptions options;
        QElapsedTimer clock;
        clock.start();
        const QString message = readHeadlessConfig(path, &options);
        QVERIFY2(clock.elapsed() < 2000, "the reader waited");
        if (socketFd >= 0)
            ::close(socketFd);
        QCOMPARE(message, QStringLiteral("vx7310: ") + path + expected);
    }

    // The program itself: a FIFO in the file's place ends it at once with 2,
    // and SIGTERM ends it at once whatever it does before it logs.
    void theProgramWithAFifo()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("line4.conf"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        HeadlessProcess logger;
        logger.start({QStringLiteral("--config"), fifo, QStringLiteral("--database"), dir.filePath("x.db")});
        QCOMPARE(logger.waitForExit(10000), 2);
        QCOMPARE(logger.lines(),
                 QStringList{QStringLiteral("vx7310: %1: is a FIFO, not a configuration file").arg(fifo)});
        QVERIFY(!QFile::exists(dir.filePath("x.db")));
    }
};

QTEST_GUILESS_MAIN(TestConfigFile)
#include "test_config_file.moc"
