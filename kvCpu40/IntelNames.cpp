// Temporary Intel lookup until the Intel name tables are built: every Intel processor
// without a brand string gets the fallback text with the prefix "Intel ".
#include "ProcessorName.h"

namespace kv {

namespace {

class TIntelProcessorLookup final : public Implements<IProcessorLookup> {
public:
    explicit TIntelProcessorLookup(uint8_t processor) : processor_(processor) {}
    std::string GetName() override { return FallbackProcessorName(cvIntel, processor_); }

private:
    const uint8_t processor_;
};

}  // namespace

Ref<IProcessorLookup> NewIntelProcessorLookup(uint8_t processor) {
    return Make<IProcessorLookup, TIntelProcessorLookup>(processor);
}

}  // namespace kv
