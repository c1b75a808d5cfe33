#include "kvCpu40/modern/Modern.h"

#include "kvCpu40/modern/CacheHierarchy.h"
#include "kvCpu40/modern/Flags.h"
#include "kvCpu40/modern/Frequencies.h"
#include "kvCpu40/modern/IsaLevel.h"
#include "kvCpu40/modern/Microarchitecture.h"
#include "kvCpu40/modern/Topology.h"

namespace kv::modern {

ModernInfo DecodeModern(const LeafTable& capture) {
    ModernInfo info;
    info.microarchitecture = DecodeMicroarchitecture(capture);
    info.isaLevel = DecodeIsaLevel(capture);
    info.hypervisor = DecodeHypervisor(capture);
    info.topology = DecodeTopology(capture);
    info.caches = DecodeCaches(capture);
    info.frequencies = DecodeFrequencies(capture);
    info.addressBits = DecodeAddressBits(capture);
    info.flags = DecodeFlags(capture);
    return info;
}

}  // namespace kv::modern
