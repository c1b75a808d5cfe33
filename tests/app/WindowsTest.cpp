// The three windows, offscreen, driven as a user would: clicks, mnemonics, hovering, with
// fast timers and simulated counters.
#include <gtest/gtest.h>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "app/AboutWindow.h"
#include "app/MainWindow.h"
#include "app/ProgramCursor.h"
#include "app/ProgressBox.h"
#include "app/ResultWindow.h"
#include "tests/app/FakeCounters.h"

namespace pulsimo {
namespace {

// What the fake services saw: each argument list handed to spawn, the order of service calls, and
// the simulated counters shared by the tick and cycle services.
struct Recorder {
    std::vector<std::vector<std::string>> opened;
    std::vector<std::string> calls;
    fakes::FakeCounters counters;
};

// Every service writes into rec through a reference, so rec must outlive the services and any
// window built from them. Timers of 1 ms let a whole measurement finish in moments.
AppServices FastServices(Recorder& rec) {
    AppServices services;
    services.gather = [&rec] {
        rec.calls.push_back("gather");
        // The "&" and "#" in the description show up as %26 and %23 in the submitted address
        // checked below.
        return ProcessorFacts{"0050BA12CD34", "R&D CPU #1", "Vendor Inc", "x86 Family 6 Model 7 Stepping 3", "3 Ghz"};
    };
    services.tickCount = [&rec] {
        // Consecutive ticks collapse into one "tick" entry, so the list keeps only the order of
        // the different calls.
        if (rec.calls.empty() || rec.calls.back() != "tick") rec.calls.push_back("tick");
        return rec.counters.Tick();
    };
    services.timeStampCounter = [&rec] { return rec.counters.Cycles(); };
    services.realClock = [&rec] {
        rec.calls.push_back("real clock");
        return RealClock{3652, "chain", false, ""};
    };
    services.spawn = [&rec](const std::vector<std::string>& argv) { rec.opened.push_back(argv); };
    services.localAddress = [] { return std::string("10.1.2.3"); };
    // Every address the windows open is checked to start with this base.
    services.baseAddress = "http://scores.example";
    services.decimalSeparator = ".";
    services.passIntervalMs = 1;
    services.animIntervalMs = 1;
    return services;
}

// Looks a child up by object name. A missing child records a non-fatal failure naming it, but
// nullptr is still returned to the caller.
template <class T>
T* Child(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Runs inspect on the first modal window of type W as soon as it is shown (inside its own
// event loop), then lets go.
template <class W>
class WhenShown {
public:
    // A modal window runs its own event loop, so this 2 ms poll fires inside it while the window
    // is up. The inspector must be created before the call that opens the window and must live
    // until the window is seen.
    explicit WhenShown(std::function<void(W&)> inspect) : inspect_(std::move(inspect)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
                // Stopped before inspect_ runs, because inspect_ may click buttons and process
                // events; otherwise the poll would fire again on the same window.
                poll_.stop();
                seen_ = true;
                inspect_(*window);
            }
        });
        poll_.start(2);
    }
    bool Seen() const { return seen_; }

private:
    std::function<void(W&)> inspect_;
    QTimer poll_;
    bool seen_ = false;
};

// Builds the mouse event by hand at (2, 2). A move carries no button at all. A release names the
// left button as the cause but none as held. A press holds it.
void SendMouse(QWidget* widget, QEvent::Type type) {
    QMouseEvent event(type, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

// Enter needs a QEnterEvent with its positions. Any other type, such as Leave, goes as a bare
// QEvent.
void SendPlain(QWidget* widget, QEvent::Type type) {
    if (type == QEvent::Enter) {
        QEnterEvent event(QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)), widget->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(widget, &event);
        return;
    }
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

// Clicks near the top-left corner, which lies inside even the smallest link widget.
void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(2, 2)); }

TEST(Windows, FromTheClickToTheResultWindowAndBack) {
    Recorder rec;
    MainWindow main(FastServices(rec));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    QPointer<ResultWindow> shown;
    bool timersOff = false;
    QString speed, tip, realClock;
    WhenShown<ResultWindow> inspector([&](ResultWindow& result) {
        shown = &result;
        // Checked inside the result window's loop: the main window has stopped both of its timers
        // before showing the result.
        timersOff = !Child<QTimer>(main, "tmrPass")->isActive() && !Child<QTimer>(main, "tmrAnim")->isActive();
        speed = Child<QLabel>(result, "lblSpeed")->text();
        tip = Child<QLabel>(result, "lblTip")->text();
        realClock = Child<QLabel>(result, "lblRealClock")->text();
        // Submit opens one address; close then ends the modal loop, so the click on btnTestSpeed
        // returns.
        QTest::mouseClick(Child<QPushButton>(result, "btnSubmitScore"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(result, "btnClose"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(main, "btnTestSpeed"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inspector.Seen(); }, 20000));

    EXPECT_TRUE(timersOff);
    // After the test the bar has its full width of 283 pixels.
    EXPECT_EQ(main.Test().BarWidth(), 283);
    EXPECT_EQ(speed, "2997.0 MHz");
    // Speed 2997.0 selects the second verdict.
    EXPECT_EQ(tip.toStdString(), VerdictText(1));
    EXPECT_EQ(realClock, "Real speed: <b>3652 MHz</b><br>one core busy, timed");
    ASSERT_FALSE(rec.calls.empty());
    // The facts are gathered first, before any tick, and the real clock is asked for last.
    EXPECT_EQ(rec.calls.front(), "gather") << "the values are gathered before the measurement";
    EXPECT_EQ(rec.calls.back(), "real clock");
    ASSERT_EQ(rec.opened.size(), 1u);
    // The submitted speed is the rounded 2997. Spaces become %20, "&" becomes %26 and "#" becomes
    // %23, so the description cannot break the query.
    EXPECT_EQ(rec.opened[0],
              (std::vector<std::string>{"xdg-open",
                                        "http://scores.example/pulsimo/addscore.php?macaddress=0050BA12CD34&speed=2997"
                                        "&cpudesc=R%26D%20CPU%20%231&vendor=Vendor%20Inc&speedpub=3%20Ghz"
                                        "&family=x86%20Family%206%20Model%207%20Stepping%203&ver=2.2"}));
    // QPointer turns null once the result window is destroyed after closing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000)) << "released after closing";
}

// The effective clock has an element of its own that covers none of the layout's, and the
// speed and verdict read as they did.
TEST(Windows, TheEffectiveClockStandsApartFromTheSpeedAndSaysWhichIsReal) {
    // One window serves all the rows, so each SetRealClock must replace the texts of the one
    // before it.
    Recorder rec;
    const AppServices services = FastServices(rec);
    ResultWindow result(services, nullptr);
    result.SetSpeed(2106.4);
    auto* element = Child<QLabel>(result, "lblRealClock");
    auto* note = Child<QLabel>(result, "lblRealSpeedNote");
    EXPECT_TRUE(element->isHidden() && note->isHidden()) << "nothing is shown before a figure is set";
    const struct {
        RealClock clock;
        const char* text;
        const char* note;
        const char* tip;  // part of the tool tip
    } rows[] = {
        {{3469, "cycles", false, ""},
         "Real speed: <b>3469 MHz</b><br>one core busy, its cycles counted",       "Your cores ran at 3469 MHz; the counter above ticks at a fixed 2106 MHz.",
         "fixed rate"             },
        {{3469, "aperf", false, ""},
         "Real speed: <b>3469 MHz</b><br>one core busy, counted by the processor", "Your cores ran at 3469 MHz; the counter above ticks at a fixed 2106 MHz.",
         "real speed"             },
        {{3652, "chain", true, ""},
         "Real speed: <b>3652 MHz</b><br>one core busy, timed; uncertain",         "Your cores ran at about 3652 MHz; the counter above ticks at a fixed 2106 MHz.",
         "more than 2 % off"      },
        {{2110, "chain", false, ""},
         "Real speed: <b>2110 MHz</b><br>one core busy, timed",                    "Your cores ran at 2110 MHz, as the figure above says.",
         "fixed rate"             },
        {{0, "", false, "no counter; a <NetBurst> core"},
         "Real speed: not measured",                                               "The counter above ticks at a fixed 2106 MHz; how fast your cores ran could not be measured here.",
         "a &lt;NetBurst&gt; core"},
    };
    // The rows run as follows. Cycles and aperf name how they counted. The uncertain row adds
    // "uncertain" and "about". A clock of 2110 against a speed of 2106.4 reads "as the figure
    // above says". A zero clock reads "not measured", and its reason appears in the tool tip with
    // its angle brackets escaped.
    for (const auto& row : rows) {
        result.SetRealClock(row.clock);
        EXPECT_FALSE(element->isHidden() || note->isHidden());
        EXPECT_EQ(element->text().toStdString(), row.text);
        EXPECT_EQ(note->text().toStdString(), row.note);
        for (const QLabel* label : {element, note}) {
            // Rich text: a tool tip that wraps.
            EXPECT_TRUE(label->toolTip().startsWith("<p>")) << label->toolTip().toStdString();
            EXPECT_TRUE(label->toolTip().contains(QString::fromLatin1(row.tip))) << label->toolTip().toStdString();
        }
    }
    // Setting the real clock leaves the speed and the verdict as SetSpeed made them.
    EXPECT_EQ(Child<QLabel>(result, "lblSpeed")->text(), "2106.4 MHz");
    EXPECT_EQ(Child<QLabel>(result, "lblTip")->text().toStdString(), VerdictText(1));
    // Only direct children are compared. Neither new label may overlap any of them, and both must
    // lie fully inside the window.
    for (QWidget* other : result.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        for (const QLabel* label : {element, note}) {
            // Skips comparing a label with itself or with its partner; the two are checked against
            // each other just after.
            if (other == label || other == element || other == note) continue;
            EXPECT_FALSE(other->geometry().intersects(label->geometry())) << other->objectName().toStdString();
        }
    }
    EXPECT_FALSE(element->geometry().intersects(note->geometry()));
    EXPECT_TRUE(result.rect().contains(element->geometry()));
    EXPECT_TRUE(result.rect().contains(note->geometry()));
}

TEST(Windows, TheApplicationTakesItsTitleAndIcon) {
    // PrepareApplication sets the name and the icon; the display name must equal the name.
    PrepareApplication();
    EXPECT_EQ(QCoreApplication::applicationName(), "Brixel Soft Pulsimo");
    EXPECT_FALSE(QApplication::windowIcon().isNull());
    EXPECT_TRUE(QApplication::applicationDisplayName() == QCoreApplication::applicationName());
}

TEST(Windows, TheTenthPassPaintsTheWholeBarBlue) {
    Recorder rec;
    MainWindow main(FastServices(rec));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // The click starts the test; the five passes are then driven by hand instead of by the timer.
    main.btnTestSpeedClick();
    for (int pass = 0; pass < 5; ++pass) main.tmrPassTimer();
    const QImage bar = Child<ProgressBox>(main, "pbDownload")->grab().toImage();
    // Of the bar's 283 columns, columns 0 to 140 are blue from top to bottom, and column 141 is
    // not.
    ASSERT_EQ(bar.size(), QSize(283, 38));
    EXPECT_EQ(bar.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(bar.pixelColor(140, 37), QColor(0, 0, 255));
    EXPECT_NE(bar.pixelColor(141, 0), QColor(0, 0, 255));
}

TEST(Windows, TheFirstAnimationTickShowsImageOne) {
    Recorder rec;
    MainWindow main(FastServices(rec));
    // No show is needed. A single animation tick switches the picture from smile0 to smile1.
    main.tmrAnimTimer();
    const QImage shown = Child<QLabel>(main, "imgSmileDownload")->pixmap().toImage();
    EXPECT_EQ(shown, QPixmap(":/pictures/smile1.png").toImage());
    EXPECT_NE(shown, QPixmap(":/pictures/smile0.png").toImage());
}

TEST(Windows, AltTStartsTheTestAndTheTimersRunAtTheirPeriods) {
    Recorder rec;
    AppServices services = FastServices(rec);
    // Slow intervals, so that the timers are still running when they are checked and their periods
    // can be compared.
    services.passIntervalMs = 300;
    services.animIntervalMs = 180;
    MainWindow main(services);
    main.show();
    // The window must be active for Alt+T to reach the button's mnemonic; the key goes to whatever
    // widget holds the focus.
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_T, Qt::AltModifier);
    // A mnemonic clicks its button after showing it pressed for a moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Child<QTimer>(main, "tmrPass")->isActive(); }, 5000));
    EXPECT_TRUE(Child<QTimer>(main, "tmrAnim")->isActive());
    EXPECT_EQ(Child<QTimer>(main, "tmrPass")->interval(), 300);
    EXPECT_EQ(Child<QTimer>(main, "tmrAnim")->interval(), 180);
    // Stopped here so they do not keep firing after the window is gone.
    Child<QTimer>(main, "tmrPass")->stop();
    Child<QTimer>(main, "tmrAnim")->stop();
}

// One window's expected title, fixed size and the object names met by tabbing, in order.
struct WindowRow {
    const char* kind;
    const char* title;
    QSize size;
    std::vector<const char*> tabOrder;
};

// Any kind other than "main" or "result" builds the about window.
std::unique_ptr<QWidget> MakeWindow(const std::string& kind, const AppServices& services) {
    if (kind == "main") return std::make_unique<MainWindow>(services);
    if (kind == "result") return std::make_unique<ResultWindow>(services, nullptr);
    return std::make_unique<AboutWindow>(services, nullptr);
}

class WindowLayoutTest : public ::testing::TestWithParam<WindowRow> {};

// Equal minimum and maximum sizes fix the window's size, and neither maximise nor minimise buttons
// are offered.
TEST_P(WindowLayoutTest, FixedSizeTitleAndTabOrder) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    auto window = MakeWindow(GetParam().kind, services);
    EXPECT_EQ(window->windowTitle(), GetParam().title);
    EXPECT_EQ(window->size(), GetParam().size);
    EXPECT_EQ(window->minimumSize(), GetParam().size);
    EXPECT_EQ(window->maximumSize(), GetParam().size);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    std::vector<std::string> order;
    // The walk starts at the first named widget, which must exist. It follows the focus chain
    // around until it returns to that widget, keeping only widgets that take Tab focus.
    QWidget* first = window->findChild<QWidget*>(GetParam().tabOrder.front());
    QWidget* w = first;
    do {
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName().toStdString());
        w = w->nextInFocusChain();
    } while (w != first);
    EXPECT_EQ(order, std::vector<std::string>(GetParam().tabOrder.begin(), GetParam().tabOrder.end()));
}

// Each case is named after its window kind.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowLayoutTest,
    ::testing::Values(
        WindowRow{
            "main", "Brixel Soft Pulsimo", QSize(401, 530), {"btnTestSpeed", "btnViewScores", "Button2", "btnClose"}
},
        WindowRow{"result", "Brixel Soft Pulsimo Result", QSize(508, 386), {"btnSubmitScore", "btnClose"}},
        WindowRow{"about", "About Pulsimo", QSize(300, 309), {"btnThanks"}}),
    [](const auto& info) { return std::string(info.param.kind); });

TEST(Windows, SpeedLabelsBlinkMaroonFirstAndTheBannersSwap) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    ResultWindow result(services, nullptr);
    QTimer* blink = Child<QTimer>(result, "tmrSpeed");
    QTimer* banner = Child<QTimer>(result, "tmrAd");
    // Both timers run from construction: blinking every 500 ms and swapping the banners every 3000
    // ms.
    EXPECT_TRUE(blink->isActive() && banner->isActive());
    EXPECT_EQ(blink->interval(), 500);
    EXPECT_EQ(banner->interval(), 3000);

    const char* labels[] = {"lblSpeed", "lblArrowLeft", "lblArrowRight"};
    const QColor text = result.palette().color(QPalette::WindowText);
    for (const char* name : labels)
        EXPECT_EQ(Child<QLabel>(result, name)->palette().color(QPalette::WindowText), text) << name;
    // The labels start in the palette's text colour. The ticks then give maroon, red, maroon, so
    // the first tick always gives maroon.
    for (const QColor& expected : {QColor(128, 0, 0), QColor(255, 0, 0), QColor(128, 0, 0)}) {
        result.tmrSpeedTimer();
        for (const char* name : labels)
            EXPECT_EQ(Child<QLabel>(result, name)->palette().color(QPalette::WindowText), expected) << name;
    }

    QLabel* ad1 = Child<QLabel>(result, "imgAd1");
    QLabel* ad2 = Child<QLabel>(result, "imgAd2");
    EXPECT_EQ(ad1->pixmap().size(), QSize(468, 61));
    EXPECT_EQ(ad2->pixmap().size(), QSize(468, 61));
    // Banner one shows first; each banner tick swaps which of the two is visible.
    std::vector<std::pair<bool, bool>> seen{
        {ad1->isVisibleTo(&result), ad2->isVisibleTo(&result)}
    };
    for (int tick = 0; tick < 2; ++tick) {
        result.tmrAdTimer();
        seen.emplace_back(ad1->isVisibleTo(&result), ad2->isVisibleTo(&result));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                        {true,  false},
                        {false, true },
                        {true,  false}
    }));
}

TEST(Windows, TheSponsorLineAndTheBannersOpenTheHitCounter) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    ResultWindow result(services, nullptr);
    // The sponsor line and both banners all open the same hit-counter address, which carries the
    // address from localAddress.
    for (const char* name : {"lblSponsor", "imgAd1", "imgAd2"}) Click(Child<QWidget>(result, name));
    ASSERT_EQ(rec.opened.size(), 3u);
    for (const auto& argv : rec.opened)
        EXPECT_EQ(argv, (std::vector<std::string>{
                            "xdg-open", "http://scores.example/meter/hitcount.php?ip=10.1.2.3&ver=version.dll"}));
}

// One hover step: the window, the widget (or the bare window), the event sent to it and the
// program cursor expected afterwards.
struct CursorStep {
    const char* window;
    const char* widget;  // nullptr: the bare window
    QEvent::Type event;
    int cursor;
};

class CursorTest : public ::testing::TestWithParam<std::vector<CursorStep>> {};

// The cursor is program-wide, so all three windows share it. Each step checks both ProgramCursor
// and the override cursor Qt shows.
TEST_P(CursorTest, HandlersSwitchTheProgramWideCursor) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    MainWindow main(services);
    ResultWindow result(services, nullptr);
    AboutWindow about(services, nullptr);
    for (const CursorStep& step : GetParam()) {
        QWidget& window = std::string(step.window) == "main"     ? static_cast<QWidget&>(main)
                          : std::string(step.window) == "result" ? static_cast<QWidget&>(result)
                                                                 : static_cast<QWidget&>(about);
        QWidget* target = step.widget ? Child<QWidget>(window, step.widget) : &window;
        // Moves need a full mouse event; Enter and Leave go through SendPlain.
        if (step.event == QEvent::MouseMove)
            SendMouse(target, step.event);
        else
            SendPlain(target, step.event);
        EXPECT_EQ(ProgramCursor(), step.cursor) << step.window << " " << (step.widget ? step.widget : "bare");
        const QCursor* shown = QGuiApplication::overrideCursor();
        // Default means no override cursor at all. Hand point is Qt's pointing hand. Any other
        // cursor is a 32 × 32 pixmap.
        if (step.cursor == kCursorDefault)
            EXPECT_EQ(shown, nullptr);
        else if (step.cursor == kCursorHandPoint)
            EXPECT_EQ(shown ? shown->shape() : Qt::ArrowCursor, Qt::PointingHandCursor);
        else
            EXPECT_EQ(shown ? shown->pixmap().size() : QSize(), QSize(32, 32));
    }
    // Reset because the cursor would otherwise carry over into later tests.
    SetProgramCursor(kCursorDefault);
}

// The main window's links use the hand-point cursor, while the about and result windows use the
// pixmap hand. Moving over the bare window restores the default; in the about window so does
// leaving Label4.
INSTANTIATE_TEST_SUITE_P(Steps, CursorTest,
                         ::testing::Values(
                             std::vector<CursorStep>{
                                 {"main", "imgPayPal", QEvent::Enter, kCursorHandPoint},
                                 {"main", "imgPayPal", QEvent::Leave, kCursorDefault  },
                                 {"main", "Label4",    QEvent::Enter, kCursorHandPoint},
                                 {"main", "Label4",    QEvent::Leave, kCursorDefault  }
},
                             std::vector<CursorStep>{{"about", "imgPayPal", QEvent::Enter, kCursorHand},
                                                     {"about", "imgPayPal", QEvent::Leave, kCursorDefault},
                                                     {"about", "lblWebSite", QEvent::Enter, kCursorHand},
                                                     {"about", "lblWebSite", QEvent::Leave, kCursorDefault},
                                                     {"about", "grpHello", QEvent::MouseMove, kCursorHand},
                                                     {"about", nullptr, QEvent::MouseMove, kCursorDefault},
                                                     {"about", "lblFriend", QEvent::MouseMove, kCursorHand},
                                                     {"about", "Label4", QEvent::Leave, kCursorDefault}},
                             std::vector<CursorStep>{{"result", "lblSponsor", QEvent::MouseMove, kCursorHand},
                                                     {"result", nullptr, QEvent::MouseMove, kCursorDefault},
                                                     {"result", "imgAd2", QEvent::MouseMove, kCursorHand},
                                                     {"result", "lblSpeed", QEvent::MouseMove, kCursorHand},
                                                     {"result", nullptr, QEvent::MouseMove, kCursorDefault}}),
                         [](const ::testing::TestParamInfo<std::vector<CursorStep>>& steps) {
                             // Each sequence is named after the window of its first step.
                             return std::string(steps.param.front().window) + "Window";
                         });

// Counts the close events a window receives.
class CloseCounter : public QObject {
public:
    // Counts close events only; returning false lets each event reach the window unchanged.
    int closes = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) ++closes;
        return false;
    }
};

// The Close button hides the main window and shows the about window with the base address's host.
// Only after that does one close event arrive.
TEST(Windows, CloseGoesThroughTheAboutWindowAndTheCloseBoxDoesNot) {
    Recorder rec;
    MainWindow main(FastServices(rec));
    CloseCounter counter;
    main.installEventFilter(&counter);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    bool mainHidden = false;
    QString site;
    WhenShown<AboutWindow> inspector([&](AboutWindow& about) {
        mainHidden = !main.isVisible();
        site = Child<QLabel>(about, "lblWebSite")->text();
        QTest::mouseClick(Child<QPushButton>(about, "btnThanks"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(main, "btnClose"), Qt::LeftButton);
    EXPECT_TRUE(inspector.Seen());
    EXPECT_TRUE(mainHidden);
    EXPECT_EQ(site, "scores.example");
    EXPECT_EQ(counter.closes, 1);
    EXPECT_FALSE(main.isVisible());

    main.show();
    // Closing directly must not show the about window. The rejecting inspector is there in case it
    // does, and the 20 ms wait gives its poll time to run.
    WhenShown<AboutWindow> none([](AboutWindow& about) { about.reject(); });
    main.close();
    QTest::qWait(20);
    EXPECT_FALSE(none.Seen());
    EXPECT_EQ(counter.closes, 2);
}

// The addresses are expected in click order, and each opener call has exactly two arguments: the
// command and the address.
TEST(Windows, EveryLinkHandsItsAddressToTheOpener) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    MainWindow main(services);
    AboutWindow about(services, nullptr);
    QTest::mouseClick(Child<QPushButton>(main, "btnViewScores"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(main, "Button2"), Qt::LeftButton);
    Click(Child<QWidget>(main, "imgPayPal"));
    Click(Child<QWidget>(about, "lblWebSite"));
    Click(Child<QWidget>(about, "lblFriend"));
    Click(Child<QWidget>(about, "imgPayPal"));
    std::vector<std::string> addresses;
    for (const auto& argv : rec.opened) {
        EXPECT_EQ(argv.size(), 2u);
        addresses.push_back(argv.back());
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{
                             "http://scores.example/pulsimo/cpulist.php", "http://scores.example/pulsimo/paypal.htm",
                             "http://scores.example/pulsimo/paypal.htm", "http://scores.example/",
                             "mailto:?subject=Pulsimo Test&body=Here's a great Pulsimo test utility: "
                             "http://scores.example/pulsimo/index.htm",
                             "http://scores.example/pulsimo/paypal.htm"}));
}

struct LinkPress {
    const char* window;
    const char* widget;
};

class PressAndDragAwayTest : public ::testing::TestWithParam<LinkPress> {};

// Four presses or releases must open nothing: a release beside the link, a release above-left of
// it, a release with no press before it, and a right click. A full left click afterwards opens
// exactly one address.
TEST_P(PressAndDragAwayTest, OnlyAReleaseOverThePressedControlOpensItsAddress) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    auto window = MakeWindow(GetParam().window, services);
    QWidget* link = Child<QWidget>(*window, GetParam().widget);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 5, link->height() / 2));
    QTest::mousePress(link, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-3, -3));
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(2, 2));  // no press before it
    QTest::mouseClick(link, Qt::RightButton, {}, QPoint(2, 2));
    EXPECT_TRUE(rec.opened.empty()) << rec.opened.front().back();

    Click(link);
    EXPECT_EQ(rec.opened.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Links, PressAndDragAwayTest,
                         ::testing::Values(LinkPress{"main", "imgPayPal"}, LinkPress{"main", "Label4"},
                                           LinkPress{"about", "lblWebSite"}, LinkPress{"about", "lblFriend"},
                                           LinkPress{"about", "imgPayPal"}, LinkPress{"result", "lblSponsor"},
                                           LinkPress{"result", "imgAd1"}),
                         [](const auto& info) { return std::string(info.param.window) + "_" + info.param.widget; });

class EscapeTest : public ::testing::TestWithParam<const char*> {};

// Escape goes to the window and then to its focus widget, if any; the window must still be
// visible.
TEST_P(EscapeTest, EscapeDoesNotCloseTheWindow) {
    Recorder rec;
    const AppServices services = FastServices(rec);
    auto window = MakeWindow(GetParam(), services);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
    EXPECT_TRUE(window->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Windows, EscapeTest, ::testing::Values("result", "about"),
                         [](const auto& info) { return std::string(info.param) + "Window"; });

// The program's way out, with quitting on as in the program: the event loop has to end
// by itself, with status 0, once the last window is gone.
struct WayOut {
    const char* name;
    bool throughAbout;                             // "&Close", else the main window's close box
    std::function<void(AboutWindow&)> leaveAbout;  // how the about window ends
};

class WayOutTest : public ::testing::TestWithParam<WayOut> {};

// Quitting on the last closed window is switched on only around exec. A watchdog ends the loop
// with 99 after 5 s, so a program that keeps running fails with that status instead of hanging.
TEST_P(WayOutTest, TheProgramEndsWithStatusZero) {
    Recorder rec;
    MainWindow main(FastServices(rec));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    bool aboutStaysAfterEscape = true;
    WhenShown<AboutWindow> inspector([&](AboutWindow& about) {
        // Escape is sent first, and the about window must survive it before the case's own way of
        // leaving it is used.
        QTest::keyClick(&about, Qt::Key_Escape);
        aboutStaysAfterEscape = about.isVisible();
        GetParam().leaveAbout(about);
    });
    // Queued so that the close happens inside exec and not before it.
    QTimer::singleShot(0, [&] {
        if (GetParam().throughAbout)
            QTest::mouseClick(Child<QPushButton>(main, "btnClose"), Qt::LeftButton);
        else
            main.windowHandle()->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(5000);

    QApplication::setQuitOnLastWindowClosed(true);
    const int status = QApplication::exec();
    // Switched off again so that windows in later tests do not end the loop.
    QApplication::setQuitOnLastWindowClosed(false);

    EXPECT_EQ(status, 0) << "the program keeps running with no window";
    // The about window appears only on the way through Close.
    EXPECT_EQ(inspector.Seen(), GetParam().throughAbout);
    EXPECT_TRUE(aboutStaysAfterEscape);
    EXPECT_FALSE(main.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutTest,
                         ::testing::Values(WayOut{"CloseThenThankYou", true,
                                                  [](AboutWindow& about) {
                                                      QTest::mouseClick(Child<QPushButton>(about, "btnThanks"),
                                                                        Qt::LeftButton);
                                                  }},
                                           WayOut{"CloseThenTheAboutCloseBox", true,
                                                  [](AboutWindow& about) { about.windowHandle()->close(); }},
                                           WayOut{"TheMainCloseBox", false, [](AboutWindow&) {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pulsimo
