// The machine identity as the site keeps it: a keyed hash (HMAC-SHA-256 with the site's
// secret), so that no page, answer or log can show the address the program sent.
#pragma once

#include <string>
#include <string_view>

namespace scores {

// `bytes` random bytes from the system's generator, as lower-case hex.
std::string RandomHex(size_t bytes);

// The kept form of a machine identity (upper-case hex digits, as validated): 32 hex digits.
// An empty identity names no machine: each such submission gets a random one of its own.
std::string MachineKey(const std::string& secretHex, const std::string& identity);

// SHA-256 of `text` cut to 128 bits, as 32 hex digits: a tag that changes with the text.
std::string ContentDigest(std::string_view text);

}  // namespace scores
