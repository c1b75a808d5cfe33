// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Speed.h"

namespace kv {

Ref<IProcessorSpeedInformation> NewProcessorSpeedInformation(uint8_t) { return {}; }

}  // namespace kv
