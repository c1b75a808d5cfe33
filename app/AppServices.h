// Everything the windows take from outside: the library's answers, the machine and its live
// samples, the two counters, the
// effective clock, the opener, the local address, the site's base address and the timer
// periods. Tests put fakes here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Addresses.h"
#include "app/Counters.h"
#include "app/LiveSample.h"
#include "app/LocalAddress.h"
#include "app/ProcessorFacts.h"
#include "app/RealClock.h"
#include "app/ShellOpen.h"
#include "app/SpeedResult.h"
#include "app/SpeedTest.h"
#include "common/MachinePicture.h"

namespace pulsimo {

inline std::string SystemLocalAddress() {
    std::string host, address, error;
    GetLocalAddress(host, address, error);
    return address;
}

struct AppServices {
    FactsSource gather = GatherProcessorInfo;
    std::function<uint32_t()> tickCount = SystemTickCount;
    std::function<uint64_t()> timeStampCounter = SystemTimeStampCounter;
    RealClockSource realClock = MeasureRealClock;
    Spawner spawn = SpawnDetached;
    std::function<std::string()> localAddress = SystemLocalAddress;
    std::string baseAddress = ScoreServer();
    std::string decimalSeparator = UserDecimalSeparator();
    int passIntervalMs = SpeedTest::kPassIntervalMs;
    int animIntervalMs = SpeedTest::kAnimIntervalMs;
    int blinkIntervalMs = kBlinkIntervalMs;
    int adIntervalMs = kBannerIntervalMs;
    // The machine window's: this machine's processors as its picture shows them, and the
    // machine as it runs.
    std::function<common::MachinePictureInput()> describeMachine = DescribeThisMachine;
    LiveSourceFactory watchMachine = WatchThisMachine;
};

}  // namespace pulsimo
