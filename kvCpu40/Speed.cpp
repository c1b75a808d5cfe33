#include "kvCpu40/Speed.h"

#include <cmath>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "kvCpu40/Cache.h"
#include "kvCpu40/Facade.h"
#include "kvCpu40/Strings.h"
#include "kvCpu40/Vendor.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

const uint32_t kFractionTable[] = {0, 17, 20, 33, 50, 60, 66, 67, 80, 83, 90, 100};

const TMappingInfo kRatingTable256[] = {
    {950,  "1100+"},
    {1000, "1200+"},
    {1100, "1300+"},
    {1200, "1400+"},
    {1300, "1500+"},
    {1333, "1500+"},
    {1400, "1600+"},
    {1467, "1700+"},
    {1500, "1800+"},
    {1533, "1800+"},
    {1600, "1900+"},
    {1667, "2000+"},
    {1733, "2100+"},
    {1800, "2200+"},
    {2000, "2400+"},
    {2083, "2600+"},
    {2167, "2700+"},
    {2250, "2800+"},
};

// Not ascending in its ratings: 2100 MHz is "3000+" while 2133 MHz is "2800+".
const TMappingInfo kRatingTable512[] = {
    {1300, "1700+"},
    {1400, "1800+"},
    {1467, "1900+"},
    {1533, "2000+"},
    {1600, "2100+"},
    {1667, "2200+"},
    {1800, "2400+"},
    {1833, "2500+"},
    {1867, "2500+"},
    {1917, "2600+"},
    {2000, "2600+"},
    {2083, "2800+"},
    {2100, "3000+"},
    {2133, "2800+"},
    {2167, "3000+"},
    {2200, "3200+"},
};

uint32_t NormalizeSpeed(uint32_t rawSpeed) {
    const uint32_t r = rawSpeed % 100;
    // Index 0 never qualifies (its entry is 0) and the last always does (r < 100).
    int i = 1;
    while (!(r < kFractionTable[i])) ++i;
    const uint32_t lo = kFractionTable[i - 1], hi = kFractionTable[i];
    return r - lo < hi - r ? rawSpeed - r + lo : rawSpeed - r + hi;
}

namespace {

// A rating table with its texts translated, built once on first use.
struct TranslatedRow {
    int32_t Speed;
    std::string Rating;
};

std::vector<TranslatedRow> Translated(std::span<const TMappingInfo> table) {
    std::vector<TranslatedRow> rows;
    rows.reserve(table.size());
    for (const TMappingInfo& row : table) rows.push_back({row.Speed, Translate(row.Rating)});
    return rows;
}

const std::vector<TranslatedRow>& Ratings256() {
    static const std::vector<TranslatedRow> rows = Translated(kRatingTable256);
    return rows;
}

const std::vector<TranslatedRow>& Ratings512() {
    static const std::vector<TranslatedRow> rows = Translated(kRatingTable512);
    return rows;
}

// The measuring worker: counts time-stamp-counter cycles over about 200 ms of the
// performance counter on a thread of the highest priority the process may take. The
// worker is not bound to a processor. It writes FMeasuredMHz before it ends, and Run()
// returns only after it has ended, which is the only synchronisation needed.
class TPulsimoThread {
public:
    // Creates the worker at time-critical priority, lets it measure and waits for its end.
    void Run() {
        CurrentPlatform().RunTimeCritical([this] { Execute(); });
    }

    // The measured clock truncated toward zero; 0 when the measurement gave no finite
    // clock that a 64-bit integer holds (a performance counter that did not advance or
    // reports a frequency of 0).
    int64_t GetMeasuredSpeed() const {
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (!std::isfinite(FMeasuredMHz) || FMeasuredMHz >= kLimit || FMeasuredMHz <= -kLimit) return 0;
        return static_cast<int64_t>(FMeasuredMHz);
    }

private:
    void Execute() { FMeasuredMHz = MeasureTimeStampRate(); }

    static uint64_t ReadTimeStampCounter() { return CurrentPlatform().TimeStampCounter(); }

    static double MeasureTimeStampRate() {
        Platform& platform = CurrentPlatform();
        // The time-stamp counter is read just before the performance counter at both
        // ends, so both clocks bracket the same interval in the same order.
        const uint64_t c0 = ReadTimeStampCounter();
        const uint64_t p0 = platform.PerformanceCounter();
        const uint32_t t0 = platform.TickCount();
        platform.Sleep(200);
        // At least 5 ms of the tick counter, also when it wraps at 2^32.
        while (static_cast<uint32_t>(platform.TickCount() - t0) < 5u) {
        }
        const uint64_t c1 = ReadTimeStampCounter();
        const uint64_t p1 = platform.PerformanceCounter();
        const uint64_t f = platform.PerformanceFrequency();

        const long double seconds = static_cast<long double>(p1 - p0) / static_cast<long double>(f);
        const long double cycles = static_cast<long double>(static_cast<int64_t>(c1 - c0));
        return static_cast<double>(cycles / seconds / 1'000'000.0L);
    }

    double FMeasuredMHz = 0;
};

class TProcessorSpeedInformation final : public Implements<IProcessorSpeedInformation> {
public:
    explicit TProcessorSpeedInformation(const CpuidSource& processor) : FProcessor(processor) {
        MeasureRawSpeed();
        FNormalizedSpeed = NormalizeSpeed(FRawSpeed);
    }

    Ref<ICpuNumber> GetRawSpeed() override { return NewNumber(FRawSpeed); }
    Ref<ICpuNumber> GetNormalizedSpeed() override { return NewNumber(FNormalizedSpeed); }
    std::string GetModelRating() override;

private:
    void MeasureRawSpeed() {
        TPulsimoThread thread;
        try {
            thread.Run();
        } catch (const std::exception&) {
            // The worker could not be started: no error is reported, the clock reads 0.
        }
        FRawSpeed = static_cast<uint32_t>(static_cast<uint64_t>(thread.GetMeasuredSpeed()));
    }

    const CpuidSource FProcessor;
    uint32_t FRawSpeed = 0;
    uint32_t FNormalizedSpeed = 0;
};

std::string TProcessorSpeedInformation::GetModelRating() {
    Ref<IProcessorInformation> processor = NewProcessorInformation(FProcessor);
    Ref<IProcessorVendor> vendor = processor->GetVendor();
    if (!vendor || vendor->GetVendor() != cvAmd) return {};
    const uint32_t speed = GetNormalizedSpeed()->GetValue();

    Ref<IProcessorCache> cache = processor->GetCache();
    Ref<ICacheInformation> level2 = cache ? cache->GetLevel2() : nullptr;
    if (!level2) return {};
    const std::vector<TranslatedRow>* table = nullptr;
    switch (level2->GetSize()->GetValue() / 1024) {
        case 256: table = &Ratings256(); break;
        case 512: table = &Ratings512(); break;
        default: return {};
    }
    for (const TranslatedRow& row : *table)
        if (static_cast<uint32_t>(row.Speed) == speed) return row.Rating;
    return {};
}

}  // namespace

Ref<IProcessorSpeedInformation> NewProcessorSpeedInformation(const CpuidSource& processor) {
    LibraryStart();
    return Make<IProcessorSpeedInformation, TProcessorSpeedInformation>(processor);
}

}  // namespace kv
