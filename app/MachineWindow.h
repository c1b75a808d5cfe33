// "Your machine": the picture of this machine, and each core's clock as it runs, coloured by
// core type, with the temperatures and the packages' power where they can be read. It samples
// the machine once a second while it is open.
#pragma once

#include <QColor>
#include <QLabel>
#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/AppServices.h"
#include "app/LiveSample.h"
#include "common/MachinePicture.h"

namespace pulsimo {

// The machine's picture, scaled to the widget with its proportions kept.
class MachinePictureView : public QWidget {
public:
    explicit MachinePictureView(const QByteArray& svg, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool IsValid() const { return renderer_.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer renderer_;
};

// One bar a core: the highest clock of its threads in the last sample.
struct CoreBar {
    kv::CoreType coreType = kv::CoreType::None;
    std::vector<uint32_t> cpus;
    std::optional<double> mhz;
};

class ClockChart : public QWidget {
public:
    explicit ClockChart(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetBars(std::vector<CoreBar> bars);
    const std::vector<CoreBar>& Bars() const { return bars_; }
    int ScaleMHz() const { return scaleMHz_; }
    QSize sizeHint() const override { return {640, 180}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<CoreBar> bars_;
    int scaleMHz_ = 1000;  // the top of the scale: the highest clock seen, rounded up
};

class MachineWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 1000;

    explicit MachineWindow(const AppServices& services, QWidget* parent = nullptr);

    const ClockChart& Chart() const { return *chart_; }
    const MachinePictureView& Picture() const { return *picture_; }
    const QTimer& Timer() const { return *timer_; }

public slots:
    // Takes a sample and shows it.
    void Sample();

private:
    common::PictureWords Words() const;
    QString TypeName(kv::CoreType coreType) const;

    common::MachinePictureInput machine_;
    QString decimalSeparator_;
    LiveSource live_;
    MachinePictureView* picture_;
    ClockChart* chart_;
    QLabel* lblClocks_;
    QLabel* lblTemperatures_;
    QTimer* timer_;
};

}  // namespace pulsimo
