#pragma once

// Text output that is safe inside a signal handler: a fixed buffer on the caller's stack, no
// allocation, no locale, no stdio; only write(2). The crash handler writes its report with it.

#include <cstddef>
#include <cstdint>

namespace zorvik {

class SignalSafeWriter {
public:
    explicit SignalSafeWriter(int fd) : fd_(fd) {}
    ~SignalSafeWriter() { flush(); }
    SignalSafeWriter(const SignalSafeWriter&) = delete;
    SignalSafeWriter& operator=(const SignalSafeWriter&) = delete;

    SignalSafeWriter& text(const char* text);
    SignalSafeWriter& text(const char* text, std::size_t length);
    SignalSafeWriter& character(char c);
    SignalSafeWriter& decimal(std::int64_t value);
    // Lower-case hexadecimal with a "0x" prefix.
    SignalSafeWriter& hex(std::uint64_t value);
    // Each byte as two lower-case hexadecimal digits, no prefix.
    SignalSafeWriter& hexBytes(const std::uint8_t* bytes, std::size_t count);
    void flush();

private:
    int fd_;
    char buffer_[1024];
    std::size_t used_ = 0;
};

// Length of a NUL-terminated text without the C library.
std::size_t signalSafeLength(const char* text);

}  // namespace zorvik
