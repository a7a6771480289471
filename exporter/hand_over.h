// SPDX-License-Identifier: MIT
#pragma once

// The programs of one installation find each other by their own file's
// folder, never through PATH: in the build tree they lie side by side
// (build/bin), installed /usr/bin/vx7310 finds /usr/libexec/vx7310/.
namespace exporter {

// Runs the program `name` of this installation in this process with the same
// arguments and environment: beside this program's own file, else in
// ../libexec/vx7310/ of its folder. Returns only when neither can be run,
// with errno of the last attempt.
void execProgram(const char* name, char** argv);

} // namespace exporter
