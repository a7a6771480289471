// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The program's own modules (vx7310-mqtt.so, vx7310-http.so): parts that
// bring large libraries with them (TLS, HTTP) and are loaded only by a run
// that uses them. They are looked for by absolute path only, beside the
// running program's own file (the build tree) and in lib/vx7310 of the
// installation it belongs to (/usr/bin/vx7310 and /usr/libexec/vx7310/* both
// find /usr/lib/vx7310), never through the environment or the search path of
// the dynamic loader.
struct ProgramModule {
    void* entry = nullptr; // the symbol asked for; null when the module could not be had
    QString path;          // the file it came from, or the first file tried
    QString problem;       // why there is none, in a few words
};

// The symbol `entry` of module file `fileName`, loaded at most once per process
// (a module stays loaded for the process's life; a failed load is tried once).
ProgramModule programModuleEntry(const char* fileName, const char* entry);
