#include "kvCpu40/modern/Modern.h"

#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/Flags.h"
#include "kvCpu40/modern/Frequencies.h"
#include "kvCpu40/modern/IsaLevel.h"
#include "kvCpu40/modern/Microarchitecture.h"
#include "kvCpu40/modern/Topology.h"

namespace kv::modern {

ModernInfo DecodeModern(const LeafTable& capture) {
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
    return info;
}

}  // namespace kv::modern
