#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>

#include "kvCpu40/platform/Platform.h"

namespace kv {

AffinityMask AffinityMask::Single(uint32_t processor) {
    AffinityMask mask;
    mask.Set(processor);
    return mask;
}

AffinityMask AffinityMask::FirstN(uint32_t count) {
    AffinityMask mask;
    if (count == 0) return mask;
    mask.Grow((count + 63) / 64);
    uint64_t* words = mask.Words();
    for (uint32_t i = 0; i < count / 64; ++i) words[i] = ~uint64_t{0};
    if (const uint32_t rest = count % 64; rest != 0) words[count / 64] = (uint64_t{1} << rest) - 1;
    return mask;
}

void AffinityMask::Grow(uint32_t words) {
    if (words <= size_) return;
    if (words > kInlineWords) {
        if (size_ <= kInlineWords) wide_.assign(inline_, inline_ + size_);
        wide_.resize(words, 0);
    }
    size_ = words;
}

bool AffinityMask::Test(uint32_t processor) const {
    const uint32_t word = processor / 64;
    return word < size_ && ((Words()[word] >> (processor % 64)) & 1) != 0;
}

void AffinityMask::Set(uint32_t processor) {
    const uint32_t word = processor / 64;
    Grow(word + 1);
    Words()[word] |= uint64_t{1} << (processor % 64);
}

bool AffinityMask::Empty() const { return Lowest() < 0; }

uint32_t AffinityMask::Count() const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < size_; ++i) count += static_cast<uint32_t>(std::popcount(Words()[i]));
    return count;
}

int AffinityMask::Lowest() const {
    const uint64_t* words = Words();
    for (uint32_t i = 0; i < size_; ++i)
        if (words[i] != 0) return static_cast<int>(i * 64 + std::countr_zero(words[i]));
    return -1;
}

std::string AffinityMask::ToString() const {
    const uint64_t* words = Words();
    uint32_t top = size_;
    while (top > 0 && words[top - 1] == 0) --top;
    if (top == 0) return "0";
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, words[top - 1]);
    std::string text = buffer;
    for (uint32_t i = top - 1; i-- > 0;) {
        std::snprintf(buffer, sizeof buffer, "%016" PRIx64, words[i]);
        text += buffer;
    }
    return text;
}

bool operator==(const AffinityMask& a, const AffinityMask& b) {
    const uint32_t words = std::max(a.size_, b.size_);
    for (uint32_t i = 0; i < words; ++i)
        if ((i < a.size_ ? a.Words()[i] : 0) != (i < b.size_ ? b.Words()[i] : 0)) return false;
    return true;
}

}  // namespace kv
