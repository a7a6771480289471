// SPDX-License-Identifier: MIT
#include "exporter/target_file.h"

#include "exporter/export_texts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace exporter {

namespace {

// The folder a target lies in, as an absolute path without "." and ".."
// parts (where the window program makes its temporary file).
std::string folderOf(const std::string& target)
{
    std::string path = target;
    if (path.front() != '/') {
        std::vector<char> cwd(4096);
        // Only ERANGE, a buffer too small for the path, is worth another try with twice the room.
        while (!::getcwd(cwd.data(), cwd.size()) && errno == ERANGE)
            cwd.resize(cwd.size() * 2);
        path = std::string(cwd.data()) + '/' + path;
    }
    // "/a/./b/../c.csv" leaves the parts "a" and "c.csv", so the folder is "/a".
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        // Without a further slash find gives npos; the minimum makes that the end of the path, so
        // the last part is taken too, and the next start lies past the end and stops the loop.
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string folder;
    // The last part is the file's own name and stays out; "/x.csv" leaves nothing, which stands
    // for the root.
    for (size_t i = 0; i + 1 < parts.size(); ++i)
        folder += '/' + parts[i];
    return folder.empty() ? "/" : folder;
}

std::string baseName(const std::string& target)
{
    const size_t slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

} // namespace

bool TargetFile::open(std::string* error)
{
    struct stat info {};
    mode_t keepMode = 0;
    // lstat looks at the link itself, where stat would follow it and the check for a symbolic link
    // could never hold.
    if (::lstat(target_.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            *error = exporter::text(
                QT_TRANSLATE_NOOP("Export", "%1 is a symbolic link; the export writes only a regular file"), {target_});
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = exporter::text(QT_TRANSLATE_NOOP("Export", "%1 is not a regular file"), {target_});
            return false;
        }
        // The new file is as private as the one it replaces.
        keepMode = info.st_mode & 0777;
    }
    const std::string folder = folderOf(target_);
    const std::string base = baseName(target_);
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[12];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            *error =
                exporter::text(QT_TRANSLATE_NOOP("Export", "cannot write %1: %2"), {target_, std::strerror(errno)});
            return false;
        }
        // In the target's own folder, because rename cannot cross file systems: "/data/out.csv"
        // gives "/data/.out.csv.", twelve random characters and ".tmp". The root is left empty
        // here so that the name does not begin with two slashes.
        std::string name = (folder == "/" ? std::string() : folder) + "/." + base + '.';
        for (unsigned char r : random)
            name += letters[r % (sizeof letters - 1)];
        name += ".tmp";
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // The name is taken, so another one is drawn; any other error would only repeat itself and
        // ends the attempt below.
        if (fd_ < 0 && errno == EEXIST)
            continue;
        if (fd_ < 0) {
            *error =
                exporter::text(QT_TRANSLATE_NOOP("Export", "cannot write %1: %2"), {target_, std::strerror(errno)});
            return false;
        }
        // open's 0666 is cut by the umask, while fchmod sets the bits exactly: a target of mode
        // 0640 gets a successor of 0640.
        if (keepMode != 0)
            ::fchmod(fd_, keepMode);
        // Noted only once the file has been created here, so cancel never removes a file that
        // something else made under that name.
        temporary_ = name;
        return true;
    }
    *error = exporter::text(QT_TRANSLATE_NOOP("Export", "cannot write %1: %2"),
                            {target_, exporter::text(QT_TRANSLATE_NOOP("Export", "no free temporary name beside it"))});
    return false;
}

bool TargetFile::write(const char* data, size_t size)
{
    // write may take fewer bytes than offered, so the rest is offered again until nothing is left.
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool TargetFile::commit()
{
    // The data is forced to the disk before the rename; otherwise a crash could leave the target's
    // name on a file whose contents never arrived.
    const bool written = ::fsync(fd_) == 0;
    ::close(fd_);
    fd_ = -1;
    // On failure the temporary name is kept, so that cancel, or the destructor, still removes the
    // file.
    if (!written || ::rename(temporary_.c_str(), target_.c_str()) != 0)
        return false;
    temporary_.clear();
    return true;
}

// Also run by the destructor. After a commit or an earlier cancel both members are already reset,
// and it does nothing.
void TargetFile::cancel()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
}

} // namespace exporter
