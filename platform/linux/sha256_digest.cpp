/*
 * Hashes a byte block with nettle's SHA-256 and spells the 32-byte digest out as lower-case
 * hexadecimal text.
 */
#include "platform/linux/sha256_digest.h"

#include <nettle/sha2.h>

#include <array>

namespace quillon {

std::string sha256Hex(const std::uint8_t* data, std::size_t size)
{
    sha256_ctx context;
    sha256_init(&context);
    // nettle reads nothing for a size of 0, whatever the pointer.
    sha256_update(&context, size, data);
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    sha256_digest(&context, digest.size(), digest.data());

    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    // Each byte becomes two digits, high nibble first: 0xA7 gives "a7", so the digest gives 64
    // characters.
    for (const std::uint8_t byte : digest) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

} // namespace quillon
