// Every text of the three windows fits its place, in the language and at the screen density
// ctest runs this under (PULSIMO_EXPECTED_TEXTS de or en; QT_SCALE_FACTOR 1 for 96 dpi, 1.25
// for 120 dpi): no label, button or tool tip cuts a line, a word or a descender. With
// PULSIMO_SCREENSHOTS set, each window is also saved there as it was checked.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "app/ResultWindow.h"
#include "app/Translation.h"

namespace pulsimo {
namespace {

// The name of this run's pictures: the language and the density ("de-120").
QString RunName() {
    const int dpi = qRound(96 * qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    return qEnvironmentVariable("PULSIMO_EXPECTED_TEXTS") + QLatin1Char('-') + QString::number(dpi);
}

class TextFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (qEnvironmentVariable("PULSIMO_EXPECTED_TEXTS") == QLatin1String("de")) {
            ASSERT_TRUE(
                InstallTranslation(*qApp, QLocale(QStringLiteral("de_DE")), {QStringLiteral(PULSIMO_TRANSLATIONS)}));
        }
    }

    static AppServices Services() {
        AppServices services;
        services.gather = [] {
            return ProcessorFacts{"0050BA12CD34", "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz", "Intel Corporation",
                                  "x86 Family 6 Model 60 Stepping 3", "3.4 Ghz"};
        };
        services.decimalSeparator = ".";
        return services;
    }

    // Shows the window, saves its picture as NAME-RUN.png where asked, and checks every text
    // of it.
    static void Check(QWidget& window, const QString& name) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QString folder = qEnvironmentVariable("PULSIMO_SCREENSHOTS");
        if (!folder.isEmpty()) {
            QDir().mkpath(folder);
            window.grab().save(folder + QLatin1Char('/') + name + QLatin1Char('-') + RunName() + ".png");
        }
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
            SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
                // A word longer than the line is not wrapped but cut.
                const QFontMetrics metrics(label->font());
                for (const QString& word : QString(label->text()).remove(QRegularExpression("<[^>]*>")).split(' '))
                    EXPECT_LE(metrics.horizontalAdvance(word), room.width()) << word.toStdString();
            } else {
                EXPECT_LE(label->sizeHint().width(), label->width());
                EXPECT_LE(label->sizeHint().height(), label->height());
            }
        }
        for (QPushButton* button : window.findChildren<QPushButton*>()) {
            if (!button->isVisibleTo(&window)) continue;
            SCOPED_TRACE(button->objectName().toStdString() + ": " + button->text().toStdString());
            const QFontMetrics metrics(button->font());
            EXPECT_LE(metrics.horizontalAdvance(QString(button->text()).remove('&')) + 8, button->width());
            EXPECT_LE(metrics.height() + 4, button->height());
        }
        for (QGroupBox* box : window.findChildren<QGroupBox*>()) {
            SCOPED_TRACE(box->objectName().toStdString() + ": " + box->title().toStdString());
            EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->title()) + 16, box->width());
        }
    }
};

TEST_F(TextFit, MainWindow) {
    const AppServices services = Services();
    MainWindow main(services);
    Check(main, QStringLiteral("main"));
}

TEST_F(TextFit, AboutWindow) {
    const AppServices services = Services();
    AboutWindow about(services, nullptr);
    Check(about, QStringLiteral("about"));
}

TEST_F(TextFit, ResultWindowWithEachEffectiveClock) {
    const AppServices services = Services();
    const struct {
        const char* name;
        double speed;
        RealClock clock;
    } rows[] = {
        {"result-cycles",     2106.4, {3469, "cycles", false, ""}                                      },
        {"result-aperf",      2106.4, {3469, "aperf", false, ""}                                       },
        {"result-chain",      2106.4, {3469, "chain", false, ""}                                       },
        {"result-uncertain",  2106.4, {13469, "chain", true, ""}                                       },
        {"result-slow",       733.3,  {733, "chain", false, ""}                                        },
        {"result-unmeasured", 2106.4, {0, "", false, "a NetBurst core (family 15) adds in half cycles"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ResultWindow result(services, nullptr);
        result.SetSpeed(row.speed);
        result.SetRealClock(row.clock);
        Check(result, QString::fromLatin1(row.name));

        // The tool tip wraps into a box narrower than the window, on the screen.
        auto* element = result.findChild<QLabel*>(QStringLiteral("lblRealClock"));
        ASSERT_NE(element, nullptr);
        ASSERT_FALSE(element->toolTip().isEmpty());
        QToolTip::showText(element->mapToGlobal(element->rect().center()), element->toolTip(), element);
        QLabel* tip = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
                tip = qobject_cast<QLabel*>(widget);
        ASSERT_NE(tip, nullptr);
        EXPECT_TRUE(tip->wordWrap());
        EXPECT_LE(tip->width(), 420) << tip->text().toStdString();
        EXPECT_LE(tip->heightForWidth(tip->width()), tip->height());
        EXPECT_TRUE(tip->screen()->geometry().contains(tip->geometry()));
        QToolTip::hideText();
    }
}

}  // namespace
}  // namespace pulsimo
