// Controls that carry their own share of the program-wide cursor: a label that is clicked
// like a link, and a group box. Each switches the cursor of the whole program, as the
// windows' handlers do, either as the mouse enters and leaves it or at every move over it.
#pragma once

#include <QGroupBox>
#include <QLabel>

namespace pulsimo {

struct HoverCursor {
    enum class Trigger { None, EnterLeave, Move };
    int cursor = 0;  // a number of the program's cursor table (ProgramCursor.h)
    Trigger trigger = Trigger::None;

    void Enter() const;  // EnterLeave: the cursor
    void Leave() const;  // EnterLeave: the default cursor
    void Move() const;   // Move: the cursor
};

class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    void SetHoverCursor(HoverCursor hover);

signals:
    // A left-button press on the label and its release over the label. A release after the
    // pointer has left the label does nothing.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    HoverCursor hover_;
    bool pressed_ = false;
};

class CursorGroupBox : public QGroupBox {
public:
    explicit CursorGroupBox(QWidget* parent = nullptr) : QGroupBox(parent) {}
    void SetHoverCursor(HoverCursor hover);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    HoverCursor hover_;
};

}  // namespace pulsimo
