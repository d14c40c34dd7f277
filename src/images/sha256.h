#pragma once
// SHA-256 over bytes: the identity of a job and of an image file in the
// production records. Incremental, so a job is hashed part by part without
// joining its buffers.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace korvel::images {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    // Ends the hash; the object must not be updated afterwards.
    Sha256Digest finish();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes hashed so far
};

Sha256Digest Sha256Of(std::span<const std::uint8_t> bytes);
// Lower-case hexadecimal, 64 characters.
std::string HexDigest(const Sha256Digest& digest);

} // namespace korvel::images
