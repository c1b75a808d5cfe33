// A short text held inside a table row. A table of pointers to texts is rewritten at every
// start of a position-independent program (each of its pages copied to do so); a table of
// rows holding their texts is read straight from the program file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kv {

template <size_t Capacity>
class InlineText {
    static_assert(Capacity < 256, "the length is kept in one byte");

public:
    constexpr InlineText() = default;
    // From a literal that fits; a longer one does not compile.
    template <size_t Size>
        requires(Size <= Capacity + 1)
    consteval InlineText(const char (&text)[Size]) : size_(static_cast<uint8_t>(Size - 1)) {
        for (size_t i = 0; i < size_; ++i) text_[i] = text[i];
    }

    constexpr std::string_view View() const { return {text_, size_}; }
    constexpr operator std::string_view() const { return View(); }
    constexpr bool empty() const { return size_ == 0; }

private:
    char text_[Capacity] = {};
    uint8_t size_ = 0;
};

}  // namespace kv
