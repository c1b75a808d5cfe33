// A modern decoder run on a capture with that capture's identity, as DecodeModern runs each.
#pragma once

#include "kvCpu40/cpuid/Identity.h"
#include "kvCpu40/cpuid/LeafTable.h"

namespace kv {

template <typename Decoder>
auto Decoded(Decoder decode, const LeafTable& capture) {
    return decode(capture, Identify(capture));
}

}  // namespace kv
