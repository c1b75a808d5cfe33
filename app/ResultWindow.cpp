/*
 * Runs the result dialog on top of a SpeedResult that holds its state. The constructor builds the
 * form, loads the banners, wires the clicks and starts both timers. SpeedResult is built in the
 * initialiser list, so the submission values are gathered while the window is created. SetSpeed
 * fills the speed and verdict, and SetRealClock then fills and reveals two labels made at run
 * time. Each blink tick recolours three labels and each banner tick swaps which banner shows.
 * Addresses go out through ShellOpen with the services' spawner.
 */
#include "app/ResultWindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>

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
    // On a failed open or decode the pixmap is empty, and the label shows no picture.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const auto image =
        DecodeJpeg(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    if (!image) return {};
    // This QImage wraps the decoded buffer without copying it, and reads it as packed rows of
    // three bytes per pixel.
    QImage picture(image->pixels.data(), image->width, image->height, image->width * 3, QImage::Format_RGB888);
    // The copy detaches the picture from the decoded buffer, which is freed when this function
    // returns.
    return QPixmap::fromImage(picture.copy());
}

QColor ToColour(LabelColour colour, const QWidget* widget) {
    switch (colour) {
        case LabelColour::Red: return QColor(255, 0, 0);
        case LabelColour::Maroon: return QColor(128, 0, 0);
        case LabelColour::WindowText: break;
    }
    // WindowText, and any value not listed above, takes the widget's own palette colour.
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
    // All three hot labels are wired to the same slot, so each of them opens the hit-counter
    // address.
    for (ClickableLabel* hot : {ui_->lblSponsor, ui_->imgAd1, ui_->imgAd2}) {
        hot->SetHoverCursor({kCursorHand, HoverCursor::Trigger::Move});
        connect(hot, &ClickableLabel::clicked, this, &ResultWindow::imgAd1Click);
    }
    connect(ui_->btnSubmitScore, &QPushButton::clicked, this, &ResultWindow::btnSubmitScoreClick);
    connect(ui_->btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The effective clock left of "&Close" and what it means right of it, below the banner,
    // where the layout has room.
    lblRealClock_ = new QLabel(this);
    lblRealClock_->setObjectName(QStringLiteral("lblRealClock"));
    // Fixed pixel positions suit the fixed-size window that PrepareFixedWindow sets up.
    lblRealClock_->setGeometry(13, 345, 188, 36);
    lblRealSpeedNote_ = new QLabel(this);
    lblRealSpeedNote_->setObjectName(QStringLiteral("lblRealSpeedNote"));
    lblRealSpeedNote_->setGeometry(287, 345, 210, 36);
    for (QLabel* label : {lblRealClock_, lblRealSpeedNote_}) {
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        label->setAttribute(Qt::WA_NoMousePropagation);
        // Both labels stay hidden until SetRealClock fills them.
        label->hide();
    }

    tmrAd_ = new QTimer(this);
    tmrSpeed_ = new QTimer(this);
    tmrAd_->setObjectName(QStringLiteral("tmrAd"));
    tmrSpeed_->setObjectName(QStringLiteral("tmrSpeed"));
    connect(tmrAd_, &QTimer::timeout, this, &ResultWindow::tmrAdTimer);
    connect(tmrSpeed_, &QTimer::timeout, this, &ResultWindow::tmrSpeedTimer);
    // The timers start here, before SetSpeed. The first blink tick flips the phase from 1 to 0 and
    // paints the labels maroon.
    tmrAd_->start(services_.adIntervalMs);
    tmrSpeed_->start(services_.blinkIntervalMs);
}

ResultWindow::~ResultWindow() = default;

void ResultWindow::SetSpeed(double mhz) {
    result_.SetSpeed(mhz);
    ui_->lblSpeed->setText(QString::fromStdString(result_.SpeedText()));
    // The context "SpeedResult" matches the one the verdict texts are marked with for the
    // catalogue.
    ui_->lblTip->setText(QCoreApplication::translate("SpeedResult", result_.TipText().c_str()));
}

void ResultWindow::SetRealClock(const RealClock& clock) {
    // Derived from the speed SetSpeed stored, so SetSpeed must come first; otherwise this is 0.
    const qlonglong counterMHz = std::llround(result_.Speed());
    QString tip;
    if (clock.mhz == 0) {
        lblRealClock_->setText(tr("Real speed: not measured"));
        lblRealSpeedNote_->setText(
            tr("The counter above ticks at a fixed %1 MHz; how fast your cores ran could not be measured here.")
                .arg(counterMHz));
        // Escaped because the tool tip is shown as rich text, wrapped in a paragraph below.
        tip = tr("Why not:") + QLatin1Char(' ') + QString::fromStdString(clock.why).toHtmlEscaped();
    } else {
        // The uncertain flag changes the phrase only when the method is neither "cycles" nor
        // "aperf".
        const QString how = clock.method == "cycles"  ? tr("one core busy, its cycles counted")
                            : clock.method == "aperf" ? tr("one core busy, counted by the processor")
                            : clock.uncertain         ? tr("one core busy, timed; uncertain")
                                                      : tr("one core busy, timed");
        lblRealClock_->setText(tr("Real speed: <b>%1 MHz</b><br>%2").arg(clock.mhz).arg(how));
        // Unmeasured cannot arise in this branch because mhz is nonzero; Apart takes the last
        // alternative.
        const RealSpeed compared = CompareRealSpeed(clock, result_.Speed());
        lblRealSpeedNote_->setText(
            compared == RealSpeed::Same ? tr("Your cores ran at %1 MHz, as the figure above says.").arg(clock.mhz)
            : compared == RealSpeed::About
                ? tr("Your cores ran at about %1 MHz; the counter above ticks at a fixed %2 MHz.")
                      .arg(clock.mhz)
                      .arg(counterMHz)
                : tr("Your cores ran at %1 MHz; the counter above ticks at a fixed %2 MHz.")
                      .arg(clock.mhz)
                      .arg(counterMHz));
        tip =
            tr("How fast processor 0 actually ran while it was kept busy alone: the processor's real speed. The "
               "speed above counts the time-stamp counter, which runs at a fixed rate.");
        if (clock.uncertain)
            tip += QLatin1Char(' ') + tr("A chain of multiplications gave a clock more than 2 % off this one.");
    }
    // Rich text, so that the tool tip wraps instead of running across the screen.
    const QString richTip = QStringLiteral("<p>") + tip + QStringLiteral("</p>");
    // Both labels share one tool tip and are shown whether or not the clock was measured.
    for (QLabel* label : {lblRealClock_, lblRealSpeedNote_}) {
        label->setToolTip(richTip);
        label->show();
    }
}

void ResultWindow::btnSubmitScoreClick() {
    // The submission carries the facts gathered at construction and the counter's speed, never the
    // effective clock.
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
    // Children do not pass moves up, so this runs only over the bare window and puts back the
    // default cursor that the hand labels change.
    SetProgramCursor(kCursorDefault);
    QDialog::mouseMoveEvent(event);
}

}  // namespace pulsimo
