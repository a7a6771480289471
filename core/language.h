// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The two languages of the programs. Every text a person reads comes from the
// translation catalogues (translations/*.ts, built into the programs under
// :/i18n/): the window's texts have Chinese sources, the logger's lines, the
// help, the page and the MQTT names English ones. One process speaks one
// language, chosen once at start.
enum class Language { Chinese, English };

// English when the first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES
// and LANG that is set and not empty names English ("en", "en_US.UTF-8",
// "en@quot"); Chinese otherwise, also for C, POSIX, C.UTF-8 and none set.
Language languageFromEnvironment();

// "zh" or "en" (the --language value, [logger] language); anything else is
// no language.
std::optional<Language> parseLanguage(const QString& text);
// The short name again: "zh" or "en".
QString languageCode(Language language);

// Installs the translators of the catalogues named ("logger", "window") in
// `language` and makes it the process's language. Called once at start, after
// the QCoreApplication is made; a later call replaces the translators.
void useLanguage(Language language, const QStringList& catalogues);
// The language of the last useLanguage(); Chinese before any.
Language currentLanguage();

// `source` of `context` in `language`, whatever the process speaks (the page
// in a browser's language): the logger's and the window's catalogues are
// asked in turn; an entry without a translation is its source.
QString translateInto(Language language, const char* context, const char* source);
