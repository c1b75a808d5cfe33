// PENDING: replaced when this object is built; until then the facade slot answers nothing.
#include "Serial.h"

namespace kv {

Ref<IProcessorSerial> NewProcessorSerial(uint8_t) { return {}; }

}  // namespace kv
