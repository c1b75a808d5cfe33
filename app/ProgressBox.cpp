/*
 * Paints the rectangle the bar callback returns for the box's height and skips empty ones; right
 * and bottom are exclusive.
 */
#include "app/ProgressBox.h"

#include <QPainter>

void ProgressBox::paintEvent(QPaintEvent*) {
    if (!bar_) return;
    const pulsimo::BarRect r = bar_(height());
    if (r.right <= r.left || r.bottom <= r.top) return;
    QPainter painter(this);
    painter.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), QColor(0, 0, 255));
}
