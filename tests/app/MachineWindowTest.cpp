// The machine window: reached from the main window without moving anything of it, it draws
// the machine and shows each core's clock, coloured by core type, with the temperatures and the
// power, sampled every second.
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <memory>

#include "app/MachineWindow.h"
#include "app/MainWindow.h"
#include "kvCpu40/cpuid/DumpFile.h"

namespace pulsimo {
namespace {

// Core Ultra 5 125H: processors 0-1 and 10-15 are its 4 performance cores of 2 threads, 2-9
// its 8 efficiency cores, 16-17 its 2 low-power efficiency cores.
common::MachinePictureInput Hybrid() {
    // The picture input comes from a recorded CPUID dump in the test data, so the test needs no
    // real hybrid processor.
    return DescribeProcessors(kv::ReadDumpFile(std::string(PULSIMO_TEST_DATA) +
                                               "/libcpuid/intel/x86-64/redwood-cove/intel-core-ultra-5-125h.test"));
}

// Shared by the test and the window's sampler through a shared_ptr. The test can change the sample
// after the window exists and can count how often the window sampled.
struct FakeWatch {
    int samples = 0;
    LiveSample sample;
};

// Fixed facts, the hybrid machine and a comma as decimal separator, which is why the power reads
// "12,3 W" below.
AppServices Services(const std::shared_ptr<FakeWatch>& watch) {
    AppServices services;
    services.gather = [] { return ProcessorFacts{"0050BA12CD34", "CPU", "Vendor", "Family 6", "3 Ghz"}; };
    services.describeMachine = Hybrid;
    services.decimalSeparator = ",";
    // watchMachine hands back a sampler, and each call of that sampler counts one sample and
    // returns whatever watch->sample holds at that moment.
    services.watchMachine = [watch] {
        return [watch] {
            ++watch->samples;
            return watch->sample;
        };
    };
    return services;
}

// Processors 16 and 17 and the odd performance threads 1, 11, 13 and 15 get no clock. So each
// performance core has one measured thread, the low-power cores have none, and processor 12 alone
// runs faster.
LiveSample HybridSample() {
    LiveSample sample;
    for (uint32_t cpu = 0; cpu < 18; ++cpu) {
        const bool performance = cpu < 2 || cpu >= 10;
        LiveProcessor p{cpu, std::nullopt, 50.0};
        // Performance threads 0, 10, 12 and 14 get 4480 MHz and all efficiency threads 2 to 9 get
        // 2990 MHz.
        if (cpu < 16 && (performance ? cpu % 2 == 0 : true)) p.effectiveMHz = performance ? 4480.0 : 2990.0;
        if (cpu == 12) p.effectiveMHz = 4520.0;
        sample.processors.push_back(p);
    }
    sample.temperatures = {
        {"coretemp", "Package id 0", 54.4},
        {"coretemp", "Core 0",       51.0}
    };
    sample.packageWatts = 12.34;
    return sample;
}

// Counts only pixels whose RGB equals the colour exactly, so blended edge pixels of a bar are not
// counted.
size_t PixelsOf(const QImage& image, const std::string& colour) {
    const QRgb wanted = QColor(QString::fromStdString(colour)).rgb();
    size_t count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == wanted;
    return count;
}

// The link must fit inside the main window's fixed 401 by 530 size without overlapping any visible
// direct child. Hidden children are skipped because they take no space on screen.
TEST(MachineWindow, TheMainWindowLinksToItWithoutMovingAnythingOfItsLayout) {
    const auto watch = std::make_shared<FakeWatch>();
    MainWindow main(Services(watch));
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    auto* link = main.findChild<QLabel*>(QStringLiteral("lblYourMachine"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text().toStdString(), "Your machine");
    EXPECT_EQ(main.size(), QSize(401, 530));
    EXPECT_TRUE(main.rect().contains(link->geometry()));
    for (QWidget* other : main.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other == link || !other->isVisible()) continue;
        EXPECT_FALSE(other->geometry().intersects(link->geometry())) << other->objectName().toStdString();
    }
    // the whole text is shown
    EXPECT_LE(link->heightForWidth(link->width()), link->height());

    // No machine window exists until the link is first clicked.
    EXPECT_EQ(main.Machine(), nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_NE(main.Machine(), nullptr);
    const MachineWindow* first = main.Machine();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle().toStdString(), "Your machine");
    // A second click must reuse the window it made, not open another.
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(main.Machine(), first);  // one window, brought to the front
}

TEST(MachineWindow, ItDrawsTheMachineAndEachCoresClockByCoreTypeEverySecond) {
    const auto watch = std::make_shared<FakeWatch>();
    watch->sample = HybridSample();
    MachineWindow window(Services(watch));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(window.Picture().IsValid());
    EXPECT_GT(window.Picture().height(), 50);
    EXPECT_EQ(window.Timer().interval(), 1000);

    // the cores before a sample, in the order of their types
    const std::vector<CoreBar>& before = window.Chart().Bars();
    // Fourteen bars, one per core: 4 performance, 8 efficiency and 2 low-power efficiency, grouped
    // by type with processors 0 and 1 first.
    ASSERT_EQ(before.size(), 14u);
    EXPECT_EQ(before[0].coreType, kv::CoreType::Performance);
    EXPECT_EQ(before[0].cpus, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(before[4].coreType, kv::CoreType::Efficiency);
    EXPECT_EQ(before[13].coreType, kv::CoreType::LowPowerEfficiency);
    EXPECT_FALSE(before[0].mhz.has_value());

    // Waits up to three seconds for the timer's first sample rather than calling Sample directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch->samples >= 1; }, 3000));
    const std::vector<CoreBar>& bars = window.Chart().Bars();
    ASSERT_EQ(bars.size(), 14u);
    // The performance medians come out as 4480 from 4480, 4480, 4520 and 4480, and the efficiency
    // median as 2990. The top clock of 4520 gives a scale of 5000.
    EXPECT_EQ(bars[0].mhz, 4480.0);  // a core's clock: that of its busiest thread
    EXPECT_EQ(bars[2].mhz, 4520.0);  // processors 12 and 13
    EXPECT_EQ(bars[4].mhz, 2990.0);
    EXPECT_FALSE(bars[13].mhz.has_value());
    EXPECT_EQ(window.Chart().ScaleMHz(), 5000);
    const auto text = [&](const char* name) {
        return window.findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
    };
    EXPECT_EQ(text("lblClocks"), "Performance cores: 4480 MHz (median); Efficiency cores: 2990 MHz (median)");
    // 54.4 °C is shown rounded to 54, and 12.34 W is shown as 12,3 with the comma separator.
    EXPECT_EQ(text("lblTemperatures"),
              "Temperatures: coretemp Package id 0: 54 \u00B0C, coretemp Core 0: 51 \u00B0C\nPackage power: 12,3 W");

    // the bars in the colours of their core types
    const QImage chart = window.findChild<QWidget*>(QStringLiteral("pbClocks"))->grab().toImage();
    EXPECT_GT(PixelsOf(chart, common::CoreTypeColour(kv::CoreType::Performance)), 100u);
    EXPECT_GT(PixelsOf(chart, common::CoreTypeColour(kv::CoreType::Efficiency)), 100u);
    // The low-power bars have no clock, so none of their colour may be drawn.
    EXPECT_EQ(PixelsOf(chart, common::CoreTypeColour(kv::CoreType::LowPowerEfficiency)), 0u);  // not measured

    // one sample a second
    const int taken = watch->samples;
    // With a 1000 ms interval, a 1.5 s wait allows one or two more samples depending on where in
    // the period it began.
    QTest::qWait(1500);
    EXPECT_GE(watch->samples, taken + 1);
    EXPECT_LE(watch->samples, taken + 2);
}

// The fake sample has no processors at all, and eleven temperatures are more than the label lists:
// the test expects the listing to stop after temp7, eight entries, and then say "3 more".
TEST(MachineWindow, WhatCannotBeReadIsSaid) {
    const auto watch = std::make_shared<FakeWatch>();
    for (int i = 0; i < 11; ++i) watch->sample.temperatures.push_back({"k10temp", "temp" + std::to_string(i), 40.0});
    MachineWindow window(Services(watch));
    // Sample is called directly here, so no timer wait is needed.
    window.Sample();
    const auto text = [&](const char* name) {
        return window.findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
    };
    EXPECT_EQ(text("lblClocks"), "The cores' clocks cannot be read on this machine.");
    EXPECT_NE(text("lblTemperatures").find("k10temp temp7: 40 \u00B0C, 3 more"), std::string::npos)
        << text("lblTemperatures");
    // With no temperatures the label must say so instead of going blank.
    watch->sample.temperatures.clear();
    window.Sample();
    EXPECT_EQ(text("lblTemperatures"), "Temperatures: none readable");
}

}  // namespace
}  // namespace pulsimo
