// SPDX-License-Identifier: MIT
#include "exporter/hand_over.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace exporter {

void execProgram(const char* name, char** argv)
{
    // The folder of this program's own file, as the kernel knows it.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return;
    self[n] = '\0';
    char* slash = std::strrchr(self, '/');
    if (!slash)
        return;
    *slash = '\0';
    static const char* const places[] = {"/", "/../libexec/vx7310/"};
    for (const char* place : places) {
        char path[PATH_MAX];
        if (std::snprintf(path, sizeof path, "%s%s%s", self, place, name) >= int(sizeof path)) {
            errno = ENAMETOOLONG;
            continue;
        }
        ::execv(path, argv); // returns only when it failed
    }
}

} // namespace exporter
