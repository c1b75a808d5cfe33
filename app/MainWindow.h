// The main window: the speed test, the links to the score list and the donation page, the way
// to the machine window, and the way out through the about screen.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "app/AppServices.h"
#include "app/MachineWindow.h"
#include "app/SpeedTest.h"

namespace Ui {
class MainWindow;
}

namespace pulsimo {

// The application's title "Brixel Soft Pulsimo", its desktop entry and its icon.
void PrepareApplication();

class MainWindow : public QWidget, private SpeedTestHost {
    Q_OBJECT
public:
    explicit MainWindow(AppServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    const SpeedTest& Test() const { return test_; }
    const AppServices& Services() const { return services_; }

public slots:
    void btnTestSpeedClick();
    void tmrPassTimer();
    void tmrAnimTimer();
    void btnViewScoresClick();
    void PayPalClick();
    void btnCloseClick();
    // Opens the machine window, or brings it to the front.
    void lblYourMachineClick();

    const MachineWindow* Machine() const { return machine_; }

private:
    void AddMachineLink();
    // What the test asks of its window.
    void SetTimerEnabled(Timer timer, bool enabled) override;
    int ProgressWidth() const override;
    void RepaintProgress() override;
    void ShowSmileFrame(int frame) override;
    std::unique_ptr<ResultScreen> CreateResultScreen() override;
    uint32_t TickCount() override;
    uint64_t TimeStampCounter() override;
    RealClock MeasureRealClock() override;

    AppServices services_;
    std::unique_ptr<Ui::MainWindow> ui_;
    SpeedTest test_;
    std::vector<QPixmap> imglstSmile_;
    QTimer* tmrPass_;
    QTimer* tmrAnim_;
    QPointer<MachineWindow> machine_;
};

}  // namespace pulsimo
