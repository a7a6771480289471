// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "core/language.h"

// The page's texts: a table of the catalogue (context "PageText"), given to
// the page in one language. The HTML's {{key}} marks are replaced by the
// key's text, {{lang}} by the language's tag ("zh-CN", "en"), and
// {{texts}} by the table as JSON for page.js, which says its texts only
// through it ("%1" for what it fills in).

// The language a request's page is in: the logger's, unless the browser's
// Accept-Language prefers the other (by its quality; none named: the
// logger's).
Language pageLanguage(QByteArrayView acceptLanguage, Language logger);

// `html` with its marks replaced for `language`.
QByteArray pageHtml(const QByteArray& html, Language language);
