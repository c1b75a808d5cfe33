// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Signature.h"

namespace kv {

Ref<IProcessorSignature> NewProcessorSignature(uint8_t) { return {}; }

}  // namespace kv
