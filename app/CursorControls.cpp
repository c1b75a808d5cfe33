/*
 * Gives the clickable label and the group box a HoverCursor each. Every enter, leave or move event
 * first asks it to switch the program-wide cursor, which it does only for its own trigger, then
 * passes the event to the Qt base class.
 */
#include "app/CursorControls.h"

#include <QMouseEvent>

#include "app/ProgramCursor.h"

namespace pulsimo {

void HoverCursor::Enter() const {
    if (trigger == Trigger::EnterLeave) SetProgramCursor(cursor);
}

void HoverCursor::Leave() const {
    if (trigger == Trigger::EnterLeave) SetProgramCursor(kCursorDefault);
}

void HoverCursor::Move() const {
    if (trigger == Trigger::Move) SetProgramCursor(cursor);
}

void ClickableLabel::SetHoverCursor(HoverCursor hover) {
    hover_ = hover;
    // Moves reach a widget without a button held only with mouse tracking on, so tracking is on
    // just for the Move trigger.
    setMouseTracking(hover.trigger == HoverCursor::Trigger::Move);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
    pressed_ = true;
    event->accept();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only after a left press on this label. One outside the label's rectangle
    // clears the press but emits nothing.
    if (event->button() != Qt::LeftButton || !pressed_) return QLabel::mouseReleaseEvent(event);
    pressed_ = false;
    event->accept();
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void ClickableLabel::mouseMoveEvent(QMouseEvent* event) {
    hover_.Move();
    QLabel::mouseMoveEvent(event);
}

void ClickableLabel::enterEvent(QEnterEvent* event) {
    hover_.Enter();
    QLabel::enterEvent(event);
}

void ClickableLabel::leaveEvent(QEvent* event) {
    hover_.Leave();
    QLabel::leaveEvent(event);
}

void CursorGroupBox::SetHoverCursor(HoverCursor hover) {
    hover_ = hover;
    setMouseTracking(hover.trigger == HoverCursor::Trigger::Move);
}

void CursorGroupBox::mouseMoveEvent(QMouseEvent* event) {
    hover_.Move();
    QGroupBox::mouseMoveEvent(event);
}

void CursorGroupBox::enterEvent(QEnterEvent* event) {
    hover_.Enter();
    QGroupBox::enterEvent(event);
}

void CursorGroupBox::leaveEvent(QEvent* event) {
    hover_.Leave();
    QGroupBox::leaveEvent(event);
}

}  // namespace pulsimo
