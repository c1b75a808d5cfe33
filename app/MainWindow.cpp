/*
 * Wires up the main window. The form's buttons and labels call slots that forward to the SpeedTest
 * or open addresses, and two timers drive the test's passes and animation. The window also serves
 * as the test's host, giving it timers, the progress bar, smile frames, clocks and result screens.
 * The machine window is created on demand and held through a guarded pointer, and closing goes
 * through the about dialog before the program quits.
 */
#include "app/MainWindow.h"

#include <QApplication>
#include <QIcon>
#include <utility>

#include "app/AboutWindow.h"
#include "app/ClassicLook.h"
#include "app/CursorControls.h"
#include "app/ProgramCursor.h"
#include "app/ResultWindow.h"
#include "ui_MainWindow.h"

namespace pulsimo {

namespace {

// The result window for one modal showing; released once its pending events are handled.
class ShownResult final : public ResultScreen {
public:
    explicit ShownResult(ResultWindow* window) : window_(window) {}
    // Deletion is deferred with deleteLater so the window's queued events are handled first; each
    // result screen owns one window.
    ~ShownResult() override { window_->deleteLater(); }
    void SetSpeed(double mhz) override { window_->SetSpeed(mhz); }
    void SetRealClock(const RealClock& clock) override { window_->SetRealClock(clock); }
    void ShowModal() override { window_->exec(); }

private:
    ResultWindow* window_;
};

}  // namespace

void PrepareApplication() {
    LoadClassicFonts();
    // The name, not the display name: a display name would be appended to every caption.
    QCoreApplication::setApplicationName(QStringLiteral("Brixel Soft Pulsimo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pulsimo"));
    QIcon icon(QStringLiteral(":/icons/pulsimo-48.png"));
    icon.addFile(QStringLiteral(":/icons/pulsimo-256.png"));
    QApplication::setWindowIcon(icon);
}

MainWindow::MainWindow(AppServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), ui_(std::make_unique<Ui::MainWindow>()), test_(*this) {
    ui_->setupUi(this);
    PrepareFixedWindow(this);
    CentreOnScreen(this);
    // Six frames, smile0 to smile5; ShowSmileFrame uses at, so a frame outside 0 to 5 throws
    // std::out_of_range.
    for (int i = 0; i < 6; ++i) imglstSmile_.emplace_back(QStringLiteral(":/pictures/smile%1.png").arg(i));
    // On every paint the progress box asks the test for its bar rectangle, passing its own height.
    ui_->pbDownload->SetBar([this](int height) { return test_.PaintRect(height); });

    tmrPass_ = new QTimer(this);
    tmrAnim_ = new QTimer(this);
    tmrPass_->setObjectName(QStringLiteral("tmrPass"));
    tmrAnim_->setObjectName(QStringLiteral("tmrAnim"));
    tmrPass_->setInterval(services_.passIntervalMs);
    tmrAnim_->setInterval(services_.animIntervalMs);
    connect(tmrPass_, &QTimer::timeout, this, &MainWindow::tmrPassTimer);
    connect(tmrAnim_, &QTimer::timeout, this, &MainWindow::tmrAnimTimer);

    connect(ui_->btnTestSpeed, &QPushButton::clicked, this, &MainWindow::btnTestSpeedClick);
    connect(ui_->btnViewScores, &QPushButton::clicked, this, &MainWindow::btnViewScoresClick);
    connect(ui_->Button2, &QPushButton::clicked, this, &MainWindow::PayPalClick);
    connect(ui_->btnClose, &QPushButton::clicked, this, &MainWindow::btnCloseClick);
    for (ClickableLabel* donate : {ui_->imgPayPal, ui_->Label4}) {
        donate->SetHoverCursor({kCursorHandPoint, HoverCursor::Trigger::EnterLeave});
        connect(donate, &ClickableLabel::clicked, this, &MainWindow::PayPalClick);
    }

    AddMachineLink();

    // FormCreate: the hand cursor is known before the result screen first asks for it.
    RegisterHandCursor();
}

MainWindow::~MainWindow() = default;

// The link to the machine window, in the free column under the logo, where it moves nothing
// of the window's layout; blue and underlined like the window's other link.
void MainWindow::AddMachineLink() {
    auto* link = new ClickableLabel(this);
    link->setObjectName(QStringLiteral("lblYourMachine"));
    link->setGeometry(2, 96, 62, 30);
    link->setText(tr("Your machine"));
    link->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    link->setWordWrap(true);
    QFont font = link->font();
    font.setUnderline(true);
    link->setFont(font);
    QPalette palette = link->palette();
    palette.setColor(QPalette::WindowText, Qt::blue);
    link->setPalette(palette);
    link->SetHoverCursor({kCursorHandPoint, HoverCursor::Trigger::EnterLeave});
    connect(link, &ClickableLabel::clicked, this, &MainWindow::lblYourMachineClick);
}

void MainWindow::lblYourMachineClick() {
    // machine_ is a QPointer: WA_DeleteOnClose deletes the window when it closes and the pointer
    // becomes null, so the next click builds a new window with a new timer.
    if (!machine_) {
        machine_ = new MachineWindow(services_, this);
        machine_->setAttribute(Qt::WA_DeleteOnClose);
    }
    machine_->show();
    machine_->raise();
    machine_->activateWindow();
}

void MainWindow::btnTestSpeedClick() { test_.StartClick(); }
void MainWindow::tmrPassTimer() { test_.PassTimer(); }
void MainWindow::tmrAnimTimer() { test_.AnimTimer(); }

void MainWindow::btnViewScoresClick() { ShellOpen(ScoreListAddress(services_.baseAddress), services_.spawn); }

void MainWindow::PayPalClick() { ShellOpen(DonationAddress(services_.baseAddress), services_.spawn); }

void MainWindow::btnCloseClick() {
    // Hidden first so only the about dialog is on screen; the inner block destroys the dialog
    // before close is tried.
    hide();
    {
        AboutWindow about(services_, this);
        about.exec();
    }
    // The toolkit ends the program when the last visible window closes; this one is hidden
    // by now, so closing it ends the program here.
    if (close() && testAttribute(Qt::WA_QuitOnClose) && QGuiApplication::quitOnLastWindowClosed())
        QCoreApplication::quit();
}

void MainWindow::SetTimerEnabled(Timer timer, bool enabled) {
    // Any value other than Timer::Pass selects the animation timer.
    QTimer* t = timer == Timer::Pass ? tmrPass_ : tmrAnim_;
    // Enabling a running timer leaves it alone, because QTimer::start would restart its interval;
    // disabling stops it in every case.
    if (!enabled)
        t->stop();
    else if (!t->isActive())
        t->start();
}

int MainWindow::ProgressWidth() const { return ui_->pbDownload->width(); }

void MainWindow::RepaintProgress() { ui_->pbDownload->repaint(); }

void MainWindow::ShowSmileFrame(int frame) {
    // The pixmap is copied before it is shown, leaving the stored frame untouched.
    QPixmap bitmap = imglstSmile_.at(static_cast<size_t>(frame)).copy();
    ui_->imgSmileDownload->setPixmap(bitmap);
}

std::unique_ptr<ResultScreen> MainWindow::CreateResultScreen() {
    // The result window is parented to this window and released through ShownResult's destructor.
    return std::make_unique<ShownResult>(new ResultWindow(services_, this));
}

uint32_t MainWindow::TickCount() { return services_.tickCount(); }

uint64_t MainWindow::TimeStampCounter() { return services_.timeStampCounter(); }

// Without a realClock service, a default RealClock is returned.
RealClock MainWindow::MeasureRealClock() { return services_.realClock ? services_.realClock() : RealClock{}; }

}  // namespace pulsimo
