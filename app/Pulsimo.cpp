// The program: the main window when there is a display, else the same test in the
// terminal.
#include <unistd.h>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/AppServices.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/Terminal.h"
#include "app/Translation.h"

namespace {

class StartupProbe : public QObject {
public:
    explicit StartupProbe(const QElapsedTimer& sinceStart) : sinceStart_(sinceStart) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (!reported_ && event->type() == QEvent::Expose && window && window->isExposed()) {
            reported_ = true;
            std::fprintf(stderr, "pulsimo: main window shown after %lld ms\n",
                         static_cast<long long>(sinceStart_.elapsed()));
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    const QElapsedTimer& sinceStart_;
    bool reported_ = false;
};

int RunTerminal(const std::string& site) {
    pulsimo::TerminalServices services{pulsimo::SystemTickCount,        pulsimo::SystemTimeStampCounter,
                                       pulsimo::GatherProcessorInfo,    site,
                                       pulsimo::UserDecimalSeparator(), nullptr,
                                       pulsimo::MeasureRealClock};
    services.width = common::StandardOutputWidth();
    return pulsimo::RunInTerminal(std::cout, isatty(STDOUT_FILENO) == 1, services);
}

// The display variables that are set, for the message when none of them can be opened.
std::string DisplaySettings() {
    std::string settings;
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        settings += (settings.empty() ? "" : " ") + std::string(name) + "=" + value;
    }
    return settings;
}

// What the toolkit says while it looks for a display; shown only when one opens.
struct StartMessage {
    QString category;
    QString text;
};
std::vector<StartMessage> gStartMessages;

void KeepStartMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    gStartMessages.push_back({QString::fromLatin1(context.category ? context.category : ""), message});
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::setlocale(LC_ALL, "");

    // Read before any application object: the terminal mode runs without one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    pulsimo::CommandLine line;
    try {
        line = pulsimo::ParseCommandLine(arguments, std::getenv("PULSIMO_SITE"));
    } catch (const pulsimo::CommandLineError& error) {
        std::fprintf(stderr, "pulsimo: %s (see --help)\n", error.what());
        return 2;
    }
    if (line.help) {
        std::fputs(pulsimo::UsageText().c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(pulsimo::VersionText().c_str(), stdout);
        return 0;
    }
    if (line.terminal) return RunTerminal(line.site);

    const char* qtPlatform = std::getenv("QT_QPA_PLATFORM");
    if ((!qtPlatform || !*qtPlatform) && pulsimo::NoDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
        std::fputs(
            "pulsimo: no display (DISPLAY and WAYLAND_DISPLAY are unset); the test runs in the "
            "terminal\n",
            stderr);
        return RunTerminal(line.site);
    }

    const pulsimo::PlatformList platforms =
        pulsimo::PlatformsToTry(qtPlatform, std::getenv("XDG_SESSION_TYPE"), std::getenv("XDG_CURRENT_DESKTOP"));
    const std::string settings = DisplaySettings();
    const QByteArray userPlatform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString(platforms.platforms));
    const QtMessageHandler previousHandler = qInstallMessageHandler(KeepStartMessage);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previousHandler);
    // Programs opened from here see the user's setting, not the list above.
    if (userPlatform.isEmpty())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", userPlatform);
    if (platforms.tellsFailure && QGuiApplication::platformName() == QLatin1String("minimal")) {
        app.reset();
        std::fprintf(stderr, "pulsimo: cannot open a display (%s); the test runs in the terminal\n", settings.c_str());
        return RunTerminal(line.site);
    }
    // A platform tried before the one that opened failed as it may (a Wayland session
    // without Qt's Wayland plug-in); what the platforms said about that is left out.
    const bool firstOpened =
        QGuiApplication::platformName().toStdString() == platforms.platforms.substr(0, platforms.platforms.find(';'));
    for (const StartMessage& message : gStartMessages)
        if (firstOpened || !message.category.startsWith(QLatin1String("qt.qpa.")))
            std::fprintf(stderr, "%s\n", qPrintable(message.text));

    pulsimo::PrepareApplication();
    pulsimo::InstallTranslation(
        *app, pulsimo::MessagesLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")),
        pulsimo::TranslationFolders());
    pulsimo::AppServices services;
    services.baseAddress = line.site;
    pulsimo::MainWindow window{std::move(services)};
    window.show();

    // For the start-up benchmark: report when the main window is on the screen, then leave.
    StartupProbe probe(sinceStart);
    if (qEnvironmentVariableIntValue("PULSIMO_STARTUP_PROBE") == 1 && window.windowHandle())
        window.windowHandle()->installEventFilter(&probe);
    return QApplication::exec();
}
