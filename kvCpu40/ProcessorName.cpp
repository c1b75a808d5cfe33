// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "ProcessorName.h"

namespace kv {

Ref<IProcessorName> NewProcessorName(uint8_t) { return {}; }

}  // namespace kv
