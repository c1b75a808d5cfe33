// Immutable value objects through which the library hands out every hardware number and
// flag, with their fixed text forms.
#pragma once

#include <cstdint>
#include <string>

#include "kvCpu40/Interface.h"

namespace kv {

class ICpuBoolean : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{D34AD555-2CF5-4E92-B386-686008F03F41}");
    virtual bool GetValue() = 0;
    virtual std::string AsYesNo() = 0;
    virtual std::string AsString() = 0;
    virtual std::string AsOnOff() = 0;
};

class ICpuWord : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{DE266303-9F21-44F8-A839-2096DB26CD9E}");
    virtual uint8_t GetHighByte() = 0;
    virtual uint8_t GetLowByte() = 0;
    virtual uint16_t GetValue() = 0;
};

class ICpuNumber : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{A1013670-1034-4493-97F4-1E421855EB94}");
    virtual uint32_t GetValue() = 0;
    virtual std::string AsString() = 0;
    virtual Ref<ICpuWord> GetHighWord() = 0;
    virtual Ref<ICpuWord> GetLowWord() = 0;
    virtual uint8_t GetBitCount() = 0;
    virtual Ref<ICpuBoolean> GetBit(int index) = 0;
    virtual std::string AsSize() = 0;
    virtual std::string AsHex() = 0;
    virtual std::string AsFrequency() = 0;
    virtual std::string AsChars() = 0;
    virtual std::string AsDotted() = 0;
};

class TCpuBoolean final : public Implements<ICpuBoolean> {
public:
    explicit TCpuBoolean(bool value) : value_(value) {}
    bool GetValue() override { return value_; }
    std::string AsYesNo() override;
    std::string AsString() override;
    std::string AsOnOff() override;

private:
    const bool value_;
};

class TCpuWord final : public Implements<ICpuWord> {
public:
    explicit TCpuWord(uint16_t value) : value_(value) {}
    uint8_t GetHighByte() override { return static_cast<uint8_t>(value_ >> 8); }
    uint8_t GetLowByte() override { return static_cast<uint8_t>(value_ & 0xFF); }
    uint16_t GetValue() override { return value_; }

private:
    const uint16_t value_;
};

class TCpuNumber final : public Implements<ICpuNumber> {
public:
    explicit TCpuNumber(uint32_t value) : value_(value) {}
    uint32_t GetValue() override { return value_; }
    std::string AsString() override;
    Ref<ICpuWord> GetHighWord() override;
    Ref<ICpuWord> GetLowWord() override;
    uint8_t GetBitCount() override;
    Ref<ICpuBoolean> GetBit(int index) override;
    std::string AsSize() override;
    std::string AsHex() override;
    std::string AsFrequency() override;
    std::string AsChars() override;
    std::string AsDotted() override;

private:
    const uint32_t value_;
};

// A boolean holds nothing but its value, so every one handed out is one of two shared
// objects: the library hands out hundreds of them for one report.
inline Ref<ICpuBoolean> NewBoolean(bool value) {
    static const Ref<ICpuBoolean> kFalse = Make<ICpuBoolean, TCpuBoolean>(false);
    static const Ref<ICpuBoolean> kTrue = Make<ICpuBoolean, TCpuBoolean>(true);
    return value ? kTrue : kFalse;
}
inline Ref<ICpuWord> NewWord(uint16_t value) { return Make<ICpuWord, TCpuWord>(value); }
inline Ref<ICpuNumber> NewNumber(uint32_t value) { return Make<ICpuNumber, TCpuNumber>(value); }

// AsFrequency's text as the C locale writes it, English with '.' before the tenths
// ("2.5 Ghz", "933 Mhz"), whatever the user's locale: for output that programs read.
std::string FrequencyInC(uint32_t mhz);

}  // namespace kv
