// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Vendor.h"

namespace kv {

Ref<IProcessorVendor> NewProcessorVendor(uint8_t) { return {}; }

}  // namespace kv
