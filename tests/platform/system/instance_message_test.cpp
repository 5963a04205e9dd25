/*
 * Checks the single-instance message format through encode and decode only. It covers a round trip
 * of varied arguments, every truncated prefix reading as incomplete, and over-limit or malformed
 * byte strings reading as invalid. The hand-built messages use the four-byte tag "ZVI1", then an
 * argument count, then a length and the bytes of each argument, all made with lengthBytes.
 */
#include <gtest/gtest.h>

#include "platform/system/single_instance.h"

namespace zorvik {
namespace {

using State = InstanceMessage::Reading::State;

// Four bytes, low byte first: 5 gives 05 00 00 00, and 8192 (0x2000) gives 00 20 00 00.
std::string lengthBytes(std::uint32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
    return out;
}

TEST(InstanceMessageTest, RoundTripAndEveryPrefixIsIncomplete) {
    const std::vector<std::string> arguments = {"zorvik://v1/apply?theme=a", "", "--settings", "Grüße ✓",
                                                std::string(InstanceMessage::maxArgumentBytes, 'x')};
    const auto message = InstanceMessage::encode(arguments);
    ASSERT_TRUE(message);
    // The header is the tag and then the argument count, 5 here.
    EXPECT_EQ(message->substr(0, 8), "ZVI1" + lengthBytes(5));
    const auto reading = InstanceMessage::decode(*message);
    EXPECT_EQ(reading.state, State::complete);
    EXPECT_EQ(reading.arguments, arguments);
    // Every strict prefix, from empty to one byte short, must read as incomplete and never as
    // invalid, so a partial read is not rejected.
    for (std::size_t length = 0; length < message->size(); ++length)
        ASSERT_EQ(InstanceMessage::decode(std::string_view(*message).substr(0, length)).state, State::incomplete)
            << length;
    // An empty argument list still encodes to a complete message.
    EXPECT_EQ(InstanceMessage::decode(*InstanceMessage::encode({})).state, State::complete);
}

TEST(InstanceMessageTest, LimitsAndMalformedMessages) {
    // Sixty-four arguments of at most 8 KiB, 64 KiB in all.
    EXPECT_TRUE(InstanceMessage::encode(std::vector<std::string>(64, "a")));
    EXPECT_FALSE(InstanceMessage::encode(std::vector<std::string>(65, "a")));
    EXPECT_FALSE(InstanceMessage::encode({std::string(InstanceMessage::maxArgumentBytes + 1, 'a')}));
    // Seven 8192-byte arguments come to 57344 bytes and are accepted; eight come to 65536 bytes of
    // text alone and are refused.
    EXPECT_TRUE(InstanceMessage::encode(std::vector<std::string>(7, std::string(8192, 'a'))));
    EXPECT_FALSE(InstanceMessage::encode(std::vector<std::string>(8, std::string(8192, 'a'))));
    // Arguments must be valid UTF-8, and this two-byte string is not.
    EXPECT_FALSE(InstanceMessage::encode({"\xC3\x28"}));

    const std::string big(8192, 'b');
    std::string tooLongInAll = "ZVI1" + lengthBytes(8);
    // Eight well-formed arguments, each within the per-argument limit, exceed the total only
    // together.
    for (int i = 0; i < 8; ++i) tooLongInAll += lengthBytes(8192) + big;
    const std::vector<std::pair<const char*, std::string>> invalid = {
        {"wrong magic", "ZVI2" + lengthBytes(0)},
        {"wrong first byte", "X"},
        {"65 arguments", "ZVI1" + lengthBytes(65)},
        {"argument over 8 KiB", "ZVI1" + lengthBytes(1) + lengthBytes(8193)},
        {"huge length", "ZVI1" + lengthBytes(1) + lengthBytes(0xFFFFFFFF)},
        {"over 64 KiB in all", tooLongInAll},
        {"overlong UTF-8", "ZVI1" + lengthBytes(1) + lengthBytes(2) + "\xC0\xAF"},
        {"surrogate", "ZVI1" + lengthBytes(1) + lengthBytes(3) + "\xED\xA0\x80"},
        {"bytes after the end", "ZVI1" + lengthBytes(0) + "x"},
    };
    // Each case's name goes into the failure output.
    for (const auto& [name, bytes] : invalid) EXPECT_EQ(InstanceMessage::decode(bytes).state, State::invalid) << name;
}

}  // namespace
}  // namespace zorvik
