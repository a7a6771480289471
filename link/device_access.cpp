// SPDX-License-Identifier: MIT
#include "link/device_access.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// Collects the facts that decide access to a device file, without opening it. deviceAccessOf()
// starts with a stat, whose group id is then looked up by name and compared with the groups of the
// process and of its user. For a character device it hands the text of /proc/devices to
// characterDriverIn(), which finds the driver by major number. A lookup that fails leaves its
// field at the value set before it.
QString characterDriverIn(const QByteArray& procDevices, unsigned major)
{
    bool characters = false;
    for (const QByteArray& raw : procDevices.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.endsWith(':')) {
            // Block devices have a section of their own with their own major numbers, so a number
            // counts only under the right heading.
            characters = line == "Character devices:";
            continue;
        }
        if (!characters)
            continue;
        // Trimming has removed the padding before short numbers: "188 ttyUSB" splits at 3 into 188
        // and "ttyUSB".
        const int space = line.indexOf(' ');
        if (space <= 0)
            continue;
        bool ok = false;
        const unsigned number = line.left(space).toUInt(&ok);
        if (ok && number == major)
            return QString::fromLocal8Bit(line.mid(space + 1).trimmed());
    }
    return QString();
}

DeviceAccess deviceAccessOf(const QString& path)
{
    DeviceAccess a;
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return a;
    a.exists = true;
    a.characterDevice = S_ISCHR(info.st_mode);
    a.realPath = QFileInfo(path).canonicalFilePath();
    a.gid = info.st_gid;
    a.mode = int(info.st_mode & 07777);

    a.group = QString::number(info.st_gid);
    // The buffer grows from 4096 bytes fourfold up to 1 MiB, five tries at most, as long as the
    // entry does not fit. If none succeeds, the group stays the number set above.
    for (std::vector<char> buffer(4096); buffer.size() <= 1024 * 1024; buffer.resize(buffer.size() * 4)) {
        group entry{};
        group* found = nullptr;
        const int rc = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE)
            continue;
        if (rc == 0 && found)
            a.group = QString::fromLocal8Bit(found->gr_name);
        break;
    }

    // This process's groups.
    a.groupInSession = ::getegid() == info.st_gid;
    // A size of 0 only asks for the count. Should the second call fail, n is -1 and the loop does
    // not run.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(size_t(count) + 1);
        const int n = ::getgroups(int(groups.size()), groups.data());
        for (int i = 0; i < n; ++i)
            a.groupInSession = a.groupInSession || groups[size_t(i)] == info.st_gid;
    }
    // The user's groups as the system records them (a new member has them
    // only after logging in again).
    passwd user{};
    passwd* me = nullptr;
    std::vector<char> userBuffer(16384);
    if (::getpwuid_r(::geteuid(), &user, userBuffer.data(), userBuffer.size(), &me) == 0 && me) {
        a.user = QString::fromLocal8Bit(me->pw_name);
        int n = 64;
        std::vector<gid_t> groups(static_cast<size_t>(n));
        // When 64 entries are too few, the call fails and sets n to the number needed, so the
        // second try has room.
        if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0) {
            groups.resize(size_t(n));
            if (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0)
                n = 0;
        }
        for (int i = 0; i < n && size_t(i) < groups.size(); ++i)
            a.groupOfUser = a.groupOfUser || groups[size_t(i)] == info.st_gid;
    }

    if (a.characterDevice) {
        QFile devices(QStringLiteral("/proc/devices"));
        // /proc files report a size of 0: read until the end.
        if (devices.open(QIODevice::ReadOnly))
            a.driver = characterDriverIn(devices.readAll(), ::major(info.st_rdev));
    }
    return a;
}
