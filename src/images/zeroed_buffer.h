#pragma once
// A fixed-size byte buffer that starts as zeros without touching its memory:
// calloc hands large blocks over as the system's shared zero pages, so a
// 4 MiB image costs only the pages a file actually writes. That is most of
// what a one-shot command-line load costs otherwise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace korvel::images {

class ZeroedBuffer {
public:
    explicit ZeroedBuffer(std::size_t size) : size_(size), bytes_(Allocate(size)) {}
    ZeroedBuffer(const ZeroedBuffer& other) : ZeroedBuffer(other.size_) {
        if (size_ > 0) std::memcpy(bytes_, other.bytes_, size_);
    }
    ZeroedBuffer& operator=(const ZeroedBuffer& other) {
        if (this != &other) {
            ZeroedBuffer copy(other);
            std::swap(size_, copy.size_);
            std::swap(bytes_, copy.bytes_);
        }
        return *this;
    }
    ~ZeroedBuffer() { std::free(bytes_); }

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::uint8_t* begin() { return bytes_; }
    std::uint8_t* end() { return bytes_ + size_; }
    const std::uint8_t* begin() const { return bytes_; }
    const std::uint8_t* end() const { return bytes_ + size_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
    std::uint8_t& back() { return bytes_[size_ - 1]; }
    const std::uint8_t& back() const { return bytes_[size_ - 1]; }

    friend bool operator==(const ZeroedBuffer& a, const ZeroedBuffer& b) {
        return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static std::uint8_t* Allocate(std::size_t size) {
        void* p = std::calloc(size == 0 ? 1 : size, 1);
        if (p == nullptr) throw std::bad_alloc(); // at start-up only, never on the event loop
        return static_cast<std::uint8_t*>(p);
    }

    std::size_t size_;
    std::uint8_t* bytes_;
};

} // namespace korvel::images
