// SPDX-License-Identifier: MIT
#include "core/language.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTranslator>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace {

// A locale name that names English: "en" alone or before a territory,
// codeset or modifier.
bool namesEnglish(const QByteArray& name)
{
    if (!name.startsWith("en"))
        return false;
    if (name.size() == 2)
        return true;
    const char next = name.at(2);
    return next == '_' || next == '.' || next == '@' || next == '-';
}

const char* const kCatalogues[] = {"logger", "window"};

QString cataloguePath(const QString& catalogue, Language language)
{
    return QStringLiteral(":/i18n/%1_%2.qm").arg(catalogue, languageCode(language));
}

struct Installed {
    bool chosen = false;
    Language language = Language::Chinese;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

QRecursiveMutex& installedMutex()
{
    // Recursive: installing a translator sends LanguageChange, whose handlers may
    // translate again.
    static QRecursiveMutex mutex;
    return mutex;
}

Installed& installed()
{
    static Installed state;
    return state;
}

// With the lock held: the translators of `catalogues` in `language`; a
// catalogue the program does not carry is a fault only when it was asked for.
void chooseLocked(Language language, const QStringList& catalogues, bool asked)
{
    Installed& state = installed();
    // Before the QCoreApplication is made, none was installed (installLoaded()
    // installs them when it is), and Qt warns of a removal.
    if (QCoreApplication::instance())
        for (const std::unique_ptr<QTranslator>& translator : state.translators)
            QCoreApplication::removeTranslator(translator.get());
    state.translators.clear();
    state.chosen = true;
    state.language = language;
    for (const QString& catalogue : catalogues) {
        auto translator = std::make_unique<QTranslator>();
        const QString path = cataloguePath(catalogue, language);
        const bool loaded = translator->load(path);
        Q_ASSERT_X(loaded || !asked, "useLanguage", qPrintable(path));
        if (!loaded)
            continue;
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(translator.get());
        state.translators.push_back(std::move(translator));
    }
}

// A process that chose no language speaks the environment's, with every
// catalogue it carries (tests, tools).
void chooseDefaultLocked()
{
    if (!installed().chosen)
        chooseLocked(languageFromEnvironment(), {QStringLiteral("logger"), QStringLiteral("window")}, false);
}

// Translators loaded before the QCoreApplication was made go in when it is.
void installLoaded()
{
    QMutexLocker<QRecursiveMutex> lock(&installedMutex());
    if (!installed().chosen) {
        chooseDefaultLocked(); // installs them itself
        return;
    }
    for (const std::unique_ptr<QTranslator>& translator : installed().translators)
        QCoreApplication::installTranslator(translator.get());
}
Q_COREAPP_STARTUP_FUNCTION(installLoaded)

// The translators translateInto() asks, per language, loaded on first use and
// kept for the process.
struct Loaded {
    bool done = false;
    std::vector<std::unique_ptr<QTranslator>> translators;
};

Loaded& loadedFor(Language language)
{
    static Loaded chinese;
    static Loaded english;
    Loaded& loaded = language == Language::English ? english : chinese;
    if (!loaded.done) {
        loaded.done = true;
        for (const char* catalogue : kCatalogues) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(cataloguePath(QString::fromLatin1(catalogue), language)))
                loaded.translators.push_back(std::move(translator));
        }
    }
    return loaded;
}

} // namespace

Language languageFromEnvironment()
{
    // LANGUAGE is a list ("en_GB:en"); its first entry says.
    const QByteArray list = qgetenv("LANGUAGE");
    if (!list.isEmpty())
        return namesEnglish(list.split(':').constFirst()) ? Language::English : Language::Chinese;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QByteArray value = qgetenv(variable);
        if (!value.isEmpty())
            return namesEnglish(value) ? Language::English : Language::Chinese;
    }
    return Language::Chinese;
}

std::optional<Language> parseLanguage(const QString& text)
{
    if (text == QLatin1String("zh"))
        return Language::Chinese;
    if (text == QLatin1String("en"))
        return Language::English;
    return std::nullopt;
}

QString languageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

void useLanguage(Language language, const QStringList& catalogues)
{
    QMutexLocker<QRecursiveMutex> lock(&installedMutex());
    chooseLocked(language, catalogues, true);
}

Language currentLanguage()
{
    QMutexLocker<QRecursiveMutex> lock(&installedMutex());
    chooseDefaultLocked();
    return installed().language;
}

QString translateInto(Language language, const char* context, const char* source)
{
    QMutexLocker<QRecursiveMutex> lock(&installedMutex());
    for (const std::unique_ptr<QTranslator>& translator : loadedFor(language).translators) {
        const QString text = translator->translate(context, source);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}

QString Catalogue::translate(const char* context, const char* source)
{
    QMutexLocker<QRecursiveMutex> lock(&installedMutex());
    chooseDefaultLocked();
    for (const std::unique_ptr<QTranslator>& translator : installed().translators) {
        const QString text = translator->translate(context, source);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(source);
}
