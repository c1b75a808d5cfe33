/*
 * Turns bytes into lowercase hex text with OpenSSL: random keys, HMAC-SHA-256 keys of a machine's
 * identity, and SHA-256 digests of content, the last two cut to their first kKeptBytes bytes; any
 * OpenSSL failure throws std::runtime_error.
 */
#include "server/Identity.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace scores {

namespace {

constexpr size_t kKeptBytes = 16;

// Two digits per byte, high half first: 0xA3 gives "a3", so `size` bytes give 2 × size characters.
std::string Hex(const unsigned char* bytes, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0x0F];
    }
    return out;
}

}  // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> random(bytes);
    if (RAND_bytes(random.data(), static_cast<int>(bytes)) != 1)
        throw std::runtime_error("the system's random generator failed");
    return Hex(random.data(), bytes);
}

std::string MachineKey(const std::string& secretHex, const std::string& identity) {
    // With no identity, the key is random, so no two empty identities share a key.
    if (identity.empty()) return RandomHex(kKeptBytes);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The key is the hex text's own bytes, not the bytes it spells.
    if (!HMAC(EVP_sha256(), secretHex.data(), static_cast<int>(secretHex.size()),
              reinterpret_cast<const unsigned char*>(identity.data()), identity.size(), digest, &size))
        throw std::runtime_error("HMAC-SHA-256 failed");
    return Hex(digest, kKeptBytes);
}

std::string ContentDigest(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    // Only 16 of SHA-256's 32 bytes are kept, giving 32 hex digits; HttpServer quotes this value
    // as a page's ETag.
    return Hex(digest, kKeptBytes);
}

}  // namespace scores
