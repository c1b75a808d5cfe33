/*
 * Works out the messages locale from the environment and loads the matching compiled catalogue
 * into the application. MessagesLocale takes the first non-empty variable and keeps only its
 * language and territory. TranslationFolders gives the places to search. InstallTranslation tries
 * each folder in turn, and within a folder each of the locale's UI languages, and installs the
 * first catalogue that loads.
 */
#include "app/Translation.h"

#include <QFileInfo>
#include <QTranslator>

#ifndef PULSIMO_TRANSLATIONS_FROM_BIN
#define PULSIMO_TRANSLATIONS_FROM_BIN "../share/pulsimo/translations"
#endif

namespace pulsimo {

std::optional<QLocale> MessagesLocale(const char* lcAll, const char* lcMessages, const char* lang) {
    const char* name = nullptr;
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value && *value) {
            name = value;
            break;
        }
    }
    if (!name) return std::nullopt;
    // "de_DE.UTF-8@euro": the language and territory only
    QString locale = QString::fromLatin1(name);
    // Cuts the encoding, then the modifier: "de_DE.UTF-8@euro" gives "de_DE". With no dot, indexOf
    // gives -1 and left(-1) keeps the whole string, so "de_DE@euro" also gives "de_DE". "C.UTF-8"
    // becomes "C".
    locale = locale.left(locale.indexOf(QLatin1Char('.'))).section(QLatin1Char('@'), 0, 0);
    if (locale.isEmpty() || locale == QLatin1String("C") || locale == QLatin1String("POSIX")) return std::nullopt;
    return QLocale(locale);
}

QStringList TranslationFolders() {
    const QString bin = QCoreApplication::applicationDirPath();
    return {bin + QStringLiteral("/" PULSIMO_TRANSLATIONS_FROM_BIN), bin + QStringLiteral("/translations")};
}

bool InstallTranslation(QCoreApplication& application, const std::optional<QLocale>& locale,
                        const QStringList& folders) {
    if (!locale) return false;
    // Parented to the application, so once installed the application owns it; it is deleted below
    // when no catalogue loads.
    auto* translator = new QTranslator(&application);
    for (const QString& folder : folders) {
        // pulsimo_de_DE.qm, then pulsimo_de.qm
        for (QString language : locale->uiLanguages()) {
            const QString path = folder + QStringLiteral("/pulsimo_") +
                                 language.replace(QLatin1Char('-'), QLatin1Char('_')) + QStringLiteral(".qm");
            if (QFileInfo::exists(path) && translator->load(path)) {
                application.installTranslator(translator);
                return true;
            }
        }
    }
    delete translator;
    return false;
}

}  // namespace pulsimo
