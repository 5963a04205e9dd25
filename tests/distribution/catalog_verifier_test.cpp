/*
 * Tests CatalogVerifier::verifyCatalog end to end. Each case builds a catalog in JSON, signs it
 * with a key generated for the test, and wraps it in an envelope. The result is then mapped to an
 * Outcome, so tables can name the expected result. The tests pin the order of the checks: size
 * cap, envelope decode, key, signature, payload decode, catalog-level checks, rollback against the
 * current catalog, then theme checks in array order. They also pin each field's limits, the
 * refusal of weak keys and the rollback rules. The fixture's signer, public key and network policy
 * are shared by every call within one test.
 */
#include "distribution/catalog_verifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "catalog_fixture.h"
#include "base/json.h"
#include "distribution/distribution_error.h"
#include "distribution/ed25519.h"

namespace zorvik {
namespace {

using nlohmann::json;
using testing::bytesOf;
using Kind = DistributionError::Kind;

// What a verification ended with: a catalog, a DistributionError kind, or one of the two
// errors that are not DistributionErrors.
enum class Outcome { verified, invalidCatalog, signature, rollback, unsafeURL, jsonError, keyError };

// Gives each outcome a readable name for gtest failure messages.
const char* nameOf(Outcome outcome) {
    switch (outcome) {
        case Outcome::verified: return "verified";
        case Outcome::invalidCatalog: return "invalidCatalog";
        case Outcome::signature: return "signature";
        case Outcome::rollback: return "rollback";
        case Outcome::unsafeURL: return "unsafeURL";
        case Outcome::jsonError: return "jsonError";
        case Outcome::keyError: return "keyError";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// gtest finds this overload by argument-dependent lookup in the same namespace and uses it to
// print Outcome values in failed comparisons.
void PrintTo(Outcome outcome, std::ostream* os) { *os << nameOf(outcome); }

// Reads pairs of hex digits into bytes: "d75a" gives {0xd7, 0x5a}. Input must be an even number of
// hex digits; std::stoi throws on anything else.
Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    return out;
}

class CatalogVerifierTest : public ::testing::Test {
protected:
    // A new key pair is generated for each test, so signatures from one test never carry into
    // another.
    const testing::Ed25519Signer signer = testing::Ed25519Signer::generate();
    const Bytes publicKey = signer.publicKey();
    // The policy is built from the fixture's origin; the parse result is dereferenced, so that
    // origin must parse.
    const NetworkPolicy policy{*Url::parse(testing::kOrigin)};

    // An empty key span means "use the fixture's key", so a test that needs another key passes it
    // explicitly.
    Outcome outcomeOfEnvelope(std::span<const std::uint8_t> envelope, const std::optional<ThemeCatalog>& current = {},
                      std::span<const std::uint8_t> key = {}) const {
        try {
            CatalogVerifier::verifyCatalog(envelope, key.empty() ? publicKey : key, policy, current);
            return Outcome::verified;
        } catch (const DistributionError& error) {
            switch (error.kind()) {
                case Kind::invalidCatalog: return Outcome::invalidCatalog;
                case Kind::signature: return Outcome::signature;
                case Kind::rollback: return Outcome::rollback;
                case Kind::unsafeURL: return Outcome::unsafeURL;
                // Other error kinds are not expected from verification; the failure is recorded,
                // and the returned value only lets the test continue.
                default: ADD_FAILURE() << "unexpected kind " << error.what(); return Outcome::verified;
            }
        } catch (const JSONDecodeError&) {
            return Outcome::jsonError;
        } catch (const Ed25519KeyError&) {
            return Outcome::keyError;
        }
    }
    Outcome outcomeOf(const json& catalog, const std::optional<ThemeCatalog>& current = {}) const {
        // Signs the catalog as dumped JSON and verifies it, optionally against a current catalog.
        return outcomeOfEnvelope(testing::signedCatalogEnvelope(signer, catalog), current);
    }
    // Builds a current catalog by decoding alone, without signature or field checks, so rollback
    // tests can start from any state.
    static ThemeCatalog decoded(const json& catalog) { return ThemeCatalog::fromJSON(catalog); }
};

TEST_F(CatalogVerifierTest, ReturnsTheCatalogExactlyAsDecoded) {
    auto value = testing::catalogJSON();
    value["themes"][1]["disabled"] = true;
    value["themes"][1]["minAppVersion"] = "99.0";
    const auto catalog = CatalogVerifier::verifyCatalog(testing::signedCatalogEnvelope(signer, value), publicKey, policy,
                                                        std::nullopt);
    // The verified catalog equals a plain decode of the same JSON, so verification filters and
    // rewrites nothing.
    EXPECT_EQ(catalog, decoded(value));
    ASSERT_EQ(catalog.themes.size(), 2u);
    EXPECT_EQ(catalog.themes[0].id, "living_seaside_daisies_v2");
    EXPECT_TRUE(catalog.themes[1].isDisabled());  // withdrawn and too-new themes stay in it
}

TEST(Ed25519Test, VerifiesTheRfc8032Vector) {
    // RFC 8032, section 7.1, TEST 1: the empty message.
    const auto publicKey = hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    auto signature = hex(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const Ed25519PublicKey key(publicKey);
    // The vector signs the empty message, given here as an empty span.
    EXPECT_TRUE(key.isValidSignature(signature, {}));
    EXPECT_FALSE(key.isValidSignature(signature, bytesOf("x")));
    // A 63-byte signature makes isValidSignature return false; it does not throw.
    EXPECT_FALSE(key.isValidSignature(std::span(signature).first(63), {}));
    // Flipping one bit of the signature must break it.
    signature[0] ^= 1;
    EXPECT_FALSE(key.isValidSignature(signature, {}));

    // The test signer made from the same secret produces the same signature.
    const auto secret = hex("9d68b2611d09c6f951f6cec145ff2f35cd9047342d34e1508eb9f3485dc22c1f");
    // The 32-byte span view needs the secret to hold exactly 32 bytes.
    const auto signer = testing::Ed25519Signer::fromSecret(std::span<const std::uint8_t, 32>(secret.data(), 32));
    EXPECT_EQ(signer.publicKey(), publicKey);
    // Flipping the bit back restores the vector's signature, so matching it shows signing is
    // deterministic.
    signature[0] ^= 1;
    EXPECT_EQ(signer.sign({}), signature);
}

// The trivial signature (R the identity, S = 0) verifies any message under a key of small order,
// so such keys, and encodings that are not canonical, are refused as keys before any signature.
TEST_F(CatalogVerifierTest, SmallOrderAndNonCanonicalKeysAreRefused) {
    // Alias so the table below reads as key bytes written in hex.
    const auto key = hex;
    // Two leading hex digits, 60 in the middle and two trailing make 64 digits, which is 32 bytes,
    // the size of a public key.
    const std::string zeros(60, '0'), ones(60, 'f');
    const struct {
        const char* name;
        Bytes raw;
    } weak[] = {
        {"identity", key("01" + zeros + "00")},
        {"all zero (order 4)", key("00" + zeros + "00")},
        {"order 4, sign bit set", key("00" + zeros + "80")},
        {"order 2 (y = p - 1)", key("ec" + ones + "7f")},
        {"order 8", key("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05")},
        {"order 8, sign bit set", key("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85")},
        {"order 8, other y", key("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a")},
        {"order 8, other y, sign bit set", key("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa")},
        {"identity with x = -0", key("01" + zeros + "80")},
        {"y = p", key("ed" + ones + "7f")},
        {"y = p + 1", key("ee" + ones + "7f")},
        {"y = 2^255 - 1", key("ff" + ones + "7f")},
        {"y = 2^255 - 1, sign bit set", key("ff" + ones + "ff")},
    };
    // The 64-byte signature described in the comment above; it is never produced by signing.
    Bytes trivialSignature(64, 0);
    trivialSignature[0] = 1;
    const auto payload = bytesOf(testing::catalogJSON().dump());
    // envelopeOf wraps the payload and signature as given, without signing.
    const auto trivial = testing::envelopeOf(payload, trivialSignature);
    for (const auto& c : weak) {
        SCOPED_TRACE(c.name);
        // Construction alone refuses the key.
        EXPECT_THROW(Ed25519PublicKey{c.raw}, Ed25519KeyError);
        // Through verifyCatalog the same key gives the key error, not a signature result, so the
        // key is checked before the signature is tried.
        EXPECT_EQ(outcomeOfEnvelope(trivial, {}, c.raw), Outcome::keyError);
    }
    // Points just beside the refused ones (y = 3, y = p - 3) are keys like any other.
    for (const auto& raw : {key("03" + zeros + "00"), key("ea" + ones + "7f"), publicKey})
        EXPECT_EQ(outcomeOfEnvelope(trivial, {}, raw), Outcome::signature);
}

// The parser takes a NUL byte for the end of its input; a document followed by NUL and garbage is
// refused wherever it stands, the signed payload included.
TEST_F(CatalogVerifierTest, NulTailsAreRefused) {
    // The explicit length of 11 keeps the leading NUL; a constructor given only the literal would
    // stop at it and produce an empty string.
    const std::string tail("\0{{{garbage", 11);
    auto envelope = testing::signedCatalogEnvelope(signer, testing::catalogJSON());
    // Here the tail follows the envelope's JSON.
    envelope.insert(envelope.end(), tail.begin(), tail.end());
    EXPECT_EQ(outcomeOfEnvelope(envelope), Outcome::jsonError);
    auto payload = bytesOf(testing::catalogJSON().dump());
    payload.insert(payload.end(), tail.begin(), tail.end());
    // Here the tail is inside the signed payload, so the signature holds and the refusal can only
    // come from parsing the payload.
    EXPECT_EQ(outcomeOfEnvelope(testing::signedEnvelope(signer, payload)), Outcome::jsonError);
}

// Extra members are ignored, however many: an envelope at the size cap holding hundreds of
// thousands of them around a good payload and signature verifies (and in linear time: see
// bench-catalog-verification).
TEST_F(CatalogVerifierTest, EnvelopeWithManyExtraMembersVerifies) {
    const auto payload = bytesOf(testing::catalogJSON().dump());
    // The helper pads the envelope with extra members until it is exactly maxEnvelopeBytes long.
    const auto envelope = testing::envelopeWithExtraMembers(signer, payload, CatalogVerifier::maxEnvelopeBytes);
    ASSERT_EQ(envelope.size(), CatalogVerifier::maxEnvelopeBytes);
    EXPECT_EQ(outcomeOfEnvelope(envelope), Outcome::verified);
    // The same members with one named twice is a duplicate key, refused.
    auto duplicated = envelope;
    const std::string third = R"("m2":0,)";
    const auto at = std::search(duplicated.begin(), duplicated.end(), third.begin(), third.end());
    ASSERT_NE(at, duplicated.end());
    // at[2] is the digit after "m, so "m2" becomes "m0", a name already used earlier, while the
    // envelope's size stays the same.
    at[2] = '0';
    EXPECT_EQ(outcomeOfEnvelope(duplicated), Outcome::jsonError);
}

TEST_F(CatalogVerifierTest, SizeCapComesBeforeParsing) {
    // Trailing whitespace keeps the JSON valid while the envelope reaches the cap exactly.
    auto envelope = testing::signedCatalogEnvelope(signer, testing::catalogJSON());
    // Spaces are appended until the envelope is exactly at the cap, showing that the cap itself is
    // allowed.
    envelope.resize(CatalogVerifier::maxEnvelopeBytes, ' ');
    EXPECT_EQ(outcomeOfEnvelope(envelope), Outcome::verified);
    envelope.push_back(' ');
    // One byte over the cap is refused as an invalid catalog, before the JSON is read.
    EXPECT_EQ(outcomeOfEnvelope(envelope), Outcome::invalidCatalog);
    // Garbage over the cap is refused for its size, not for its form.
    EXPECT_EQ(outcomeOfEnvelope(Bytes(CatalogVerifier::maxEnvelopeBytes + 1, '{')), Outcome::invalidCatalog);
}

TEST_F(CatalogVerifierTest, EachStepFailsBeforeTheNextIsReached) {
    const auto payload = bytesOf(testing::catalogJSON().dump());
    const auto good = testing::signedEnvelope(signer, payload);
    // A 31-byte key, one byte short of the 32 the verifier accepts.
    const Bytes shortKey(publicKey.begin(), publicKey.end() - 1);

    // Envelope decode precedes the key.
    EXPECT_EQ(outcomeOfEnvelope(bytesOf(R"({"payload":"e30="})"), {}, shortKey), Outcome::jsonError);
    EXPECT_EQ(outcomeOfEnvelope(bytesOf("not json"), {}, shortKey), Outcome::jsonError);
    // The key precedes the signature: a 31- or 33-byte key is the key error even for a good envelope.
    EXPECT_EQ(outcomeOfEnvelope(good, {}, shortKey), Outcome::keyError);
    Bytes longKey = publicKey;
    longKey.push_back(0);
    EXPECT_EQ(outcomeOfEnvelope(good, {}, longKey), Outcome::keyError);
    // The signature precedes the payload: a bad payload under a bad signature is a signature error.
    EXPECT_EQ(outcomeOfEnvelope(testing::envelopeOf(bytesOf("not json"), Bytes(64, 0))), Outcome::signature);
    // Another key's signature, a truncated signature, one altered payload byte.
    EXPECT_EQ(outcomeOfEnvelope(good, {}, testing::Ed25519Signer::generate().publicKey()), Outcome::signature);
    const auto signature = signer.sign(payload);
    // A truncated signature is a signature error, not a key or reader error.
    EXPECT_EQ(outcomeOfEnvelope(testing::envelopeOf(payload, std::span(signature).first(63))), Outcome::signature);
    auto altered = payload;
    // Swaps the middle byte between 'a' and 'b', so exactly one byte differs from what was signed.
    altered[altered.size() / 2] = altered[altered.size() / 2] == 'a' ? 'b' : 'a';
    // The altered payload still parses, so its refusal can only come from the signature.
    ASSERT_NO_THROW(parseJSONStrict(std::string_view(reinterpret_cast<const char*>(altered.data()), altered.size())));
    EXPECT_EQ(outcomeOfEnvelope(testing::envelopeOf(altered, signature)), Outcome::signature);
    // A signed payload that does not decode is the reader's error, even when the header is bad too.
    auto value = testing::catalogJSON();
    value["schemaVersion"] = 2;
    value["themes"][0]["version"] = 1.5;
    // schemaVersion 2 alone would be an invalid catalog, but the fractional theme version makes
    // decoding throw first, so decoding precedes the catalog checks.
    EXPECT_EQ(outcomeOf(value), Outcome::jsonError);
    // "[1,2]" is valid JSON of the wrong shape, so the signed payload fails in the reader.
    EXPECT_EQ(outcomeOfEnvelope(testing::signedEnvelope(signer, bytesOf("[1,2]"))), Outcome::jsonError);
}

// A current catalog that every mutation below would roll back, to show which steps come first.
TEST_F(CatalogVerifierTest, CatalogChecksPrecedeTheRollbackTestWhichPrecedesThemeChecks) {
    const auto current = decoded(testing::catalogJSON(9));
    auto value = testing::catalogJSON(8);
    // Version 8 against a current version 9 is a rollback by itself.
    EXPECT_EQ(outcomeOf(value, current), Outcome::rollback);

    // The faults are a schema version other than 1, a publishedAt with a fraction of a second, and
    // a duplicated theme id.
    const std::function<void(json&)> catalogFaults[] = {
        [](json& c) { c["schemaVersion"] = 2; },
        [](json& c) { c["publishedAt"] = "2026-03-01T12:00:00.5Z"; },
        [](json& c) { c["themes"].push_back(c["themes"][0]); },
    };
    for (const auto& fault : catalogFaults) {
        auto faulty = value;
        fault(faulty);
        // Each fault is reported instead of the rollback, so catalog-level checks run before the
        // rollback test.
        EXPECT_EQ(outcomeOf(faulty, current), Outcome::invalidCatalog) << faulty.dump();
    }
    // A bad theme id and an archive on another host.
    const std::function<void(json&)> themeFaults[] = {
        [](json& c) { c["themes"][0]["id"] = "Bad"; },
        [](json& c) { c["themes"][1]["archive"]["url"] = "https://elsewhere.test/a"; },
    };
    for (const auto& fault : themeFaults) {
        auto faulty = value;
        fault(faulty);
        // These faults lose to the rollback, so theme checks run only after the rollback test has
        // passed.
        EXPECT_EQ(outcomeOf(faulty, current), Outcome::rollback) << faulty.dump();
    }
}

// Each row puts two faults into the second theme; the expected outcome names the fault checked
// first. Together the rows show that id and minAppVersion come before any asset URL, an asset's
// URL before its size, the archive's digest before the poster's URL, and the thumbnail's URL
// before both the preview size cap and the resource values.
TEST_F(CatalogVerifierTest, ThemeChecksRunInOrderThemeByTheme) {
    const struct {
        const char* name;
        std::function<void(json&)> edit;
        Outcome outcome;
    } cases[] = {
        {"bad id before an unsafe archive url",
         [](json& t) { t["id"] = "_x"; t["archive"]["url"] = "https://elsewhere.test/a"; }, Outcome::invalidCatalog},
        {"bad minAppVersion before an unsafe archive url",
         [](json& t) { t["minAppVersion"] = "1.x"; t["archive"]["url"] = "https://elsewhere.test/a"; },
         Outcome::invalidCatalog},
        {"an asset's url before its size",
         [](json& t) { t["archive"]["url"] = "https://elsewhere.test/a"; t["archive"]["bytes"] = 0; },
         Outcome::unsafeURL},
        {"the archive before the poster",
         [](json& t) { t["archive"]["sha256"] = "A"; t["poster"]["url"] = "https://elsewhere.test/p"; },
         Outcome::invalidCatalog},
        {"the thumbnail's url before the preview size cap",
         [](json& t) { t["poster"]["bytes"] = 5'000'001; t["thumbnail"]["url"] = "https://elsewhere.test/t"; },
         Outcome::unsafeURL},
        {"the thumbnail's url before the resource values",
         [](json& t) { t["resources"]["cpu"] = -1; t["thumbnail"]["url"] = "https://elsewhere.test/t"; },
         Outcome::unsafeURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = testing::catalogJSON();
        c.edit(value["themes"][1]);
        EXPECT_EQ(outcomeOf(value), c.outcome);
    }
    // Array order decides between two bad themes.
    auto value = testing::catalogJSON();
    value["themes"][0]["version"] = 0;
    value["themes"][1]["poster"]["url"] = "http://catalog.zorvik.test/p";
    EXPECT_EQ(outcomeOf(value), Outcome::invalidCatalog);
    // The same two faults in the other order give the other outcome, so themes are checked one
    // after another in array order.
    value = testing::catalogJSON();
    value["themes"][0]["poster"]["url"] = "http://catalog.zorvik.test/p";
    value["themes"][1]["version"] = 0;
    EXPECT_EQ(outcomeOf(value), Outcome::unsafeURL);
}

// One single-field change of the valid base catalog per row.
TEST_F(CatalogVerifierTest, SingleFieldMutations) {
    // Builds count titles, the English one plus keys "l1" onward; titles(41) gives "en" and "l1"
    // through "l40".
    const auto titles = [](int count) {
        json out = {{"en", "Harbour"}};
        for (int i = 1; i < count; ++i) out["l" + std::to_string(i)] = "t";
        return out;
    };
    // The rows fix these limits. schemaVersion must be 1 and the catalog version at least 1.
    // publishedAt must have whole seconds and a "Z" or ±hh:mm zone. Archives may be 1 to
    // 110,000,000 bytes and previews 1 to 5,000,000. Digests are 64 lower-case hex digits.
    // minAppVersion is one to four dot-separated numbers. Themes may have up to 40 titles, and the
    // English one must be non-empty. cpu may range from 0 to 100,000, and displays from 1 to 32.
    const struct {
        const char* name;
        std::function<void(json&)> edit;  // applied to the whole catalog
        Outcome outcome;
    } cases[] = {
        {"base", [](json&) {}, Outcome::verified},
        {"no themes", [](json& c) { c["themes"] = json::array(); }, Outcome::verified},
        {"schemaVersion 2", [](json& c) { c["schemaVersion"] = 2; }, Outcome::invalidCatalog},
        {"schemaVersion 0", [](json& c) { c["schemaVersion"] = 0; }, Outcome::invalidCatalog},
        {"catalog version 0", [](json& c) { c["version"] = 0; }, Outcome::invalidCatalog},
        {"catalog version 1", [](json& c) { c["version"] = 1; }, Outcome::verified},
        {"catalog version 2.0", [](json& c) { c["version"] = json::parse("2.0"); }, Outcome::jsonError},
        {"catalog version 1e3", [](json& c) { c["version"] = json::parse("1e3"); }, Outcome::jsonError},
        {"publishedAt with +02:00", [](json& c) { c["publishedAt"] = "2026-03-01T14:00:00+02:00"; }, Outcome::verified},
        {"publishedAt with -05:30", [](json& c) { c["publishedAt"] = "2026-03-01T06:30:00-05:30"; }, Outcome::verified},
        {"publishedAt with fraction", [](json& c) { c["publishedAt"] = "2026-03-01T12:00:00.000Z"; },
         Outcome::invalidCatalog},
        {"publishedAt without zone", [](json& c) { c["publishedAt"] = "2026-03-01T12:00:00"; }, Outcome::invalidCatalog},
        {"publishedAt offset without colon", [](json& c) { c["publishedAt"] = "2026-03-01T12:00:00+0200"; },
         Outcome::invalidCatalog},
        {"publishedAt date only", [](json& c) { c["publishedAt"] = "2026-03-01"; }, Outcome::invalidCatalog},
        {"publishedAt lower-case t", [](json& c) { c["publishedAt"] = "2026-03-01t12:00:00Z"; }, Outcome::invalidCatalog},
        {"publishedAt impossible date", [](json& c) { c["publishedAt"] = "2026-02-30T12:00:00Z"; },
         Outcome::invalidCatalog},
        {"publishedAt in 2261", [](json& c) { c["publishedAt"] = "2261-12-31T23:59:59-23:59"; }, Outcome::verified},
        {"publishedAt in 1678", [](json& c) { c["publishedAt"] = "1678-01-01T00:00:00+23:59"; }, Outcome::verified},
        // Beyond what the clock can hold, refused rather than wrapped around.
        {"publishedAt in 9999", [](json& c) { c["publishedAt"] = "9999-12-31T23:59:59Z"; }, Outcome::invalidCatalog},
        {"publishedAt in 1000", [](json& c) { c["publishedAt"] = "1000-01-01T00:00:00Z"; }, Outcome::invalidCatalog},
        {"duplicate id, other version",
         [](json& c) { c["themes"].push_back(testing::themeJSON("night-harbour", 2)); }, Outcome::invalidCatalog},
        {"id with upper case", [](json& c) { c["themes"][1]["id"] = "Night"; }, Outcome::invalidCatalog},
        {"id of 101 characters", [](json& c) { c["themes"][1]["id"] = std::string(101, 'n'); }, Outcome::invalidCatalog},
        {"theme version 0", [](json& c) { c["themes"][1]["version"] = 0; }, Outcome::invalidCatalog},
        {"theme version 2.5", [](json& c) { c["themes"][1]["version"] = 2.5; }, Outcome::jsonError},
        {"only a German title", [](json& c) { c["themes"][1]["titles"] = {{"de", "Hafen"}}; }, Outcome::invalidCatalog},
        {"empty English title", [](json& c) { c["themes"][1]["titles"]["en"] = ""; }, Outcome::invalidCatalog},
        {"40 titles", [&](json& c) { c["themes"][1]["titles"] = titles(40); }, Outcome::verified},
        {"41 titles", [&](json& c) { c["themes"][1]["titles"] = titles(41); }, Outcome::invalidCatalog},
        {"empty non-English title", [](json& c) { c["themes"][1]["titles"]["fr"] = ""; }, Outcome::verified},
        {"minAppVersion 1.2.3.4", [](json& c) { c["themes"][1]["minAppVersion"] = "1.2.3.4"; }, Outcome::verified},
        {"minAppVersion 10", [](json& c) { c["themes"][1]["minAppVersion"] = "10"; }, Outcome::verified},
        {"minAppVersion 1.2.3.4.5", [](json& c) { c["themes"][1]["minAppVersion"] = "1.2.3.4.5"; },
         Outcome::invalidCatalog},
        {"minAppVersion 1.x", [](json& c) { c["themes"][1]["minAppVersion"] = "1.x"; }, Outcome::invalidCatalog},
        {"minAppVersion v1.2", [](json& c) { c["themes"][1]["minAppVersion"] = "v1.2"; }, Outcome::invalidCatalog},
        {"minAppVersion empty", [](json& c) { c["themes"][1]["minAppVersion"] = ""; }, Outcome::invalidCatalog},
        {"minAppVersion 1..2", [](json& c) { c["themes"][1]["minAppVersion"] = "1..2"; }, Outcome::invalidCatalog},
        {"minAppVersion 1.2.", [](json& c) { c["themes"][1]["minAppVersion"] = "1.2."; }, Outcome::invalidCatalog},
        {"minAppVersion with a line break", [](json& c) { c["themes"][1]["minAppVersion"] = "1.2\n"; },
         Outcome::invalidCatalog},
        {"archive of 0 bytes", [](json& c) { c["themes"][1]["archive"]["bytes"] = 0; }, Outcome::invalidCatalog},
        {"archive of -1 bytes", [](json& c) { c["themes"][1]["archive"]["bytes"] = -1; }, Outcome::invalidCatalog},
        {"archive of 110,000,000 bytes", [](json& c) { c["themes"][1]["archive"]["bytes"] = 110'000'000; },
         Outcome::verified},
        {"archive of 110,000,001 bytes", [](json& c) { c["themes"][1]["archive"]["bytes"] = 110'000'001; },
         Outcome::invalidCatalog},
        {"poster of 5,000,000 bytes", [](json& c) { c["themes"][1]["poster"]["bytes"] = 5'000'000; }, Outcome::verified},
        {"poster of 5,000,001 bytes", [](json& c) { c["themes"][1]["poster"]["bytes"] = 5'000'001; },
         Outcome::invalidCatalog},
        {"thumbnail of 5,000,001 bytes", [](json& c) { c["themes"][1]["thumbnail"]["bytes"] = 5'000'001; },
         Outcome::invalidCatalog},
        {"poster of 0 bytes", [](json& c) { c["themes"][1]["poster"]["bytes"] = 0; }, Outcome::invalidCatalog},
        {"upper-case digest", [](json& c) { c["themes"][1]["archive"]["sha256"] = std::string(64, 'A'); },
         Outcome::invalidCatalog},
        {"63-digit digest", [](json& c) { c["themes"][1]["thumbnail"]["sha256"] = std::string(63, 'a'); },
         Outcome::invalidCatalog},
        {"digest with g", [](json& c) { c["themes"][1]["poster"]["sha256"] = std::string(63, 'a') + "g"; },
         Outcome::invalidCatalog},
        {"archive on another host", [](json& c) { c["themes"][1]["archive"]["url"] = "https://elsewhere.test/a"; },
         Outcome::unsafeURL},
        {"poster over http", [](json& c) { c["themes"][1]["poster"]["url"] = "http://catalog.zorvik.test/p"; },
         Outcome::unsafeURL},
        {"thumbnail as a relative reference", [](json& c) { c["themes"][1]["thumbnail"]["url"] = "thumbs/t.jpg"; },
         Outcome::unsafeURL},
        {"archive url with a fragment",
         [](json& c) { c["themes"][1]["archive"]["url"] = std::string(testing::kOrigin) + "a#x"; }, Outcome::unsafeURL},
        {"resources absent", [](json& c) { c["themes"][1].erase("resources"); }, Outcome::verified},
        {"powerW absent", [](json& c) { c["themes"][1]["resources"].erase("powerW"); }, Outcome::verified},
        {"cpu -0.5", [](json& c) { c["themes"][1]["resources"]["cpu"] = -0.5; }, Outcome::invalidCatalog},
        {"cpu 100,000", [](json& c) { c["themes"][1]["resources"]["cpu"] = 100'000; }, Outcome::verified},
        {"cpu 100,000.5", [](json& c) { c["themes"][1]["resources"]["cpu"] = 100'000.5; }, Outcome::invalidCatalog},
        {"fps 1e6", [](json& c) { c["themes"][1]["resources"]["fps"] = 1e6; }, Outcome::invalidCatalog},
        {"powerW -1", [](json& c) { c["themes"][1]["resources"]["powerW"] = -1; }, Outcome::invalidCatalog},
        {"systemGPUPaused 200,000", [](json& c) { c["themes"][1]["resources"]["systemGPUPaused"] = 200'000; },
         Outcome::invalidCatalog},
        {"displays 0", [](json& c) { c["themes"][1]["resources"]["displays"] = 0; }, Outcome::invalidCatalog},
        {"displays 32", [](json& c) { c["themes"][1]["resources"]["displays"] = 32; }, Outcome::verified},
        {"displays 33", [](json& c) { c["themes"][1]["resources"]["displays"] = 33; }, Outcome::invalidCatalog},
        {"unknown collection and light", [](json& c) {
             // Unknown collection and light names are accepted, as is a measured text that is not
             // a date, so these values are not checked against fixed sets or formats.
             c["themes"][1]["collection"] = "Space";
             c["themes"][1]["light"] = "Dusk";
         }, Outcome::verified},
        {"measured not a date", [](json& c) { c["themes"][1]["resources"]["measured"] = "last week"; },
         Outcome::verified},
    };
    // Each row starts from a fresh valid catalog, so the outcome reflects that row's single edit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = testing::catalogJSON();
        c.edit(value);
        EXPECT_EQ(outcomeOf(value), c.outcome);
    }
}

TEST_F(CatalogVerifierTest, ThemeCountIsCappedAtOneThousand) {
    auto value = testing::catalogJSON();
    value["themes"] = json::array();
    // 1000 themes with distinct ids "t0" to "t999" sit exactly at the cap and verify.
    for (int i = 0; i < 1000; ++i) value["themes"].push_back(testing::themeJSON("t" + std::to_string(i)));
    EXPECT_EQ(outcomeOf(value), Outcome::verified);
    // The 1001st theme alone makes the catalog invalid.
    value["themes"].push_back(testing::themeJSON("t1000"));
    EXPECT_EQ(outcomeOf(value), Outcome::invalidCatalog);
}

TEST_F(CatalogVerifierTest, TitlesAreCountedInUserPerceivedCharacters) {
    // Concatenates count copies of one cluster.
    const auto repeat = [](std::string_view unit, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += unit;
        return out;
    };
    const struct {
        const char* name;
        // Clusters range from one byte to many; the byte lengths differ while each counts as one
        // character.
        std::string_view unit;  // one extended grapheme cluster
    } clusters[] = {
        {"ASCII", "a"},
        {"e with a combining acute", "e\xCC\x81"},
        {"a with three combining marks", "a\xCC\x81\xCC\xA3\xCC\x88"},
        {"family emoji with joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"},
        {"flag", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},
        {"thumbs up with skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"},
        {"CR LF", "\r\n"},
        {"Hangul syllable from jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"},
    };
    for (const auto& c : clusters) {
        SCOPED_TRACE(c.name);
        auto value = testing::catalogJSON();
        // 150 clusters pass and 151 fail whatever the byte length of each cluster, so the limit
        // counts grapheme clusters, not bytes or code points.
        value["themes"][1]["titles"]["fr"] = repeat(c.unit, 150);
        EXPECT_EQ(outcomeOf(value), Outcome::verified);
        value["themes"][1]["titles"]["fr"] = repeat(c.unit, 151);
        EXPECT_EQ(outcomeOf(value), Outcome::invalidCatalog);
        // The English title obeys the same limit; language keys themselves are not examined.
        value = testing::catalogJSON();
        value["themes"][1]["titles"]["en"] = repeat(c.unit, 151);
        EXPECT_EQ(outcomeOf(value), Outcome::invalidCatalog);
        value = testing::catalogJSON();
        value["themes"][1]["titles"][repeat(c.unit, 200)] = "ok";
        EXPECT_EQ(outcomeOf(value), Outcome::verified);
    }
}

// The current catalog is version 7 at 12:00Z. The rows establish these rules. An equal version
// must decode identically, so a reordering, an explicit false, or the same instant written with an
// offset all count as rollbacks. A higher version must not be published earlier: 12:30+01:00 is
// 11:30Z, which is before 12:00Z. A theme present in both catalogs must not drop below its current
// version 3. At the same theme version its archive's digest, size and URL must stay the same,
// while the poster may change. Themes may be dropped or added.
TEST_F(CatalogVerifierTest, RollbackAgainstTheCurrentCatalog) {
    const auto current = decoded(testing::catalogJSON(7, "2026-03-01T12:00:00Z"));
    const struct {
        const char* name;
        std::function<void(json&)> edit;  // applied to a copy of the current catalog
        Outcome outcome;
    } cases[] = {
        {"identical version 7", [](json&) {}, Outcome::verified},
        {"version 6", [](json& c) { c["version"] = 6; }, Outcome::rollback},
        {"version 7 with one title changed", [](json& c) { c["themes"][0]["titles"]["en"] = "Daisies"; },
         Outcome::rollback},
        {"version 7 with the same instant written with an offset",
         [](json& c) { c["publishedAt"] = "2026-03-01T14:00:00+02:00"; }, Outcome::rollback},
        {"version 7 with disabled written out as false", [](json& c) { c["themes"][1]["disabled"] = false; },
         Outcome::rollback},
        {"version 7 with themes reordered",
         [](json& c) { std::swap(c["themes"][0], c["themes"][1]); }, Outcome::rollback},
        {"version 8 published earlier",
         [](json& c) { c["version"] = 8; c["publishedAt"] = "2026-03-01T11:59:59Z"; }, Outcome::rollback},
        {"version 8 an hour earlier by its offset",
         [](json& c) { c["version"] = 8; c["publishedAt"] = "2026-03-01T12:30:00+01:00"; }, Outcome::rollback},
        {"version 8 at the same time", [](json& c) { c["version"] = 8; }, Outcome::verified},
        {"version 8 at the same instant with an offset",
         [](json& c) { c["version"] = 8; c["publishedAt"] = "2026-03-01T14:00:00+02:00"; }, Outcome::verified},
        {"version 8 later, titles changed",
         [](json& c) { c["version"] = 8; c["publishedAt"] = "2026-03-02T00:00:00Z"; c["themes"][0]["titles"]["en"] = "x"; },
         Outcome::verified},
        {"theme at version 2", [](json& c) { c["version"] = 8; c["themes"][0]["version"] = 2; }, Outcome::rollback},
        {"theme at version 3 with a new archive digest",
         [](json& c) { c["version"] = 8; c["themes"][0]["archive"]["sha256"] = std::string(64, 'b'); },
         Outcome::rollback},
        {"theme at version 3 with a new archive size",
         [](json& c) { c["version"] = 8; c["themes"][0]["archive"]["bytes"] = 48'000'001; }, Outcome::rollback},
        {"theme at version 3 with a new archive url",
         [](json& c) { c["version"] = 8; c["themes"][0]["archive"]["url"] = std::string(testing::kOrigin) + "v2.zip"; },
         Outcome::rollback},
        {"theme at version 3 with a new poster",
         [](json& c) { c["version"] = 8; c["themes"][0]["poster"]["sha256"] = std::string(64, 'c'); },
         Outcome::verified},
        {"theme at version 4 with a new archive",
         [](json& c) { c["version"] = 8; c["themes"][0]["version"] = 4; c["themes"][0]["archive"]["bytes"] = 5; },
         Outcome::verified},
        {"theme dropped", [](json& c) { c["version"] = 8; c["themes"].erase(0); }, Outcome::verified},
        {"theme added at version 1",
         [](json& c) { c["version"] = 8; c["themes"].push_back(testing::themeJSON("new-theme")); }, Outcome::verified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = testing::catalogJSON(7, "2026-03-01T12:00:00Z");
        c.edit(value);
        EXPECT_EQ(outcomeOf(value, current), c.outcome);
    }
}

TEST_F(CatalogVerifierTest, UnreadableCurrentTimeCountsAsTheDistantFuture) {
    auto current = decoded(testing::catalogJSON(7));
    // Set directly because decoding does not check the timestamp format; the fractional seconds
    // make this time unreadable to the verifier.
    current.publishedAt = "2026-03-01T12:00:00.5Z";
    // An unreadable current time counts as the distant future, so even a higher version published
    // in 2099 is earlier and is refused as a rollback.
    EXPECT_EQ(outcomeOf(testing::catalogJSON(8, "2099-01-01T00:00:00Z"), current), Outcome::rollback);
    // Without a current catalog there is nothing to roll back from.
    EXPECT_EQ(outcomeOf(testing::catalogJSON(1, "2001-01-01T00:00:00Z")), Outcome::verified);
}

}  // namespace
}  // namespace zorvik
