// The real platform on the machine the tests run on.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kvCpu40/platform/LinuxPlatform.h"

namespace kv {
namespace {

class LinuxPlatformTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so each test gets its own platform object.
    std::shared_ptr<Platform> platform_ = MakeLinuxPlatform();
};

TEST_F(LinuxPlatformTest, Leaf0HoldsAVendorText) {
    const TCpuidRegisters r = platform_->ExecuteCpuid(0, 0);
    // The vendor text comes from EBX, EDX and ECX, in that order, four bytes each. It has no
    // terminator, so the string is built with an explicit length of 12.
    char vendor[12];
    std::memcpy(vendor, &r.Ebx, 4);
    std::memcpy(vendor + 4, &r.Edx, 4);
    std::memcpy(vendor + 8, &r.Ecx, 4);
    const std::string text(vendor, 12);
    // A zero byte anywhere in the twelve means a register came back incomplete.
    EXPECT_EQ(text.find('\0'), std::string::npos) << text;
    EXPECT_GT(r.Eax, 0u);
}

TEST_F(LinuxPlatformTest, AffinityReadsAndWritesTheCallingThread) {
    // The rest of the test needs a writable mask; asserting stops it here instead of failing every
    // later check.
    ASSERT_TRUE(platform_->CanSetAffinity());
    const AffinityMask original = platform_->ReadAffinity();
    // Lowest() below needs at least one processor in the mask.
    ASSERT_FALSE(original.Empty());

    platform_->WriteAffinity(original);
    EXPECT_EQ(platform_->ReadAffinity(), original);

    const AffinityMask single = AffinityMask::Single(static_cast<uint32_t>(original.Lowest()));
    platform_->WriteAffinity(single);
    const AffinityMask bound = platform_->ReadAffinity();
    platform_->WriteAffinity(AffinityMask());  // refused by the system, and ignored
    const AffinityMask afterEmpty = platform_->ReadAffinity();
    platform_->WriteAffinity(original);
    // The checks come only after the original mask is written back, so the thread is restored
    // before any comparison.
    EXPECT_EQ(bound, single);
    EXPECT_EQ(afterEmpty, single);
    EXPECT_EQ(platform_->ReadAffinity(), original);
}

TEST_F(LinuxPlatformTest, RunBoundRunsAThreadOnEachProcessorAtOnce) {
    const AffinityMask original = platform_->ReadAffinity();
    std::vector<uint32_t> processors;
    // This collects every processor the thread may use, in ascending order.
    for (uint32_t p = 0; p < original.Width(); ++p)
        if (original.Test(p)) processors.push_back(p);
    std::vector<int> ranOn(processors.size(), -1);
    // running counts the workers inside the body at this moment; mostAtOnce keeps the highest
    // value it reached.
    std::atomic<int> running{0}, mostAtOnce{0};
    ASSERT_TRUE(platform_->RunBound(processors, [&](uint32_t processor) {
        const int now = ++running;
        int most = mostAtOnce;
        // This raises the peak only while now exceeds it. A failed exchange reloads most, so a
        // larger peak written by another worker ends the loop.
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now)) {
        }
        // Each worker writes only its own slot, found by its processor number, so the vector needs
        // no lock.
        const auto at = std::find(processors.begin(), processors.end(), processor) - processors.begin();
        ranOn[static_cast<size_t>(at)] = platform_->RunningProcessor();
        // The sleep keeps each worker in the body long enough to overlap the others. With 8
        // processors, mostAtOnce reaches 8 only if all 8 ran together.
        platform_->Sleep(20);
        --running;
    }));
    // A slot still at -1 means no worker ran for that processor.
    for (size_t i = 0; i < processors.size(); ++i) EXPECT_EQ(ranOn[i], static_cast<int>(processors[i]));
    EXPECT_EQ(mostAtOnce, static_cast<int>(processors.size()));
    EXPECT_EQ(platform_->ReadAffinity(), original);  // the caller is not bound

    // A processor the process may not use: no thread runs the work, also not on the others.
    bool ran = false;
    EXPECT_FALSE(platform_->RunBound({processors[0], 8191}, [&](uint32_t) { ran = true; }));
    EXPECT_FALSE(ran);
}

// Each counter counts the cycles of a chain run between two reads, or says why it cannot.
TEST_F(LinuxPlatformTest, CycleCountersCountAChainOrSayWhyNot) {
    // Binding first makes both counters watch the processor that runs the chain.
    platform_->RunBound({static_cast<uint32_t>(platform_->ReadAffinity().Lowest())}, [&](uint32_t processor) {
        for (const bool aperf : {false, true}) {
            std::string why;
            const std::unique_ptr<CycleCounter> counter =
                aperf ? platform_->OpenAperf(processor, why) : platform_->OpenThreadCycles(processor, why);
            if (!counter) {
                // A counter that cannot open must name the interface it tried: the device folder
                // for APERF, the system call for thread cycles.
                EXPECT_NE(why.find(aperf ? "/dev/cpu/" : "perf_event_open"), std::string::npos) << why;
                continue;
            }
            uint64_t before = 0, after = 0;
            ASSERT_TRUE(counter->Read(before));
            platform_->RunChain(ChainKind::Add, 1'000'000);
            ASSERT_TRUE(counter->Read(after));
            // Each of the 1,000,000 chained adds is taken to cost at least one cycle.
            EXPECT_GE(after - before, 1'000'000u) << (aperf ? "APERF" : "cycles");
        }
    });
}

TEST_F(LinuxPlatformTest, KernelFilesAreReadAnewEachTime) {
    const std::optional<std::string> stat = platform_->ReadKernelFile("/proc/stat");
    ASSERT_TRUE(stat);
    EXPECT_TRUE(stat->starts_with("cpu ")) << *stat;
    // The trailing newline is dropped: writing "1\n" must read back as "1".
    EXPECT_FALSE(stat->ends_with("\n"));
    // A file read more than once is kept open: each read still gives what it holds now.
    char folder[] = "/tmp/kernel-file-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/value";
    // "333333" is followed by "4", so a shorter content must not keep the tail of a longer one.
    for (const char* value : {"1", "22", "333333", "4"}) {
        // Written in place, as the kernel's files change: the same file, another content.
        FILE* file = std::fopen(path.c_str(), "r+");
        if (!file) file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fprintf(file, "%s\n", value), static_cast<int>(std::strlen(value)) + 1);
        // "r+" does not truncate. After "333333\n" (7 bytes), writing "4\n" would otherwise leave
        // 7 bytes; truncating leaves 2.
        ASSERT_EQ(ftruncate(fileno(file), static_cast<off_t>(std::strlen(value) + 1)), 0);
        std::fclose(file);
        // The fallback text matches no case, so an unreadable file fails the comparison.
        EXPECT_EQ(platform_->ReadKernelFile(path).value_or("unreadable"), value);
    }
    std::remove(path.c_str());
    rmdir(folder);
    EXPECT_FALSE(platform_->ReadKernelFile("/proc/no such file"));

    // /proc's lists of many records come a page at a time, each read shorter than asked: read
    // whole all the same. smaps holds a block of lines a mapping, maps a line.
    const std::string smaps = platform_->ReadKernelFile("/proc/self/smaps").value_or("");
    std::ifstream maps("/proc/self/maps");
    // maps has one line per mapping, so its newlines count the mappings.
    const auto mappings = std::count(std::istreambuf_iterator<char>(maps), {}, '\n');
    const auto blocks = [&smaps] {
        ptrdiff_t count = 0;
        // Each smaps block has one VmFlags line, and it is never the block's first line, so
        // counting "\nVmFlags:" counts the blocks.
        for (size_t at = smaps.find("\nVmFlags:"); at != std::string::npos; at = smaps.find("\nVmFlags:", at + 1))
            ++count;
        return count;
    }();
    // Over 16 KiB means the text spans several pages.
    EXPECT_GT(smaps.size(), 16384u);
    // Mappings come and go between the two reads (many under the sanitizers); a read cut after
    // its first page would hold a few blocks.
    EXPECT_GT(blocks * 2, mappings);

    const std::vector<std::string> names = platform_->ListKernelFolder("/sys/devices/system/cpu");
    // The listing must be sorted, and cpu0 must appear on any system with a processor.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_NE(std::find(names.begin(), names.end(), "cpu0"), names.end());
    EXPECT_TRUE(platform_->ListKernelFolder("/sys/no such folder").empty());
}

TEST_F(LinuxPlatformTest, ProcessorCountersOfAWholeProcessorCountOrSayWhyNot) {
    std::string why;
    std::unique_ptr<CycleCounter> cycles = platform_->OpenProcessorCounter(0, ProcessorEvent::Cycles, why);
    if (!cycles) {
        // The reason names the call, the event and the processor.
        EXPECT_NE(why.find("perf_event_open of the cycles of processor 0"), std::string::npos) << why;
        return;
    }
    std::unique_ptr<CycleCounter> reference = platform_->OpenProcessorCounter(0, ProcessorEvent::Reference, why);
    // Once the cycle counter opens, the reference counter is expected to open as well.
    ASSERT_TRUE(reference) << why;
    uint64_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    ASSERT_TRUE(cycles->Read(c0) && reference->Read(r0));
    // Binding the work to processor 0 puts the chain where both counters watch.
    platform_->RunBound({0}, [&](uint32_t) { platform_->RunChain(ChainKind::Add, 10'000'000); });
    ASSERT_TRUE(cycles->Read(c1) && reference->Read(r1));
    EXPECT_GE(c1 - c0, 10'000'000u);
    // Reference cycles run at their own rate, so they only have to advance.
    EXPECT_GT(r1, r0);
}

TEST_F(LinuxPlatformTest, ProcessorCountIsTheOnlineCount) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_EQ(platform_->ProcessorCount(), static_cast<uint32_t>(online));
    // A second call must agree with the first.
    EXPECT_EQ(platform_->ProcessorCount(), static_cast<uint32_t>(online));  // read again
}

// The count sums ranges and single numbers: "0-3,8,10-11" gives 4 + 1 + 2 = 7. One trailing
// newline is accepted. A reversed range, an empty element, a second newline, a letter or a space
// gives 0 instead of a partial count.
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
    // A frequency of 1e9 makes the counter nanoseconds, so a 2 ms sleep is 2,000,000 counts.
    EXPECT_EQ(platform_->PerformanceFrequency(), 1'000'000'000u);
    const uint64_t tsc = platform_->TimeStampCounter();
    const uint64_t perf = platform_->PerformanceCounter();
    platform_->Sleep(2);
    // A sleep never ends early, so at least its length has passed.
    EXPECT_GE(platform_->PerformanceCounter() - perf, 2'000'000u);
    EXPECT_GT(platform_->TimeStampCounter(), tsc);
    // Ticks are the same clock in milliseconds (compared modulo 2^32).
    const uint32_t before = platform_->TickCount();
    // This turns nanoseconds into milliseconds; the middle value must lie between the two tick
    // reads.
    const uint32_t between = static_cast<uint32_t>(platform_->PerformanceCounter() / 1'000'000);
    const uint32_t after = platform_->TickCount();
    // Unsigned differences stay correct across a wrap. With before = 4294967295, between = 0 and
    // after = 1, the differences are 1 and 2.
    EXPECT_LE(between - before, after - before);
}

TEST_F(LinuxPlatformTest, RunTimeCriticalRunsTheWorkOnAnotherThreadAndWaits) {
    // getpriority can return -1 as a real value, so errno is cleared before the call.
    errno = 0;
    const int callerNice = getpriority(PRIO_PROCESS, 0);
    std::thread::id ranOn;
    bool finished = false;
    int policy = -1;
    sched_param param{};
    int nice = 0;
    // The worker writes these locals, and they are read only after RunTimeCritical returns;
    // finished shows that the call waited.
    platform_->RunTimeCritical([&] {
        ranOn = std::this_thread::get_id();
        pthread_getschedparam(pthread_self(), &policy, &param);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the caller must wait for this
        finished = true;
    });
    EXPECT_TRUE(finished);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    // The work ran either under SCHED_FIFO at its top priority, or without that right at a nice
    // value no higher than the caller's.
    if (policy == SCHED_FIFO) {
        EXPECT_EQ(param.sched_priority, sched_get_priority_max(SCHED_FIFO));
    } else {
        EXPECT_LE(nice, callerNice);
    }
}

TEST_F(LinuxPlatformTest, RunTimeCriticalPassesOnAFailureOfTheWork) {
    // An exception thrown by the work on the other thread must reach the caller with its type
    // intact.
    EXPECT_THROW(platform_->RunTimeCritical([] { throw std::runtime_error("work failed"); }), std::runtime_error);
}

}  // namespace
}  // namespace kv
