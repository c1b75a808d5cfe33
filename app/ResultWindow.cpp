#include "app/ResultWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/ClassicLook.h"
#include "app/CursorControls.h"
#include "app/JpegImage.h"
#include "app/ProgramCursor.h"
#include "ui_ResultWindow.h"

namespace pulsimo {

namespace {

// The banners are decoded by libjpeg, not by the toolkit's picture plug-ins.
QPixmap JpegResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto image =
        DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    if (!image) return {};
    QImage picture(image->pixels.data(), image->width, image->height, image->width * 3, QImage::Format_RGB888);
    return QPixmap::fromImage(picture.copy());
}

QColor ToColour(LabelColour colour, const QWidget* widget) {
    switch (colour) {
        case LabelColour::Red: return QColor(255, 0, 0);
        case LabelColour::Maroon: return QColor(128, 0, 0);
        case LabelColour::WindowText: break;
    }
    return widget->palette().color(QPalette::WindowText);
}

}  // namespace

ResultWindow::ResultWindow(const AppServices& services, QWidget* owner)
    : QDialog(owner),
      services_(services),
      ui_(std::make_unique<Ui::ResultWindow>()),
      result_(services.gather, services.decimalSeparator) {
    ui_->setupUi(this);
    PrepareFixedWindow(this);
    CentreOnScreen(this);
    setMouseTracking(true);
    ui_->imgAd1->setPixmap(JpegResource(QStringLiteral(":/pictures/banner1.jpg")));
    ui_->imgAd2->setPixmap(JpegResource(QStringLiteral(":/pictures/banner2.jpg")));
    // A move over a control is the control's; only a move over the bare window resets the
    // cursor.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_NoMousePropagation);
    for (ClickableLabel* hot : {ui_->lblSponsor, ui_->imgAd1, ui_->imgAd2}) {
        hot->SetHoverCursor({kCursorHand, HoverCursor::Trigger::Move});
        connect(hot, &ClickableLabel::clicked, this, &ResultWindow::imgAd1Click);
    }
    connect(ui_->btnSubmitScore, &QPushButton::clicked, this, &ResultWindow::btnSubmitScoreClick);
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The effective clock: left of "&Close", below the banner, where the layout has room.
    lblRealClock_ = new QLabel(this);
    lblRealClock_->setObjectName(QStringLiteral("lblRealClock"));
    lblRealClock_->setGeometry(13, 347, 188, 30);
    lblRealClock_->setWordWrap(true);
    lblRealClock_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblRealClock_->setAttribute(Qt::WA_NoMousePropagation);
    lblRealClock_->hide();

    tmrAd_ = new QTimer(this);
    tmrSpeed_ = new QTimer(this);
    tmrAd_->setObjectName(QStringLiteral("tmrAd"));
    tmrSpeed_->setObjectName(QStringLiteral("tmrSpeed"));
    connect(tmrAd_, &QTimer::timeout, this, &ResultWindow::tmrAdTimer);
    connect(tmrSpeed_, &QTimer::timeout, this, &ResultWindow::tmrSpeedTimer);
    tmrAd_->start(services_.adIntervalMs);
    tmrSpeed_->start(services_.blinkIntervalMs);
}

ResultWindow::~ResultWindow() = default;

void ResultWindow::SetSpeed(double mhz) {
    result_.SetSpeed(mhz);
    ui_->lblSpeed->setText(QString::fromStdString(result_.SpeedText()));
    ui_->lblTip->setText(QCoreApplication::translate("SpeedResult", result_.TipText().c_str()));
}

void ResultWindow::SetRealClock(const RealClock& clock) {
    if (clock.mhz == 0) {
        lblRealClock_->setText(tr("Effective clock: not measured"));
        lblRealClock_->setToolTip(QString::fromStdString(clock.why));
    } else {
        const QString how = clock.method == "cycles"  ? tr("one core, counted in cycles")
                            : clock.method == "aperf" ? tr("one core, counted by APERF")
                            : clock.uncertain         ? tr("one core, chain (uncertain)")
                                                      : tr("one core, chain of additions");
        lblRealClock_->setText(tr("Effective clock: <b>%1 MHz</b><br>%2").arg(clock.mhz).arg(how));
        QString tip =
            tr("How fast processor 0 actually ran while it was kept busy alone. The speed above "
               "counts the time-stamp counter, which runs at a fixed rate.");
        if (clock.uncertain)
            tip += QLatin1Char(' ') + tr("A chain of multiplications gave a clock more than 2 % off this one.");
        lblRealClock_->setToolTip(tip);
    }
    lblRealClock_->show();
}

void ResultWindow::btnSubmitScoreClick() {
    ShellOpen(ScoreSubmissionAddress(services_.baseAddress, result_.Facts(), result_.Speed()), services_.spawn);
}

void ResultWindow::imgAd1Click() {
    ShellOpen(HitCounterAddress(services_.baseAddress, services_.localAddress()), services_.spawn);
}

void ResultWindow::tmrSpeedTimer() {
    const LabelColour colour = result_.BlinkTick();
    for (QWidget* label : {static_cast<QWidget*>(ui_->lblSpeed), static_cast<QWidget*>(ui_->lblArrowRight),
                           static_cast<QWidget*>(ui_->lblArrowLeft)}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ToColour(colour, label));
        label->setPalette(palette);
    }
}

void ResultWindow::tmrAdTimer() {
    result_.AdTick();
    ui_->imgAd1->setVisible(result_.Ad1Visible());
    ui_->imgAd2->setVisible(result_.Ad2Visible());
}

void ResultWindow::keyPressEvent(QKeyEvent* event) {
    // The screen closes by "&Close" or its close box only, not by Escape.
    if (event->matches(QKeySequence::Cancel))
        event->ignore();
    else
        QDialog::keyPressEvent(event);
}

void ResultWindow::mouseMoveEvent(QMouseEvent* event) {
    SetProgramCursor(kCursorDefault);
    QDialog::mouseMoveEvent(event);
}

}  // namespace pulsimo
