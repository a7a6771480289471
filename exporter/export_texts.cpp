// SPDX-License-Identifier: MIT
#include "exporter/export_texts.h"

#include <atomic>

namespace {

// -1: not said yet (the environment's), else 0 Chinese, 1 English.
std::atomic<int> chosen{-1};

} // namespace

namespace exporter {

void setTextsEnglish(bool english)
{
    chosen = english ? 1 : 0;
}

bool textsEnglish()
{
    // A single load, so that the test and the answer use the same value even when another thread
    // sets it in between.
    const int c = chosen.load();
    return c < 0 ? environmentWantsEnglish() : c == 1;
}

std::string text(const char* source, std::initializer_list<std::string_view> args)
{
    const char* words = catalogueWords(source, textsEnglish());
    std::string out;
    for (const char* p = words; *p; ++p) {
        // Only one digit counts: "%12" is %1 followed by a "2". With one argument, "%2" stays in
        // the text as written.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && size_t(p[1] - '1') < args.size()) {
            out += *(args.begin() + (p[1] - '1'));
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace exporter
