// SPDX-License-Identifier: MIT
// The catalogue's words of the export and the launcher, with the C library
// alone (the launcher links nothing else).
#include <cstdlib>
#include <cstring>

#include "exporter/export_texts.h"

namespace {

struct CatalogueEntry {
    const char* source;
    const char* chinese; // nullptr: not translated, the source says it
    const char* english;
};

// The generated table of the catalogue's "Export" entries.
const CatalogueEntry kCatalogue[] = {
#include "export_catalogue.inc"
};

bool namesEnglish(const char* name)
{
    if (std::strncmp(name, "en", 2) != 0)
        return false;
    const char next = name[2];
    return next == '\0' || next == '_' || next == '.' || next == '@' || next == '-' || next == ':';
}

} // namespace

namespace exporter {

const char* catalogueWords(const char* source, bool english)
{
    for (const CatalogueEntry& e : kCatalogue) {
        if (std::strcmp(e.source, source) == 0) {
            const char* words = english ? e.english : e.chinese;
            return words ? words : source;
        }
    }
    return source;
}

bool environmentWantsEnglish()
{
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return namesEnglish(value);
    }
    return false;
}

} // namespace exporter
