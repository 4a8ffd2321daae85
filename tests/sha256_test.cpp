/*
 * Checks sha256Hex, which hashes a byte buffer and returns its digest as lowercase hex, against
 * fixed digests. Known message and digest pairs come first. Then come inputs whose lengths sit on
 * either side of the points where SHA-256 padding needs one more 64-byte block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/sha256_digest.h"

namespace quillon {
namespace {

// Hashes the string's bytes as they are, with no terminating zero, so each case's message length
// is exactly its size().
std::string hexOf(const std::string& text)
{
    return sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(Sha256Test, StandardTestVectors)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // The last case, a million repeated bytes, runs many blocks through the compression loop
    // instead of one or two.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the block, padding takes a second one.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hexOf(c.message), c.digest) << c.message.size() << " bytes";
    // An empty image may come without a buffer.
    EXPECT_EQ(sha256Hex(nullptr, 0), cases[0].digest);
}

TEST(Sha256Test, LengthsAtThePaddingEdges)
{
    // Bytes (7i + 3) mod 256; digests from an independent implementation.
    struct Case {
        // Lengths 55 and 56 straddle the point where the 0x80 byte and the 8-byte length still fit
        // one block (55 + 1 + 8 = 64); 63, 64 and 65 straddle a full block; 119, 120 and 128
        // repeat this one block further on.
        std::size_t length;
        const char* digest;
    };
    const Case cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {119, "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
        {120, "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
        {128, "d2742f1f4ac6bb7ca2b239ee18402ba8b3f9f8e652d2a72973c2b9ba11c08cf6"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data(c.length);
        for (std::size_t i = 0; i < c.length; ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 3);
        EXPECT_EQ(sha256Hex(data.data(), data.size()), c.digest) << c.length << " bytes";
    }
}

} // namespace
} // namespace quillon
