/*
 * Builds ModernInfo from one capture by computing the processor's Identity once and handing it,
 * with the capture, to each decoder, each of which fills one field. An XCR0 value, when given,
 * then adjusts the ISA level and fills the two register-state fields.
 */
#include "kvCpu40/modern/Modern.h"

#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/Flags.h"
#include "kvCpu40/modern/Frequencies.h"
#include "kvCpu40/modern/IsaLevel.h"
#include "kvCpu40/modern/Microarchitecture.h"
#include "kvCpu40/modern/OsState.h"
#include "kvCpu40/modern/Topology.h"

namespace kv::modern {

ModernInfo DecodeModern(const LeafTable& capture, std::optional<uint64_t> xcr0) {
    const Identity identity = Identify(capture);
    ModernInfo info;
    info.microarchitecture = DecodeMicroarchitecture(capture, identity);
    info.isaLevel = DecodeIsaLevel(capture, identity);
    info.hypervisor = DecodeHypervisor(capture, identity);
    info.topology = DecodeTopology(capture, identity);
    info.caches = DecodeCaches(capture, identity);
    info.frequencies = DecodeFrequencies(capture, identity);
    info.addressBits = DecodeAddressBits(capture, identity);
    info.flags = DecodeFlags(capture, identity);
    info.avx10Version = DecodeAvx10Version(capture, identity);
    if (xcr0) {
        // Narrows the level already decoded from the capture, so it must run after DecodeIsaLevel;
        // without xcr0, osEnabled stays nullopt and osKeepsOff empty.
        info.isaLevel = IsaLevelEnabled(info.isaLevel, *xcr0);
        info.osEnabled = EnabledStates(*xcr0);
        info.osKeepsOff = StatesKeptOff(capture, identity, *xcr0);
    }
    return info;
}

}  // namespace kv::modern
