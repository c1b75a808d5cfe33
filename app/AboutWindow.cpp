#include "AboutWindow.h"

#include <QMouseEvent>

#include "ClassicLook.h"
#include "ProgramCursor.h"
#include "ui_AboutWindow.h"

namespace pulsimo {

AboutWindow::AboutWindow(const AppServices& services, QWidget* owner)
    : QDialog(owner), services_(services), ui_(std::make_unique<Ui::AboutWindow>()) {
    ui_->setupUi(this);
    ui_->lblWebSite->setText(QString::fromStdString(ScoreServerHost(services_.baseAddress)));
    PrepareFixedWindow(this);
    CentreOnScreen(this);
    RegisterHandCursor();
    setMouseTracking(true);
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_NoMousePropagation);
    for (QWidget* watched : {static_cast<QWidget*>(ui_->imgPayPal), static_cast<QWidget*>(ui_->Label4),
                             static_cast<QWidget*>(ui_->lblWebSite), static_cast<QWidget*>(ui_->grpHello),
                             static_cast<QWidget*>(ui_->lblFriend)}) {
        watched->setMouseTracking(true);
        watched->installEventFilter(this);
    }
    connect(ui_->btnThanks, &QPushButton::clicked, this, &QDialog::accept);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::lblWebSiteClick() { ShellOpen(HomeAddress(services_.baseAddress), services_.spawn); }

void AboutWindow::lblFriendClick() {
    ShellOpen(MailFriendAddress(services_.baseAddress), services_.spawn);
}

void AboutWindow::PayPalClick() { ShellOpen(DonationAddress(services_.baseAddress), services_.spawn); }

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool entersOrLeaves = watched == ui_->imgPayPal || watched == ui_->Label4 || watched == ui_->lblWebSite;
    switch (event->type()) {
        case QEvent::Enter:
            if (entersOrLeaves) SetProgramCursor(kCursorHand);
            break;
        case QEvent::Leave:
            if (entersOrLeaves) SetProgramCursor(kCursorDefault);
            break;
        case QEvent::MouseMove:
            if (watched == ui_->grpHello || watched == ui_->lblFriend) SetProgramCursor(kCursorHand);
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            if (watched == ui_->lblWebSite) lblWebSiteClick();
            else if (watched == ui_->lblFriend) lblFriendClick();
            else if (watched == ui_->imgPayPal || watched == ui_->Label4) PayPalClick();
            break;
        default:
            break;
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::mouseMoveEvent(QMouseEvent* event) {
    SetProgramCursor(kCursorDefault);
    QDialog::mouseMoveEvent(event);
}

}  // namespace pulsimo
