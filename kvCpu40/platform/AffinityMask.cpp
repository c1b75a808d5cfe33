/*
 * Keeps a set of processor numbers as one bit per processor in 64-bit words, processor p being bit
 * p % 64 of word p / 64. Up to kInlineWords words the bits are held inline, and beyond that in
 * wide_. Set and Grow widen the mask on demand, while the readers look only at the first size_
 * words, so a processor past them reads as absent. FromList builds a mask from a kernel range list
 * such as "0-3,8" through ForEachProcessorRange. ToList, ToString and Members render a mask back
 * as ranges, as hexadecimal or as ascending numbers.
 */
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvCpu40/platform/LinuxPlatform.h"
#include "kvCpu40/platform/Platform.h"

namespace kv {

namespace {
// Numbers in a list beyond this many processors are not a machine's.
constexpr uint32_t kMaxListedProcessor = uint32_t{1} << 22;
}  // namespace

AffinityMask AffinityMask::Single(uint32_t processor) {
    AffinityMask mask;
    mask.Set(processor);
    return mask;
}

// Fills whole words first, then the low count % 64 bits of the next word: count 70 gives two
// words, the first all ones and the second 0x3F for processors 64 to 69.
AffinityMask AffinityMask::FirstN(uint32_t count) {
    AffinityMask mask;
    if (count == 0) return mask;
    mask.Grow((count + 63) / 64);
    uint64_t* words = mask.Words();
    for (uint32_t i = 0; i < count / 64; ++i) words[i] = ~uint64_t{0};
    if (const uint32_t rest = count % 64; rest != 0) words[count / 64] = (uint64_t{1} << rest) - 1;
    return mask;
}

// Only widens, so a request at or below size_ changes nothing. Crossing kInlineWords moves the
// inline words into wide_ once, and resize fills the added words with zeros.
void AffinityMask::Grow(uint32_t words) {
    if (words <= size_) return;
    if (words > kInlineWords) {
        if (size_ <= kInlineWords) wide_.assign(inline_, inline_ + size_);
        wide_.resize(words, 0);
    }
    size_ = words;
}

// A processor past the words held reads as absent, and unlike Set this does not grow the mask.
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

// The first nonzero word and its lowest set bit give the number: word 1 holding 0x8 yields 64 + 3
// = 67.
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
    // The top nonzero word is written unpadded and each lower word as 16 digits, so words {0x1,
    // 0x2} print as "2" then "0000000000000001"; zero words above the highest set bit are dropped.
    std::snprintf(buffer, sizeof buffer, "%" PRIx64, words[top - 1]);
    std::string text = buffer;
    for (uint32_t i = top - 1; i-- > 0;) {
        std::snprintf(buffer, sizeof buffer, "%016" PRIx64, words[i]);
        text += buffer;
    }
    return text;
}

std::optional<AffinityMask> AffinityMask::FromList(std::string_view list) {
    AffinityMask mask;
    // An empty list, or one holding only a new line, gives an empty mask rather than the failure
    // ForEachProcessorRange would report.
    if (list == "" || list == "\n") return mask;
    bool tooWide = false;
    const bool valid = ForEachProcessorRange(list, [&](uint32_t first, uint32_t last) {
        // Once a range reaches kMaxListedProcessor, later ranges are skipped and the whole list is
        // refused.
        tooWide = tooWide || last >= kMaxListedProcessor;
        if (tooWide) return;
        mask.Grow(last / 64 + 1);
        for (uint32_t p = first; p <= last; ++p) mask.Words()[p / 64] |= uint64_t{1} << (p % 64);
    });
    if (!valid || tooWide) return std::nullopt;
    return mask;
}

std::string AffinityMask::ToList() const { return ToList(","); }

std::string AffinityMask::ToList(const char* comma) const {
    std::string text;
    const std::vector<uint32_t> members = Members();
    for (size_t i = 0; i < members.size();) {
        size_t j = i;
        while (j + 1 < members.size() && members[j + 1] == members[j] + 1) ++j;
        if (!text.empty()) text += comma;
        text += std::to_string(members[i]);
        if (j > i) text += "-" + std::to_string(members[j]);
        i = j + 1;
    }
    return text;
}

std::vector<uint32_t> AffinityMask::Members() const {
    std::vector<uint32_t> members;
    const uint64_t* words = Words();
    for (uint32_t i = 0; i < size_; ++i)
        for (uint64_t bits = words[i]; bits != 0; bits &= bits - 1)
            members.push_back(i * 64 + static_cast<uint32_t>(std::countr_zero(bits)));
    return members;
}

int AffinityMask::Highest() const {
    const uint64_t* words = Words();
    for (uint32_t i = size_; i-- > 0;)
        if (words[i] != 0) return static_cast<int>(i * 64 + 63 - std::countl_zero(words[i]));
    return -1;
}

AffinityMask AffinityMask::And(const AffinityMask& other) const {
    AffinityMask both;
    // Past the shorter mask the other has no words, so the AND there is zero and those words are
    // left out.
    const uint32_t words = std::min(size_, other.size_);
    both.Grow(words);
    for (uint32_t i = 0; i < words; ++i) both.Words()[i] = Words()[i] & other.Words()[i];
    return both;
}

AffinityMask AffinityMask::Without(const AffinityMask& other) const {
    AffinityMask rest = *this;
    const uint32_t words = std::min(size_, other.size_);
    for (uint32_t i = 0; i < words; ++i) rest.Words()[i] &= ~other.Words()[i];
    return rest;
}

bool operator==(const AffinityMask& a, const AffinityMask& b) {
    // A missing word counts as zero, so masks of different size_ are equal when they hold the same
    // processors.
    const uint32_t words = std::max(a.size_, b.size_);
    for (uint32_t i = 0; i < words; ++i)
        if ((i < a.size_ ? a.Words()[i] : 0) != (i < b.size_ ? b.Words()[i] : 0)) return false;
    return true;
}

}  // namespace kv
