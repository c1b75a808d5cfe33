/*
 * The returned function shares one sampler, made here, across all its calls.
 */
#include "app/LiveSample.h"

#include <memory>

namespace pulsimo {

LiveSource WatchThisMachine() {
    auto sampler = std::make_shared<kv::LiveSampler>();
    return [sampler] { return sampler->Sample(); };
}

}  // namespace pulsimo
