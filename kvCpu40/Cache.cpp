// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Cache.h"

namespace kv {

Ref<IProcessorCache> NewProcessorCache(uint8_t) { return {}; }

}  // namespace kv
