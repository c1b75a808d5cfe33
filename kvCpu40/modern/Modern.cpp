#include "Modern.h"

#include "CacheHierarchy.h"
#include "Flags.h"
#include "Frequencies.h"
#include "IsaLevel.h"
#include "Microarchitecture.h"
#include "Topology.h"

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
