// The progress area: a paint box that fills the test's bar in pure blue and leaves the
// rest to the black panel behind it.
#pragma once

#include <QWidget>
#include <functional>

#include "app/SpeedTest.h"

class ProgressBox : public QWidget {
    Q_OBJECT
public:
    explicit ProgressBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetBar(std::function<pulsimo::BarRect(int height)> bar) { bar_ = std::move(bar); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<pulsimo::BarRect(int)> bar_;
};
