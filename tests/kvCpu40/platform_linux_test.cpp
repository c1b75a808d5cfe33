// The real platform on the machine the tests run on.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "kvCpu40/platform/LinuxPlatform.h"

namespace kv {
namespace {

class LinuxPlatformTest : public ::testing::Test {
protected:
    std::shared_ptr<Platform> platform_ = MakeLinuxPlatform();
};

TEST_F(LinuxPlatformTest, Leaf0HoldsAVendorText) {
    const TCpuidRegisters r = platform_->ExecuteCpuid(0, 0);
    char vendor[12];
    std::memcpy(vendor, &r.Ebx, 4);
    std::memcpy(vendor + 4, &r.Edx, 4);
    std::memcpy(vendor + 8, &r.Ecx, 4);
    const std::string text(vendor, 12);
    EXPECT_EQ(text.find('\0'), std::string::npos) << text;
    EXPECT_GT(r.Eax, 0u);
}

TEST_F(LinuxPlatformTest, AffinityReadsAndWritesTheCallingThread) {
    ASSERT_TRUE(platform_->CanSetAffinity());
    const AffinityMask original = platform_->ReadAffinity();
    ASSERT_FALSE(original.Empty());

    platform_->WriteAffinity(original);
    EXPECT_EQ(platform_->ReadAffinity(), original);

    const AffinityMask single = AffinityMask::Single(static_cast<uint32_t>(original.Lowest()));
    platform_->WriteAffinity(single);
    const AffinityMask bound = platform_->ReadAffinity();
    platform_->WriteAffinity(AffinityMask());  // refused by the system, and ignored
    const AffinityMask afterEmpty = platform_->ReadAffinity();
    platform_->WriteAffinity(original);
    EXPECT_EQ(bound, single);
    EXPECT_EQ(afterEmpty, single);
    EXPECT_EQ(platform_->ReadAffinity(), original);
}

TEST_F(LinuxPlatformTest, ProcessorCountIsTheOnlineCount) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(platform_->ProcessorCount(), static_cast<uint32_t>(online));
    EXPECT_EQ(platform_->ProcessorCount(), static_cast<uint32_t>(online));  // read again
}

TEST(ProcessorList, CountsRanges) {
    struct Case {
        const char* list;
        uint32_t count;
    };
    const Case cases[] = {
        {"0\n",           1            },
        {"0-1\n",         2            },
        {"0-3,8,10-11\n", 7            },
        {"0-3,8,10-11",   7            },
        {"5-5",           1            },
        {"0-999999999",   1'000'000'000},
        {"",              0            },
        {"\n",            0            },
        {"3-1",           0            },
        {"0-",            0            },
        {"-1",            0            },
        {"0,,1",          0            },
        {"0,",            0            },
        {"0-1\n\n",       0            },
        {"a",             0            },
        {"0 - 1",         0            },
        {"1234567890",    0            },
    };
    for (const Case& c : cases) EXPECT_EQ(CountProcessorList(c.list), c.count) << '"' << c.list << '"';
}

TEST_F(LinuxPlatformTest, CountersMove) {
    EXPECT_EQ(platform_->PerformanceFrequency(), 1'000'000'000u);
    const uint64_t tsc = platform_->TimeStampCounter();
    const uint64_t perf = platform_->PerformanceCounter();
    platform_->Sleep(2);
    // A sleep never ends early, so at least its length has passed.
    EXPECT_GE(platform_->PerformanceCounter() - perf, 2'000'000u);
    EXPECT_GT(platform_->TimeStampCounter(), tsc);
    // Ticks are the same clock in milliseconds (compared modulo 2^32).
    const uint32_t before = platform_->TickCount();
    const uint32_t between = static_cast<uint32_t>(platform_->PerformanceCounter() / 1'000'000);
    const uint32_t after = platform_->TickCount();
    EXPECT_LE(between - before, after - before);
}

TEST_F(LinuxPlatformTest, RunTimeCriticalRunsTheWorkOnAnotherThreadAndWaits) {
    errno = 0;
    const int callerNice = getpriority(PRIO_PROCESS, 0);
    std::thread::id ranOn;
    bool finished = false;
    int policy = -1;
    sched_param param{};
    int nice = 0;
    platform_->RunTimeCritical([&] {
        ranOn = std::this_thread::get_id();
        pthread_getschedparam(pthread_self(), &policy, &param);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the caller must wait for this
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    if (policy == SCHED_FIFO) {
        EXPECT_EQ(param.sched_priority, sched_get_priority_max(SCHED_FIFO));
    } else {
        EXPECT_LE(nice, callerNice);
    }
}

TEST_F(LinuxPlatformTest, RunTimeCriticalPassesOnAFailureOfTheWork) {
    EXPECT_THROW(platform_->RunTimeCritical([] { throw std::runtime_error("work failed"); }), std::runtime_error);
}

}  // namespace
}  // namespace kv
