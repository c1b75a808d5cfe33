// The result screen: the speed between two blinking arrow labels, the verdict, the score
// submission and the two alternating banners.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <memory>

#include "app/AppServices.h"
#include "app/SpeedResult.h"

namespace Ui {
class ResultWindow;
}

namespace pulsimo {

class ResultWindow : public QDialog {
    Q_OBJECT
public:
    // Creating the window gathers the submission values.
    ResultWindow(const AppServices& services, QWidget* owner);
    ~ResultWindow() override;

    void SetSpeed(double mhz);
    // Shown in an element of its own at the bottom left, apart from the speed and verdict,
    // with a sentence right of "&Close" that says in plain words which figure is the
    // processor's real speed. Called after SetSpeed.
    void SetRealClock(const RealClock& clock);
    const SpeedResult& Result() const { return result_; }

public slots:
    void btnSubmitScoreClick();
    void imgAd1Click();
    void tmrSpeedTimer();
    void tmrAdTimer();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const AppServices& services_;
    std::unique_ptr<Ui::ResultWindow> ui_;
    SpeedResult result_;
    QTimer* tmrAd_;
    QTimer* tmrSpeed_;
    QLabel* lblRealClock_;
    QLabel* lblRealSpeedNote_;
};

}  // namespace pulsimo
