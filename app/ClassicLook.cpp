#include "app/ClassicLook.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <cmath>

// The pictures and the cursor are compiled into a static library; its resource table has to
// be registered by hand.
static void InitPulsimoResources() { Q_INIT_RESOURCE(pulsimo); }

namespace pulsimo {

namespace {

bool HasFamily(const QString& family) { return QFontDatabase::families().contains(family, Qt::CaseInsensitive); }

}  // namespace

void LoadClassicFonts() {
    static const bool loaded = [] {
        InitPulsimoResources();
        const char* folders[] = {"/usr/share/wine/fonts", "/usr/share/fonts/truetype/wine", "/usr/share/fonts/wine"};
        // Wine's tahomabd.ttf draws at regular weight; bold text is drawn by emboldening
        // the regular face instead, so the bold file is left out.
        const char* files[] = {"tahoma.ttf", "small_fonts.ttf"};
        for (const char* folder : folders)
            for (const char* file : files) {
                const QString path = QString::fromLatin1(folder) + '/' + QLatin1String(file);
                if (QFile::exists(path)) QFontDatabase::addApplicationFont(path);
            }
        return true;
    }();
    (void)loaded;
}

void PrepareFixedWindow(QWidget* window) {
    LoadClassicFonts();
    const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QList<QWidget*> widgets{window};
    widgets += window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QFont font = widget->font();
        if (font.pointSizeF() > 0) font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
        if (!HasFamily(font.family())) font.setFamily(sans);
        widget->setFont(font);
    }
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->property("autoSize").toBool()) label->adjustSize();
    window->setWindowFlags((window->windowFlags() & Qt::WindowType_Mask) | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(window->size());
}

void CentreOnScreen(QWidget* window) {
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

}  // namespace pulsimo
