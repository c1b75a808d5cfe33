// Walks through the windows on a real display and photographs each with ImageMagick's import:
// the main window during a test, the result window, the about window, and the machine window
// of a hybrid processor in English and German.
// Usage: pulsimo_window_tour OUTPUT_DIR   (run by docs/take-screenshots.sh)
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/AboutWindow.h"
#include "app/MachineWindow.h"
#include "app/MainWindow.h"
#include "app/ResultWindow.h"
#include "app/Translation.h"
#include "kvCpu40/cpuid/DumpFile.h"
#include "tests/app/FakeCounters.h"

namespace {

// Waits 300 ms for the window to be painted and placed. It then grabs the whole screen with import
// and crops the grab to the window's geometry; "+repage" drops the crop's offset from the saved
// picture.
void Photograph(QWidget& window, const QString& file) {
    QTest::qWait(300);
    const QRect frame = window.geometry();
    QProcess::execute(
        QStringLiteral("import"),
        {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
         QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y()),
         QStringLiteral("+repage"), file});
}

// The machine window of a Core Ultra 5 125H, with the clocks, temperatures and power such a
// laptop shows under load.
void PhotographMachine(pulsimo::AppServices services, const QString& file) {
    // The processor description is read from a saved CPUID dump, not from this machine, so the
    // picture is the same on every display.
    services.describeMachine = [] {
        return pulsimo::DescribeProcessors(kv::ReadDumpFile(
            std::string(PULSIMO_TEST_DATA) + "/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test"));
    };
    services.watchMachine = [] {
        // Each call of the returned sampler gives the same fixed sample of 18 processors, all at
        // 100 %.
        return [] {
            pulsimo::LiveSample sample;
            for (uint32_t cpu = 0; cpu < 18; ++cpu) {
                const bool performance = cpu < 2 || cpu >= 10;
                // Three groups of clocks. CPUs 16 and 17 give 2480 − 7·cpu (cpu 16: 2368 MHz).
                // CPUs 0, 1 and 10 to 15 give 4390 + (cpu % 4)·23 (cpu 10: 4436). CPUs 2 to 9 give
                // 3590 − 11·cpu (cpu 2: 3568).
                const double mhz = cpu >= 16 ? 2480 - cpu * 7 : performance ? 4390 + (cpu % 4) * 23 : 3590 - cpu * 11;
                sample.processors.push_back({cpu, mhz, 100.0});
            }
            sample.temperatures = {
                {"coretemp", "Package id 0", 71},
                {"coretemp", "Core 0",       69},
                {"coretemp", "Core 8",       64}
            };
            sample.packageWatts = 41.6;
            return sample;
        };
    };
    pulsimo::MachineWindow machine(services);
    // Placed at the screen's corner so that the crop lies fully on the screen.
    machine.move(0, 0);
    machine.show();
    if (!QTest::qWaitForWindowExposed(&machine)) return;
    // Sampled after the window is exposed, so the picture shows figures and not empty labels.
    machine.Sample();
    Photograph(machine, file);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Closing the main window through the about window must not end the application, because the
    // machine windows are shown after it.
    QApplication::setQuitOnLastWindowClosed(false);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    // Simulated counters make the measured speed the same on every run.
    pulsimo::fakes::FakeCounters counters{.tickStepMicroseconds = 15625, .cyclesPerMicrosecond = 3000};
    pulsimo::AppServices services;
    services.gather = [] {
        return pulsimo::ProcessorFacts{"0050BA12CD34", "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", "Intel Corporation",
                                       "x86 Family 6 Model 60 Stepping 3", "3.4 Ghz"};
    };
    services.tickCount = [&] { return counters.Tick(); };
    services.timeStampCounter = [&] { return counters.Cycles(); };
    // The figure measured on the development machine, so that the picture stays the same.
    services.realClock = [] { return pulsimo::RealClock{3652, "chain", false, ""}; };
    // Links open nothing during the tour.
    services.spawn = [](const std::vector<std::string>&) {};
    // Short intervals keep the whole test well within the 20-second wait below.
    services.passIntervalMs = 60;
    services.animIntervalMs = 40;

    pulsimo::MainWindow main(services);
    main.show();
    if (!QTest::qWaitForWindowExposed(&main)) return 1;

    bool photographedMain = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The main window is photographed once, at the sixth pass. The same poll then waits for
        // the result window to become the active modal widget.
        if (!photographedMain && main.Test().PassCount() == 6) {
            photographedMain = true;
            // Hold the test still while the picture is taken.
            auto* pass = main.findChild<QTimer*>(QStringLiteral("tmrPass"));
            auto* anim = main.findChild<QTimer*>(QStringLiteral("tmrAnim"));
            // Both timers stop during the 300 ms wait, so the bar and the animation do not move
            // while the screen is grabbed.
            pass->stop();
            anim->stop();
            Photograph(main, out + "/main-window.png");
            pass->start();
            anim->start();
        }
        if (auto* result = qobject_cast<pulsimo::ResultWindow*>(QApplication::activeModalWidget())) {
            watch.stop();
            // Two blink steps set the speed labels' colour before the picture.
            result->tmrSpeedTimer();
            result->tmrSpeedTimer();
            Photograph(*result, out + "/result-window.png");
            // Accepting ends the result window. The poll has already stopped, which lets the wait
            // below return.
            result->accept();
        }
    });
    watch.start(5);
    main.btnTestSpeedClick();
    if (!QTest::qWaitFor([&] { return !watch.isActive(); }, 20000)) return 1;
    QTest::qWait(200);

    // Queued before the click because closing opens the about window modally; the timer fires
    // inside that window's event loop.
    QTimer::singleShot(100, [&] {
        if (auto* about = qobject_cast<pulsimo::AboutWindow*>(QApplication::activeModalWidget())) {
            Photograph(*about, out + "/about-window.png");
            about->accept();
        }
    });
    main.btnCloseClick();

    PhotographMachine(services, out + "/machine-window.png");
    // The second machine window is built after the German catalogue is installed, so it shows the
    // German texts.
    pulsimo::InstallTranslation(app, QLocale(QStringLiteral("de_DE")), {QStringLiteral(PULSIMO_TRANSLATIONS)});
    PhotographMachine(services, out + "/machine-window-de.png");
    return 0;
}
