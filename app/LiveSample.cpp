#include "app/LiveSample.h"

namespace pulsimo {

// Nothing is read yet: every sample is empty.
LiveSource WatchThisMachine() {
    return [] { return LiveSample{}; };
}

}  // namespace pulsimo
