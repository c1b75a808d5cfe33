// The about screen, shown on the way out by "&Close".
#pragma once

#include <QDialog>
#include <memory>

#include "app/AppServices.h"

namespace Ui {
class AboutWindow;
}

namespace pulsimo {

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    AboutWindow(const AppServices& services, QWidget* owner);
    ~AboutWindow() override;

public slots:
    void lblWebSiteClick();
    void lblFriendClick();
    void PayPalClick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const AppServices& services_;
    std::unique_ptr<Ui::AboutWindow> ui_;
};

}  // namespace pulsimo
