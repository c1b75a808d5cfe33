/*
 * Shows the about dialog. Setup puts the site's host in a label, makes the window fixed and
 * centred, and wires the clickable labels to the browser or mail opener in services_ and the
 * thanks button to accept. The hover cursor is program-wide: three controls switch to the hand as
 * the mouse enters, two at every move over them, and a move over the bare dialog puts the default
 * cursor back. Escape is swallowed.
 */
#include "app/AboutWindow.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "app/ClassicLook.h"
#include "app/CursorControls.h"
#include "app/ProgramCursor.h"
#include "ui_AboutWindow.h"

namespace pulsimo {

// services_ is held by reference, so the AppServices passed in must outlive the dialog.
AboutWindow::AboutWindow(const AppServices& services, QWidget* owner)
    : QDialog(owner), services_(services), ui_(std::make_unique<Ui::AboutWindow>()) {
    ui_->setupUi(this);
    ui_->lblWebSite->setText(QString::fromStdString(ScoreServerHost(services_.baseAddress)));
    PrepareFixedWindow(this);
    CentreOnScreen(this);
    RegisterHandCursor();
    setMouseTracking(true);
    // A move over a control is the control's; only a move over the bare window resets the
    // cursor.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_NoMousePropagation);
    for (ClickableLabel* label : {ui_->imgPayPal, ui_->Label4, ui_->lblWebSite})
        label->SetHoverCursor({kCursorHand, HoverCursor::Trigger::EnterLeave});
    // These two set the hand at each move, which needs mouse tracking; SetHoverCursor turns it on
    // for the Move trigger.
    ui_->lblFriend->SetHoverCursor({kCursorHand, HoverCursor::Trigger::Move});
    ui_->grpHello->SetHoverCursor({kCursorHand, HoverCursor::Trigger::Move});
    connect(ui_->lblWebSite, &ClickableLabel::clicked, this, &AboutWindow::lblWebSiteClick);
    connect(ui_->lblFriend, &ClickableLabel::clicked, this, &AboutWindow::lblFriendClick);
    connect(ui_->imgPayPal, &ClickableLabel::clicked, this, &AboutWindow::PayPalClick);
    connect(ui_->Label4, &ClickableLabel::clicked, this, &AboutWindow::PayPalClick);
    connect(ui_->btnThanks, &QPushButton::clicked, this, &QDialog::accept);
}

AboutWindow::~AboutWindow() = default;

void AboutWindow::lblWebSiteClick() { ShellOpen(HomeAddress(services_.baseAddress), services_.spawn); }

void AboutWindow::lblFriendClick() { ShellOpen(MailFriendAddress(services_.baseAddress), services_.spawn); }

void AboutWindow::PayPalClick() { ShellOpen(DonationAddress(services_.baseAddress), services_.spawn); }

void AboutWindow::keyPressEvent(QKeyEvent* event) {
    // The screen closes by "Thank You!" or its close box only, not by Escape.
    if (event->matches(QKeySequence::Cancel))
        event->ignore();
    else
        QDialog::keyPressEvent(event);
}

void AboutWindow::mouseMoveEvent(QMouseEvent* event) {
    SetProgramCursor(kCursorDefault);
    QDialog::mouseMoveEvent(event);
}

}  // namespace pulsimo
