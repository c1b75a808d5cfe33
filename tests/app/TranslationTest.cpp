// The windows' language. The choice of the catalogue from the environment, then the windows as
// this process's environment makes them: ctest runs it under German, English and C locales
// (PULSIMO_EXPECTED_TEXTS says which texts each run must show).
#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/AboutWindow.h"
#include "app/MachineWindow.h"
#include "app/MainWindow.h"
#include "app/RealClock.h"
#include "app/ResultWindow.h"
#include "app/SpeedResult.h"
#include "app/Translation.h"

namespace pulsimo {
namespace {

// One row of the environment table: the values of LC_ALL, LC_MESSAGES and LANG as the C library
// would see them, with nullptr for a variable that is not set.
struct LocaleCase {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    const char* language;  // the chosen locale's name, or nullptr for none
};

// The rows trace the precedence. Empty LC_ALL and LC_MESSAGES count as unset, so LANG "de_AT@euro"
// gives de_AT without its modifier. LC_MESSAGES beats LANG. LC_ALL beats both, so "C" there yields
// no locale even with German below it. "POSIX", "C.UTF-8" and no variable at all also yield none.
TEST(Translation, TheMessagesLocaleComesFromTheEnvironmentAsTheCLibraryReadsIt) {
    const LocaleCase cases[] = {
        {nullptr,       nullptr,       "de_DE.UTF-8", "de_DE"},
        {"",            "",            "de_AT@euro",  "de_AT"},
        {nullptr,       "de_CH.UTF-8", "C",           "de_CH"},
        {"C",           "de_DE.UTF-8", "de_DE.UTF-8", nullptr},
        {"POSIX",       nullptr,       nullptr,       nullptr},
        {nullptr,       nullptr,       "C.UTF-8",     nullptr},
        {nullptr,       nullptr,       nullptr,       nullptr},
        {"en_US.UTF-8", "de_DE.UTF-8", nullptr,       "en_US"},
    };
    for (const LocaleCase& c : cases) {
        // The values are passed raw, nullptr included, just as std::getenv returns them in the
        // window test below.
        const std::optional<QLocale> locale = MessagesLocale(c.lcAll, c.lcMessages, c.lang);
        // Unset values print as "-", so a failing row can be told apart from one that holds an
        // empty string.
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcMessages ? c.lcMessages : "-") + " " +
                     (c.lang ? c.lang : "-"));
        // A missing locale is compared as "none", which turns it into a readable mismatch instead
        // of a dereference of an empty optional.
        if (c.language)
            EXPECT_EQ(locale ? locale->name().toStdString() : "none", c.language);
        else
            EXPECT_FALSE(locale.has_value());
    }
}

// InstallTranslation reports false in three cases: when there is no locale, when no catalogue
// exists for the locale's language (en_GB here), and when the given folders hold no catalogue at
// all.
TEST(Translation, OnlyALanguageWithACatalogueIsInstalled) {
    const QStringList folders{QStringLiteral(PULSIMO_TRANSLATIONS)};
    QCoreApplication& app = *QCoreApplication::instance();
    EXPECT_FALSE(InstallTranslation(app, std::nullopt, folders));
    EXPECT_FALSE(InstallTranslation(app, QLocale(QStringLiteral("en_GB")), folders));
    EXPECT_FALSE(InstallTranslation(app, QLocale(QStringLiteral("de_DE")), {QStringLiteral("/nonexistent")}));
}

// The windows' texts under the environment's locale.
TEST(Translation, TheWindowsSpeakTheLanguageOfTheLocale) {
    // The expected language comes from ctest, which pairs it with the locale variables of the run.
    // A run without it fails here instead of checking nothing.
    const std::string expected = qEnvironmentVariable("PULSIMO_EXPECTED_TEXTS").toStdString();
    ASSERT_TRUE(expected == "de" || expected == "en") << "PULSIMO_EXPECTED_TEXTS is de or en";
    const bool german = expected == "de";
    QApplication& app = *qApp;
    // The folder list starts with one that does not exist, so the German run also proves that the
    // search goes on to the next folder.
    const bool installed =
        InstallTranslation(app, MessagesLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
                           {QStringLiteral("/nonexistent"), QStringLiteral(PULSIMO_TRANSLATIONS)});
    // Only the German run installs a catalogue; the English and C-locale runs both keep the
    // untranslated texts.
    ASSERT_EQ(installed, german);

    AppServices services;
    services.gather = [] { return ProcessorFacts{"0050BA12CD34", "CPU", "Vendor", "Family 6", "3 Ghz"}; };
    MainWindow main(services);
    ResultWindow result(services, &main);
    AboutWindow about(services, &main);
    // Set after the first three windows are built but before the machine window is. The empty
    // picture input leaves no temperature to show, hence "none readable".
    services.describeMachine = [] { return common::MachinePictureInput{}; };
    MachineWindow machine(services);
    // Sampling fills the machine window's labels, lblTemperatures among them.
    machine.Sample();
    result.SetSpeed(2953.1);
    // 3652 MHz by cycle counting against a speed of 2953.1, which the note shows rounded to 2953.
    result.SetRealClock(RealClock{.mhz = 3652, .method = "cycles", .uncertain = false, .why = ""});
    // Reads a button's or label's text by object name. Any other or missing object gives "(no
    // NAME)", so the failure names the widget.
    const auto text = [](QWidget& window, const char* name) {
        const QObject* child = window.findChild<QObject*>(QString::fromLatin1(name));
        if (const auto* button = qobject_cast<const QPushButton*>(child)) return button->text().toStdString();
        if (const auto* label = qobject_cast<const QLabel*>(child)) return label->text().toStdString();
        return std::string("(no ") + name + ")";
    };
    if (german) {
        EXPECT_EQ(text(main, "btnTestSpeed"), "&Tempo testen!");
        EXPECT_EQ(main.windowTitle().toStdString(), "Brixel Soft Pulsimo");
        EXPECT_EQ(text(result, "btnSubmitScore"), "Ergebnis &einreichen");
        EXPECT_EQ(text(result, "lblTip"),
                  "Eine coole Geschwindigkeit.  Aber es kommt wohl darauf an, welches Jahr "
                  "wir haben.  Trotzdem cool, sehr cool.");
        EXPECT_EQ(text(about, "btnThanks"), "Danke!");
        EXPECT_EQ(text(main, "lblYourMachine"), "Ihr Rechner");
        EXPECT_EQ(machine.windowTitle().toStdString(), "Ihr Rechner");
        EXPECT_EQ(text(machine, "lblTemperatures"), "Temperaturen: keine lesbar");
        // a text of a class in a namespace, under the class's full name
        EXPECT_EQ(text(result, "lblRealClock"), "Echter Takt: <b>3652 MHz</b><br>ein Kern ausgelastet, Takte gezählt");
        EXPECT_EQ(text(result, "lblRealSpeedNote"),
                  "Deine Kerne liefen mit 3652 MHz; der Zähler oben tickt fest mit 2953 MHz.");
    } else {
        EXPECT_EQ(text(main, "btnTestSpeed"), "&Test My Speed!");
        EXPECT_EQ(main.windowTitle().toStdString(), "Brixel Soft Pulsimo");
        EXPECT_EQ(text(result, "btnSubmitScore"), "&Submit My CPU Score");
        // In English the tip is the first verdict's text unchanged, taken straight from the table.
        EXPECT_EQ(text(result, "lblTip"), kVerdicts[0].text);
        EXPECT_EQ(text(about, "btnThanks"), "Thank You!");
        EXPECT_EQ(text(main, "lblYourMachine"), "Your machine");
        EXPECT_EQ(machine.windowTitle().toStdString(), "Your machine");
        EXPECT_EQ(text(machine, "lblTemperatures"), "Temperatures: none readable");
        EXPECT_EQ(text(result, "lblRealClock"), "Real speed: <b>3652 MHz</b><br>one core busy, its cycles counted");
        EXPECT_EQ(text(result, "lblRealSpeedNote"),
                  "Your cores ran at 3652 MHz; the counter above ticks at a fixed 2953 MHz.");
    }
    // every verdict has its translation, or none at all
    for (const VerdictRow& row : kVerdicts)
        EXPECT_EQ(QCoreApplication::translate("SpeedResult", row.text) != QString::fromUtf8(row.text), german)
            << row.text;
}

}  // namespace
}  // namespace pulsimo
