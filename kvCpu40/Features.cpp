// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Features.h"

namespace kv {

Ref<IProcessorFeatures> NewProcessorFeatures(uint8_t) { return {}; }

}  // namespace kv
