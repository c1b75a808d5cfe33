// The interface for other programs, used as they use it: only kv.h, on this machine, from
// several threads at once. Built on its own because this machine is read once per process.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "kvCpu40/kv.h"

namespace {

constexpr int kThreads = 8;

// The calling thread's affinity.
cpu_set_t Affinity() {
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return set;
}

std::string DumpPath(const char* name) { return std::string(PULSIMO_TEST_DATA) + "/dumps/" + name; }

// Runs work(thread number) on kThreads threads that start together.
template <typename Work>
void OnThreads(Work work) {
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            work(t);
        });
    for (std::thread& thread : threads) thread.join();
}

TEST(ApiTest, ThisMachineIsReadOnceForEveryThreadAndLeavesEachThreadWhereItWas) {
    // Each thread pinned to a processor of its own choosing before the first call, as a
    // program's worker threads may be.
    const cpu_set_t all = Affinity();
    std::vector<const kv::Machine*> seen(kThreads);
    std::vector<int> moved(kThreads, 0);
    OnThreads([&](int t) {
        int chosen = -1;
        for (int cpu = 0, found = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all) && found++ == t % CPU_COUNT(&all)) chosen = cpu;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(chosen, &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        seen[t] = &kv::ThisMachine();
        const cpu_set_t after = Affinity();
        moved[t] = !CPU_EQUAL(&after, &one);
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
        EXPECT_EQ(moved[t], 0) << "thread " << t << "'s affinity changed";
    }

    const kv::Machine& machine = kv::ThisMachine();
    EXPECT_EQ(&machine, seen[0]);
    ASSERT_GT(machine.threads, 0u);
    EXPECT_EQ(machine.processors.size(), machine.threads);
    EXPECT_GE(machine.cores, machine.packages);
    EXPECT_FALSE(machine.coreTypes.empty());
    EXPECT_NE(machine.isaLevel, kv::IsaLevel::Unknown);
    // Every x86 processor since the 486DX has a floating-point unit on chip.
    EXPECT_TRUE(machine.Has("fpu"));
    for (const kv::MachineCoreType& type : machine.coreTypes) EXPECT_TRUE(machine.HasOn("fpu", type.coreType));
    for (const kv::Note& note : machine.notes) EXPECT_FALSE(kv::NoteText(note).empty());
}

TEST(ApiTest, DumpsAreReadFromEveryThreadAlike) {
    // Two Pentium III packages of one core each.
    const kv::Machine expected = kv::ReadDump(DumpPath("intel-pentium3-katmai-dual-0673.txt"));
    EXPECT_EQ(expected.packages, 2u);
    EXPECT_EQ(expected.threads, 2u);
    EXPECT_EQ(expected.isaLevel, kv::IsaLevel::I686);
    EXPECT_EQ(kv::IsaLevelName(expected.isaLevel), "i686");
    EXPECT_TRUE(expected.Has("sse"));
    EXPECT_FALSE(expected.Has("sse2"));

    std::vector<int> same(kThreads, 0);
    OnThreads([&](int t) { same[t] = kv::ReadDump(DumpPath("intel-pentium3-katmai-dual-0673.txt")) == expected; });
    EXPECT_EQ(std::count(same.begin(), same.end(), 1), kThreads);
}

TEST(ApiTest, ADumpThatCannotBeReadThrowsOneLineNamingIt) {
    const std::string missing = DumpPath("no-such-dump.txt");
    try {
        kv::ReadDump(missing);
        FAIL() << "no error";
    } catch (const kv::DumpError& error) {
        const std::string what = error.what();
        EXPECT_EQ(what.rfind(missing, 0), 0u) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// The processors in a set, lowest first.
std::vector<uint32_t> Members(const cpu_set_t& set) {
    std::vector<uint32_t> members;
    for (uint32_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) members.push_back(cpu);
    return members;
}

TEST(ApiTest, ClocksAreMeasuredOnRequestWithoutMovingTheCaller) {
    const cpu_set_t before = Affinity();
    const uint32_t first = Members(before).front();
    const std::vector<kv::CpuClock> clocks = kv::MeasureClocks({{first}, false, 20});
    const cpu_set_t after = Affinity();
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    ASSERT_EQ(clocks.size(), 1u);
    EXPECT_EQ(clocks[0].cpu, first);
    EXPECT_EQ(clocks[0].allMHz, 0u);
    const std::vector<std::string> methods = {"cycles", "aperf", "chain", "none"};
    EXPECT_NE(std::find(methods.begin(), methods.end(), clocks[0].method), methods.end()) << clocks[0].method;
    if (clocks[0].method == "none") {
        EXPECT_EQ(clocks[0].aloneMHz, 0u);
        EXPECT_FALSE(clocks[0].why.empty());
    } else {
        EXPECT_GT(clocks[0].aloneMHz, 0u);
    }
    // A processor the machine does not have is left out.
    EXPECT_TRUE(kv::MeasureClocks({{100000}, false, 20}).empty());
}

// A program started on one processor (as under taskset -c N) has its effective clocks measured
// there alone, under that processor's own number, though the machine reads every processor.
TEST(ApiTest, ClocksAreMeasuredOnlyWhereTheProcessMayRun) {
    const cpu_set_t all = Affinity();
    const std::vector<uint32_t> members = Members(all);
    if (members.size() < 2) GTEST_SKIP() << "needs two processors to choose from";
    cpu_set_t last;
    CPU_ZERO(&last);
    CPU_SET(members.back(), &last);
    ASSERT_EQ(sched_setaffinity(0, sizeof last, &last), 0);
    const std::vector<kv::CpuClock> every = kv::MeasureClocks({{}, true, 20});
    const std::vector<kv::CpuClock> asked = kv::MeasureClocks({
        {members.front(), members.back()},
        false, 20
    });
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(every.size(), 1u);
    EXPECT_EQ(every[0].cpu, members.back());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].cpu, members.back());
    EXPECT_GE(kv::ThisMachine().processors.size(), members.size()) << "every processor is read";
}

}  // namespace
