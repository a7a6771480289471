// SPDX-License-Identifier: MIT
#include "web/page_texts.h"

#include <QList>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <optional>

#include "web/web_texts.h"

namespace {

// Chooses the language of a request's page and fills the HTML template in it. pageLanguage splits
// the Accept-Language header, has rangeOf read each item and compares the best quality of the two
// languages. pageHtml walks kTexts once, and from the same translation fills the key's mark and
// adds an entry to the JSON table, so a key added to kTexts reaches both the markup and the
// script. QT_TRANSLATE_NOOP only marks the sources for extraction; they are translated on each
// call of pageHtml.
struct PageText {
    const char* key;
    const char* source;
};

// clang-format off
const PageText kTexts[] = {
    {"title", QT_TRANSLATE_NOOP("PageText", "VX7310 logger")},
    {"clock", QT_TRANSLATE_NOOP("PageText", "The logger's clock")},
    {"connecting", QT_TRANSLATE_NOOP("PageText", "Connecting to the logger…")},
    {"otherLines", QT_TRANSLATE_NOOP("PageText", "Other lines of this host")},
    {"otherLinesList", QT_TRANSLATE_NOOP("PageText", "Other lines of this host: ")},
    {"footer", QT_TRANSLATE_NOOP("PageText", "Read-only view · refreshed every second · the trend is the last hour ·")},
    {"footerEnergy", QT_TRANSLATE_NOOP("PageText", "Energy used comes from the archive, updated every minute ·")},
    {"panel", QT_TRANSLATE_NOOP("PageText", "True RMS measurement")},
    {"energyUsed", QT_TRANSLATE_NOOP("PageText", "Energy used")},
    {"today", QT_TRANSLATE_NOOP("PageText", "Today")},
    {"month", QT_TRANSLATE_NOOP("PageText", "This month")},
    {"energy1Row", QT_TRANSLATE_NOOP("PageText", "Energy 1 (kWh)")},
    {"energy2Row", QT_TRANSLATE_NOOP("PageText", "Energy 2 (kWh)")},
    {"trendChoices", QT_TRANSLATE_NOOP("PageText", "Quantity of the trend")},
    {"voltage", QT_TRANSLATE_NOOP("PageText", "Voltage")},
    {"current", QT_TRANSLATE_NOOP("PageText", "Current")},
    {"power", QT_TRANSLATE_NOOP("PageText", "Power")},
    {"energy1", QT_TRANSLATE_NOOP("PageText", "Energy 1")},
    {"energy2", QT_TRANSLATE_NOOP("PageText", "Energy 2")},
    {"output1", QT_TRANSLATE_NOOP("PageText", "Output 1")},
    {"output2", QT_TRANSLATE_NOOP("PageText", "Output 2")},
    {"energy_count", QT_TRANSLATE_NOOP("PageText", "Energy count")},
    {"frequency", QT_TRANSLATE_NOOP("PageText", "Frequency")},
    {"alarm1", QT_TRANSLATE_NOOP("PageText", "Alarm 1")},
    {"alarm2", QT_TRANSLATE_NOOP("PageText", "Alarm 2")},
    {"input1", QT_TRANSLATE_NOOP("PageText", "Input 1")},
    {"input2", QT_TRANSLATE_NOOP("PageText", "Input 2")},
    {"answering", QT_TRANSLATE_NOOP("PageText", "Link OK")},
    {"answeringFailed", QT_TRANSLATE_NOOP("PageText", "Link OK (%1 failures in all)")},
    {"notAnswering", QT_TRANSLATE_NOOP("PageText", "Slave %1 not answering, %2 failures")},
    {"lineDown", QT_TRANSLATE_NOOP("PageText", "Line down, waiting for it to come back")},
    {"waiting", QT_TRANSLATE_NOOP("PageText", "Waiting for an answer")},
    {"slave", QT_TRANSLATE_NOOP("PageText", "slave %1")},
    {"model", QT_TRANSLATE_NOOP("PageText", "model %1")},
    {"alarmOn", QT_TRANSLATE_NOOP("PageText", "Alarm")},
    {"alarmOff", QT_TRANSLATE_NOOP("PageText", "No alarm")},
    {"inputClosed", QT_TRANSLATE_NOOP("PageText", "Closed")},
    {"inputOpen", QT_TRANSLATE_NOOP("PageText", "Open")},
    {"newest", QT_TRANSLATE_NOOP("PageText", "Newest sample %1")},
    {"notMeasured", QT_TRANSLATE_NOOP("PageText", " (no reading this second)")},
    {"noSample", QT_TRANSLATE_NOOP("PageText", "No sample yet")},
    {"counts", QT_TRANSLATE_NOOP("PageText", "requests %1 · failures %2 · stored %3")},
    {"unknown", QT_TRANSLATE_NOOP("PageText", "Unknown (the link to the logger is lost)")},
    {"linked", QT_TRANSLATE_NOOP("PageText", "Connected to the logger")},
    {"unlinked", QT_TRANSLATE_NOOP("PageText", "The link to the logger is lost, trying again")},
    {"noData", QT_TRANSLATE_NOOP("PageText", "No data")},
};
// clang-format on

QByteArray htmlEscaped(const QString& text)
{
    // A translation is plain text: <, >, & and the double quote become entities, so it can stand
    // in an element or in a double-quoted attribute without being read as markup.
    return text.toHtmlEscaped().toUtf8();
}

// A language range of Accept-Language ("en-GB;q=0.8"): ours, if it is one,
// and its quality.
struct Range {
    // Empty for a range that is neither Chinese nor English, "*" included; pageLanguage then
    // leaves the item out.
    std::optional<Language> language;
    double quality = 1.0;
};

// The tag stands before the first semicolon, the parameters after it: "en-GB;q=0.8" gives English
// with 0.8, and "zh" alone gives Chinese with the default 1.0.
Range rangeOf(QByteArrayView item)
{
    Range r;
    const QList<QByteArray> parts = item.toByteArray().split(';');
    const QByteArray tag = parts.value(0).trimmed().toLower();
    // The hyphen is part of the prefix so that only whole subtags match: "zh-TW" is Chinese, but
    // "eng" is not English.
    if (tag == "zh" || tag.startsWith("zh-"))
        r.language = Language::Chinese;
    else if (tag == "en" || tag.startsWith("en-"))
        r.language = Language::English;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed().toLower();
        if (p.startsWith("q=")) {
            bool ok = false;
            const double q = p.mid(2).toDouble(&ok);
            // A quality that is no number or lies outside 0 to 1 counts as 0, the same as not
            // asked for: "q=1.5" does not win over a valid range.
            r.quality = ok && q >= 0 && q <= 1 ? q : 0;
        }
    }
    return r;
}

} // namespace

Language pageLanguage(QByteArrayView acceptLanguage, Language logger)
{
    double best[2] = {0, 0}; // Chinese, English: the best quality asked, 0 when not asked
    for (const QByteArray& item : acceptLanguage.toByteArray().split(',')) {
        const Range r = rangeOf(item);
        if (r.language) {
            double& b = best[*r.language == Language::English ? 1 : 0];
            // A language may come several times: "en-US;q=0.9,en;q=0.7" leaves 0.9 for English,
            // whatever the order.
            b = std::max(b, r.quality);
        }
    }
    const Language other = logger == Language::English ? Language::Chinese : Language::English;
    const double own = best[logger == Language::English ? 1 : 0];
    const double asked = best[other == Language::English ? 1 : 0];
    // Strictly greater, so a tie stays with the logger's language. For a Chinese logger
    // "en;q=0.8,zh;q=0.5" compares 0.8 with 0.5 and gives English; "en,zh" compares 1 with 1 and
    // an empty header 0 with 0, and both give Chinese.
    return asked > own ? other : logger;
}

QByteArray pageHtml(const QByteArray& html, Language language)
{
    QByteArray out = html;
    QByteArray table = "{";
    for (const PageText& t : kTexts) {
        const QString text = translateInto(language, "PageText", t.source);
        // The closing braces belong to the search, so the mark of energy1 does not match inside
        // the mark of energy1Row.
        out.replace("{{" + QByteArray(t.key) + "}}", htmlEscaped(text));
        if (table.size() > 1)
            table += ',';
        // The script gets the text as it is, not the HTML-escaped form: jsonString does the
        // escaping a string literal needs, and entities are not decoded inside a script element.
        table += jsonString(QString::fromLatin1(t.key)) + ':' + jsonString(text);
    }
    table += '}';
    // Inside a <script> element: no "</" may end it early.
    table.replace("</", "<\\/");
    out.replace("{{texts}}", table);
    out.replace("{{lang}}", language == Language::English ? "en" : "zh-CN");
    return out;
}
