// SPDX-License-Identifier: MIT
#include "core/program_module.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds a module file in folders derived from the running executable, checks it, loads it and
// looks up one symbol. programModuleEntry takes its lock, searches its map and calls load only for
// a pair of names it has not met. load tries moduleFolders in order, and the first file that
// exists settles the result: if it is refused or fails to load, later folders are not tried.
// Failures are stored like successes.
QStringList moduleFolders()
{
    char self[4096];
    // readlink adds no terminator, so one byte of the buffer is held back for it.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    self[n] = '\0';
    const QString folder = QFileInfo(QString::fromLocal8Bit(self)).absolutePath();
    return {folder, QDir::cleanPath(folder + QStringLiteral("/../lib/vx7310")),
            QDir::cleanPath(folder + QStringLiteral("/../../lib/vx7310"))};
}

ProgramModule load(const char* fileName, const char* entry)
{
    ProgramModule m;
    const QStringList folders = moduleFolders();
    if (folders.isEmpty()) {
        m.path = QString::fromLatin1(fileName);
        m.problem = QStringLiteral("the program's own file is not known");
        return m;
    }
    for (const QString& folder : folders) {
        const QString path = folder + u'/' + QString::fromLatin1(fileName);
        if (m.path.isEmpty())
            m.path = path;
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        if (::stat(native.constData(), &info) != 0)
            continue;
        m.path = path;
        // Code run inside the program: only a regular file that nobody but
        // its owner (root or the program's own user) may change.
        if (!S_ISREG(info.st_mode)) {
            m.problem = QStringLiteral("%1 is not a regular file").arg(path);
            return m;
        }
        if ((info.st_mode & S_IWOTH) != 0 || (info.st_uid != 0 && info.st_uid != ::geteuid())) {
            m.problem = QStringLiteral("%1 may be changed by other users; not loaded").arg(path);
            return m;
        }
        // RTLD_NOW makes an unresolved function fail here instead of at its first call, and
        // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later. The
        // handle is not closed, because entry points into the module.
        void* handle = ::dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            m.problem = why ? QString::fromLocal8Bit(why) : QStringLiteral("cannot be loaded");
            return m;
        }
        m.entry = ::dlsym(handle, entry);
        if (!m.entry)
            m.problem = QStringLiteral("%1 has no %2").arg(path, QString::fromLatin1(entry));
        return m;
    }
    m.problem = QStringLiteral("%1 is found neither in %2")
                    .arg(QString::fromLatin1(fileName), folders.join(QStringLiteral(" nor in ")));
    return m;
}

} // namespace

ProgramModule programModuleEntry(const char* fileName, const char* entry)
{
    static std::mutex mutex;
    static std::map<std::string, ProgramModule> loaded;
    std::lock_guard lock(mutex);
    // The zero character keeps pairs apart that would otherwise join to the same key, such as "ab"
    // with "c" and "a" with "bc".
    const std::string key = std::string(fileName) + '\0' + entry;
    auto it = loaded.find(key);
    // Loading happens under the lock, so a second thread asking for the same pair waits and then
    // finds the stored result.
    if (it == loaded.end())
        it = loaded.emplace(key, load(fileName, entry)).first;
    return it->second;
}
