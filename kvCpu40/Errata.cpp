// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Errata.h"

namespace kv {

Ref<IProcessorUsage> NewProcessorUsage(uint8_t) { return {}; }
Ref<IProcessorErrata> NewProcessorErrata(uint8_t) { return {}; }

}  // namespace kv
