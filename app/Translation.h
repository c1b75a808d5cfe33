// The program's texts in the user's language: a compiled catalogue pulsimo_LANGUAGE.qm, chosen
// by the messages locale. The C and POSIX locales, and every language without a catalogue
// (English among them), keep the texts as they are written in the sources.
#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <optional>

namespace pulsimo {

// The locale the texts follow, from the environment as the C library reads it: LC_ALL, else
// LC_MESSAGES, else LANG, the first that is set and not empty. std::nullopt for C and POSIX
// (also as C.UTF-8) and when none is set.
std::optional<QLocale> MessagesLocale(const char* lcAll, const char* lcMessages, const char* lang);

// The folders searched for the catalogues: the installed one (share/pulsimo/translations
// beside the program's bin/), then translations/ beside the program, as in the build tree.
QStringList TranslationFolders();

// Installs into the application the first catalogue found for the locale in the folders.
// Returns whether one was installed.
bool InstallTranslation(QCoreApplication& application, const std::optional<QLocale>& locale,
                        const QStringList& folders);

}  // namespace pulsimo
