/*
 * Formats text, signed decimals, prefixed hexadecimal and byte hex into a fixed 1024-byte buffer,
 * and pushes it out with write(2) when the buffer fills, on flush() or at destruction. Every
 * formatting call goes through character(), the only place that flushes, so digits are first built
 * in small local arrays and then copied in one at a time.
 */
#include "support/crash_signal_writer.h"

#include <cerrno>
#include <unistd.h>

namespace zorvik {

// Counts bytes up to the terminator, so the caller must pass a terminated text.
std::size_t signalSafeLength(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

SignalSafeWriter& SignalSafeWriter::text(const char* text) { return this->text(text, signalSafeLength(text)); }

SignalSafeWriter& SignalSafeWriter::text(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) character(text[i]);
    return *this;
}

SignalSafeWriter& SignalSafeWriter::character(char c) {
    // Flushing before storing keeps used_ at or below the buffer size, whatever the length of the
    // output.
    if (used_ == sizeof(buffer_)) flush();
    buffer_[used_++] = c;
    return *this;
}

SignalSafeWriter& SignalSafeWriter::decimal(std::int64_t value) {
    char digits[24];
    std::size_t count = 0;
    // Work in the negative range so the most negative value needs no special case.
    std::int64_t rest = value < 0 ? value : -value;
    do {
        // Here rest % 10 lies in -9..0, so '0' minus it gives the digit: -42 stores '2', then '4',
        // and the reversed copy writes "-42".
        digits[count++] = static_cast<char>('0' - rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) character('-');
    while (count > 0) character(digits[--count]);
    return *this;
}

SignalSafeWriter& SignalSafeWriter::hex(std::uint64_t value) {
    static const char digitText[] = "0123456789abcdef";
    char digits[16];
    std::size_t count = 0;
    // The do-while writes one digit even for zero, giving "0x0"; 255 gives "0xff".
    do {
        digits[count++] = digitText[value & 0xF];
        value >>= 4;
    } while (value != 0);
    text("0x", 2);
    while (count > 0) character(digits[--count]);
    return *this;
}

SignalSafeWriter& SignalSafeWriter::hexBytes(const std::uint8_t* bytes, std::size_t count) {
    static const char digitText[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count; ++i) {
        character(digitText[bytes[i] >> 4]);
        character(digitText[bytes[i] & 0xF]);
    }
    return *this;
}

void SignalSafeWriter::flush() {
    std::size_t done = 0;
    while (done < used_ && fd_ >= 0) {
        const ssize_t written = ::write(fd_, buffer_ + done, used_ - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) break;  // a full disk loses the rest; nothing better can be done here
        done += static_cast<std::size_t>(written);
    }
    // The buffer is emptied even when bytes were lost or no descriptor was set, so later output is
    // never mixed with them.
    used_ = 0;
}

}  // namespace zorvik
