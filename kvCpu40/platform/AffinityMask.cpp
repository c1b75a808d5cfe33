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
    mask.words_.assign(count / 64, ~uint64_t{0});
    if (uint32_t rest = count % 64; rest != 0) mask.words_.push_back((uint64_t{1} << rest) - 1);
    return mask;
}

bool AffinityMask::Test(uint32_t processor) const {
    const size_t word = processor / 64;
    return word < words_.size() && ((words_[word] >> (processor % 64)) & 1) != 0;
}

void AffinityMask::Set(uint32_t processor) {
    const size_t word = processor / 64;
    if (word >= words_.size()) words_.resize(word + 1, 0);
    words_[word] |= uint64_t{1} << (processor % 64);
}

bool AffinityMask::Empty() const {
    for (uint64_t word : words_)
        if (word != 0) return false;
    return true;
}

uint32_t AffinityMask::Count() const {
    uint32_t count = 0;
    for (uint64_t word : words_) count += static_cast<uint32_t>(std::popcount(word));
    return count;
}

int AffinityMask::Lowest() const {
    for (size_t i = 0; i < words_.size(); ++i)
        if (words_[i] != 0) return static_cast<int>(i * 64 + std::countr_zero(words_[i]));
    return -1;
}

std::string AffinityMask::ToString() const {
    size_t top = words_.size();
    while (top > 0 && words_[top - 1] == 0) --top;
    if (top == 0) return "0";
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, words_[top - 1]);
    std::string text = buffer;
    for (size_t i = top - 1; i-- > 0;) {
        std::snprintf(buffer, sizeof buffer, "%016" PRIx64, words_[i]);
        text += buffer;
    }
    return text;
}

bool operator==(const AffinityMask& a, const AffinityMask& b) {
    const std::vector<uint64_t>& shorter = a.words_.size() <= b.words_.size() ? a.words_ : b.words_;
    const std::vector<uint64_t>& longer = a.words_.size() <= b.words_.size() ? b.words_ : a.words_;
    for (size_t i = 0; i < longer.size(); ++i)
        if (longer[i] != (i < shorter.size() ? shorter[i] : 0)) return false;
    return true;
}

}  // namespace kv
