// The report of this machine, decoded from one capture of each processor.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/info/App.h"
#include "app/info/Report.h"
#include "kvCpu40/kvCpu.h"
#include "kvCpu40/machine/MachineCapture.h"
#include "kvCpu40/platform/Platform.h"
#include "kvCpu40/platform/ProcessScope.h"
#include "tests/info/Harness.h"
#include "tests/support/CountingPlatform.h"

namespace info {
namespace {

uint32_t ThisMachinesCount() { return kv::RealPlatform()->ProcessorCount(); }

// Two reports of this machine made one after the other, compared. Under some hypervisors a
// processor's APIC identifier (leaf 1 EBX) moves between two readings, so a difference is
// tried again, up to three times, before it counts.
void ExpectSameReports(const std::function<std::pair<std::string, std::string>()>& make) {
    std::pair<std::string, std::string> reports;
    for (int attempt = 0; attempt < 3; ++attempt) {
        reports = make();
        if (reports.first == reports.second) return;
    }
    EXPECT_EQ(reports.first, reports.second);
}

TEST(CaptureReportTest, ClassicSectionsEqualTheLibrarysOwnReads) {
    // The library reading each processor itself, bound to it anew at every call, against the
    // same questions answered from the processor's capture. Live binding reaches processors
    // 0 to 31.
    const kv::ScopedPlatform real(kv::RealPlatform());
    const uint32_t count = ThisMachinesCount();
    ExpectSameReports([&] {
        const auto captures =
            std::make_shared<const std::vector<kv::LeafTable>>(kv::CaptureProcessors(*kv::RealPlatform(), count));
        Report live;
        Report captured;
        live.logicalProcessorCount = kv::NewProcessorCount()->GetLogicalCount()->GetValue();
        captured.logicalProcessorCount = kv::NewProcessorCount(captures)->GetLogicalCount()->GetValue();
        for (uint32_t p = 0; p < std::min(count, 32u); ++p) {
            live.processors.push_back(ReadProcessorReport(static_cast<uint8_t>(p), p, true));
            captured.processors.push_back(ReadProcessorReport(kv::CapturedProcessor(captures, p), p, true));
        }
        return std::pair{FormatText(live), FormatText(captured)};
    });
}

TEST(CaptureReportTest, EqualsTheReportOfItsDumpInEitherFormat) {
    for (const char* form : {"--raw", "--raw=cpuid"}) {
        SCOPED_TRACE(form);
        Outcome raw;
        ExpectSameReports([&] {
            const std::string live = info::Run({"--json"}).out;
            raw = info::Run({form});
            const test::TempFile dump(raw.out);
            return std::pair{test::WithoutSourceAndMachine(info::Run({"--json", "--dump", dump.Path()}).out),
                             test::WithoutSourceAndMachine(live)};
        });
        ASSERT_EQ(raw.status, kExitOk) << raw.error;
        const test::TempFile dump(raw.out);
        // Read back and written again, the dump is the same.
        EXPECT_EQ(info::Run({form, "--dump", dump.Path()}).out, raw.out);
    }
}

TEST(CaptureReportTest, ReadsEachLeafOfEachProcessorOnce) {
    const uint32_t count = ThisMachinesCount();
    // What one capture of every processor asks (a few answers, such as the end of AMD's
    // cache leaf, are asked and not kept).
    kv::CountingPlatform alone(kv::RealPlatform());
    kv::CaptureProcessors(alone, count);
    // Where the process stands: its files are as many as the cgroup mounts it is seen through.
    kv::CountingPlatform scope(kv::RealPlatform());
    kv::ReadProcessScope(scope);

    const auto counting = std::make_shared<kv::CountingPlatform>(kv::RealPlatform());
    {
        const kv::ScopedPlatform inPlace(counting);
        ASSERT_EQ(info::Run({"--json"}).status, kExitOk);
    }
    EXPECT_EQ(counting->CpuidCalls(), alone.CpuidCalls());
    // Each processor bound once, and the caller's binding restored.
    EXPECT_EQ(counting->Bindings(), count > 1 ? count + 1 : 0);
    // Besides: the count, the binding to save, the binding to replay and XCR0, and the
    // kernel's files: where the process stands, each processor's place, and its clocks
    // (/proc/cpuinfo, cpufreq's base and maximum).
    EXPECT_LE(counting->Calls() - counting->CpuidCalls() - counting->Bindings() - counting->FileReads(), 4u);
    EXPECT_LE(counting->FileReads(), scope.FileReads() + 3u + 2 * count);
}

TEST(CaptureReportTest, ClocksAreMeasuredOnThisMachine) {
    const auto counting = std::make_shared<kv::CountingPlatform>(kv::RealPlatform());
    const auto withoutClocks = std::make_shared<kv::CountingPlatform>(kv::RealPlatform());
    {
        const kv::ScopedPlatform inPlace(counting);
        ASSERT_EQ(info::Run({"--json", "--speed", "--processor", "0"}).status, kExitOk);
    }
    {
        const kv::ScopedPlatform inPlace(withoutClocks);
        ASSERT_EQ(info::Run({"--json", "--processor", "0"}).status, kExitOk);
    }
    // The measurement reads the machine's time stamps; what it tells of the processor besides
    // (its model rating) comes from the capture, which is not read again.
    EXPECT_GE(counting->TimeStamps(), 2u);
    EXPECT_EQ(withoutClocks->TimeStamps(), 0u);
    EXPECT_EQ(counting->CpuidCalls(), withoutClocks->CpuidCalls());
}

TEST(CaptureReportTest, AProcessorThisMachineLacksIsRefused) {
    const uint32_t count = ThisMachinesCount();
    if (count > 255) GTEST_SKIP() << "every processor number exists";
    const Outcome outcome = info::Run({"--processor", std::to_string(count)});
    EXPECT_EQ(outcome.status, kExitUsage);
    EXPECT_EQ(outcome.error, "pulsimo-info: there is no processor " + std::to_string(count) + ": this machine has " +
                                 std::to_string(count) + (count == 1 ? " processor\n" : " processors\n"));
    EXPECT_EQ(outcome.out, "");
}

}  // namespace
}  // namespace info
