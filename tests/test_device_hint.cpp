// SPDX-License-Identifier: MIT
// The hint for a serial device this process may not open names the device's
// own group, never tells a member to join a group it is in already, and tells
// a member whose session predates the membership to log in again.
#include <QFile>
#include <QtTest>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "link/link_rules.h"

namespace {

QString hintFor(const QString& device, int error)
{
    LinkStatus s;
    s.condition = LinkCondition::OpenFailed;
    s.port = 1;
    s.device = device;
    s.errorCode = error;
    const QString text = linkStatusText(s);
    return text.mid(text.indexOf(QStringLiteral("未打开：")) + 4);
}

gid_t groupId(const QString& name)
{
    const group* g = ::getgrnam(name.toLatin1().constData());
    return g ? g->gr_gid : gid_t(-1);
}

// A device file named like a board's UART, owned by root and the given group
// with the given mode, in a folder every user may look into.
struct FakeDevice {
    QTemporaryDir dir;
    QString path;

    bool make(gid_t gid, int mode)
    {
        path = dir.filePath(QStringLiteral("ttyAMA0"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
        const QByteArray file = QFile::encodeName(path);
        return ::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0 &&
               ::chown(file.constData(), 0, gid) == 0 && ::chmod(file.constData(), mode_t(mode)) == 0;
    }
};

// The hint as a process of user `uid` would get it whose session holds `gid`
// or not (the process's supplementary groups, as root; put back afterwards).
QString hintAs(uid_t uid, gid_t gid, bool inSession, const QString& device, int error)
{
    std::vector<gid_t> saved(size_t(::getgroups(0, nullptr)) + 1);
    saved.resize(size_t(::getgroups(int(saved.size()), saved.data())));
    std::vector<gid_t> groups;
    for (gid_t g : saved) {
        if (g != gid)
            groups.push_back(g);
    }
    if (inSession)
        groups.push_back(gid);
    if (::setgroups(groups.size(), groups.data()) != 0)
        return QStringLiteral("setgroups failed");
    if (uid != 0 && ::seteuid(uid) != 0)
        return QStringLiteral("seteuid failed");
    const QString text = hintFor(device, error);
    if (uid != 0 && ::seteuid(0) != 0)
        qFatal("cannot become root again");
    if (::setgroups(saved.size(), saved.data()) != 0)
        qFatal("cannot restore the groups");
    return text;
}

} // namespace

class TestDeviceHint : public QObject {
    Q_OBJECT
private slots:
    void theDevicesOwnGroup_data()
    {
        QTest::addColumn<QString>("group"); // the device's group
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("member"); // this process in that group
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("hint");
        QTest::newRow("another group") << "uucp" << 0660 << false << EACCES
                                       << QStringLiteral("权限不足，请将用户加入 uucp 组");
        QTest::newRow("dialout") << "dialout" << 0660 << false << EACCES
                                 << QStringLiteral("权限不足，请将用户加入 dialout 组");
        QTest::newRow("root's only") << "root" << 0600 << false << EACCES
                                     << QStringLiteral("权限不足：设备只属 root，请用 udev 规则把它交给串口所用的组");
        QTest::newRow("member, group may not") << "dialout" << 0600 << true << EACCES
                                               << QStringLiteral("权限不足：dialout 组对设备无读写权限（权限 0600）");
        // EPERM comes after the file's permissions let the open through: the
        // service's device list, whatever the groups.
        QTest::newRow("member, service refuses")
            << "dialout" << 0660 << true << EPERM << QStringLiteral("权限不足：设备不在服务允许之列（DeviceAllow=）");
        QTest::newRow("world may, service refuses")
            << "root" << 0666 << false << EPERM << QStringLiteral("权限不足：设备不在服务允许之列（DeviceAllow=）");
        QTest::newRow("member, something else") << "dialout" << 0660 << true << EACCES << QStringLiteral("权限不足");
    }
    void theDevicesOwnGroup()
    {
        QFETCH(QString, group);
        QFETCH(int, mode);
        QFETCH(bool, member);
        QFETCH(int, error);
        QFETCH(QString, hint);
        const gid_t gid = groupId(group);
        if (gid == gid_t(-1))
            QSKIP("no such group here");
        if (::geteuid() != 0)
            QSKIP("the device's group and this process's groups are set as root");
        FakeDevice device;
        QVERIFY(device.make(gid, mode));
        QCOMPARE(hintAs(0, gid, member, device.path, error), hint);
    }

    // A user the system lists in the group whose process does not hold it yet
    // (joined after logging in): log in again, not join.
    void aMemberWhoHasNotLoggedInAgain()
    {
        if (::geteuid() != 0)
            QSKIP("the process's user and groups are set as root");
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || nobody->pw_uid == 0 || nobody->pw_gid == 0)
            QSKIP("no user nobody here");
        // The user's own group counts as its membership, as for any login.
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        const group* g = ::getgrgid(gid);
        QVERIFY(g);
        const QString name = QString::fromLocal8Bit(g->gr_name);
        FakeDevice device;
        QVERIFY(device.make(gid, 0660));
        QCOMPARE(hintAs(uid, gid, false, device.path, EACCES),
                 QStringLiteral("权限不足：用户已在 %1 组，重新登录后生效").arg(name));
        // The same user holding the group in its session is told no more than that.
        QCOMPARE(hintAs(uid, gid, true, device.path, EACCES), QStringLiteral("权限不足"));
    }

    void aDeviceThatCannotBeLookedAt()
    {
        QCOMPARE(hintFor(QStringLiteral("/nonexistent/ttyUSB0"), EACCES),
                 QStringLiteral("权限不足，请将用户加入 dialout 组"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceHint)
#include "test_device_hint.moc"
