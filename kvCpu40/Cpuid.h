// One CPUID leaf executed on one chosen processor, the temporary binding of the process to
// that processor, and the leaf ranges (levels) a leaf can belong to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"
#include "kvCpu40/cpuid/LeafTable.h"
#include "kvCpu40/cpuid/Ranges.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

// The three ranges of leaves and their base leaves.
enum TCpuidLevel : uint8_t {
    clStandard = 0,   // base leaf 0
    clExtended = 1,   // base leaf 0x80000000
    clTransmeta = 2,  // base leaf 0x80860000
};

// The base leaf of a level; the standard one for any value outside the three levels.
uint32_t BaseLeaf(TCpuidLevel level);

// Where one processor's CPUID answers come from. A processor number is the live processor:
// every read binds to it under the library's binding rules and executes CPUID there. A
// capture is a processor read once (a processor of a dump, or of this machine): reads look
// its answers up and never touch the machine, whatever its number. Every object of the
// library is built for one source and reads through it.
class CpuidSource {
public:
    CpuidSource(uint8_t processor) : processor_(processor) {}  // NOLINT(google-explicit-constructor)
    // number is what the objects report as their processor; capture must not be null.
    CpuidSource(std::shared_ptr<const LeafTable> capture, uint8_t number)
        : capture_(std::move(capture)), processor_(number) {}

    uint8_t Processor() const { return processor_; }
    // The capture read, nullptr for the live processor.
    const LeafTable* Capture() const { return capture_.get(); }

    // Whether leaf is at most the highest leaf of its level; live, evaluated anew, bound.
    bool IsLeafSupported(uint32_t leaf) const;
    // The registers of leaf (sub-leaf 0), four zeros where IsLeafSupported says no; live, bound
    // to the processor and executed repeatCount times in a row (the last execution's). A live
    // processor the kernel refuses to bind to reads as four zeros and unsupported leaves: what
    // would run is another processor's answer.
    TCpuidRegisters Read(uint32_t leaf, int32_t repeatCount) const;

private:
    std::shared_ptr<const LeafTable> capture_;
    uint8_t processor_;
};

// Holding a reference keeps the process bound to one processor; releasing the last
// reference restores the affinity that was in force before.
class ICpuAffinity : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{51581B4D-BF14-46F3-BD0A-40C19E425B9A}");
};

// One leaf, executed once (repeat count times in a row) at construction on one processor.
// A leaf outside its level's range is not executed and reads as four zero registers.
class ICpuid : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{CA8D4D57-6BF4-4608-960D-670376601885}");
    virtual uint8_t GetProcessor() = 0;
    virtual uint32_t GetLeaf() = 0;
    virtual int32_t GetRepeatCount() = 0;
    // 16 characters: AsChars of EAX, EBX, ECX and EDX in this order.
    virtual std::string AsString() = 0;
    // Evaluated anew at every call: binds and reads the level's base leaf again.
    virtual Ref<ICpuBoolean> GetSupported() = 0;
    virtual Ref<ICpuNumber> GetEax() = 0;
    virtual Ref<ICpuNumber> GetEbx() = 0;
    virtual Ref<ICpuNumber> GetEcx() = 0;
    virtual Ref<ICpuNumber> GetEdx() = 0;
};

// The level a leaf belongs to.
TCpuidLevel GetCpuidLevel(uint32_t leaf);
// EAX of the level's base leaf on the current processor; 0 for a value outside the three
// levels.
uint32_t ReadMaxLeaf(TCpuidLevel level);
// Whether leaf is at most the highest leaf of its level, on the current processor.
bool IsLeafSupported(uint32_t leaf);
// IsLeafSupported while bound to the given processor.
bool IsLeafSupportedOn(uint8_t processor, uint32_t leaf);
// CPUID with EAX = leaf, repeatCount times in a row; the registers of the last execution.
TCpuidRegisters ExecuteCpuid(uint32_t leaf, int32_t repeatCount);

Ref<ICpuid> NewCpuid(const CpuidSource& processor, uint32_t leaf, int32_t repeatCount);
Ref<ICpuAffinity> NewCpuAffinity(uint8_t processor);

}  // namespace kv
