// The program: the main window when there is a display, else the same test in the
// terminal.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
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
    pulsimo::PrepareApplication();

    pulsimo::MainWindow window{pulsimo::AppServices{}};
    window.show();

    // For the start-up benchmark: report when the main window is on the screen, then leave.
    StartupProbe probe(sinceStart);
    if (qEnvironmentVariableIntValue("PULSIMO_STARTUP_PROBE") == 1 && window.windowHandle())
        window.windowHandle()->installEventFilter(&probe);
    return QApplication::exec();
}
