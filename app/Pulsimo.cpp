// The program: the main window when there is a display, else the same test in the
// terminal.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "AppServices.h"
#include "MainWindow.h"
#include "Terminal.h"

namespace {

bool WantsTerminal(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--terminal") == 0) return true;
    return pulsimo::NoDisplay(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

int RunTerminal(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pulsimo::TerminalServices services{pulsimo::SystemTickCount, pulsimo::SystemTimeStampCounter,
                                       pulsimo::GatherProcessorInfo, pulsimo::ScoreServer(),
                                       pulsimo::UserDecimalSeparator(), nullptr};
    return pulsimo::RunInTerminal(std::cout, isatty(STDOUT_FILENO) == 1, services);
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::setlocale(LC_ALL, "");
    if (WantsTerminal(argc, argv)) return RunTerminal(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pulsimo"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brixel Soft Pulsimo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pulsimo"));
    QIcon icon(QStringLiteral(":/icons/pulsimo-48.png"));
    icon.addFile(QStringLiteral(":/icons/pulsimo-256.png"));
    QApplication::setWindowIcon(icon);

    pulsimo::MainWindow window{pulsimo::AppServices{}};
    window.show();

    // For the start-up benchmark: report when the main window is up, then leave.
    if (qEnvironmentVariableIntValue("PULSIMO_STARTUP_PROBE") == 1) {
        QTimer::singleShot(0, &window, [&] {
            std::fprintf(stderr, "pulsimo: main window shown after %lld ms\n",
                         static_cast<long long>(sinceStart.elapsed()));
            QApplication::quit();
        });
    }
    return QApplication::exec();
}
