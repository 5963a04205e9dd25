// The configuration test, the feed's verification order, and the names an update gets on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

#include "base/base64.h"
#include "base/json.h"
#include "base/xdg_folders.h"
#include "distribution/catalog_fixture.h"
#include "distribution/distribution_error.h"
#include "distribution/ed25519.h"
#include "helpers/temporary_folder.h"
#include "support/update_configuration.h"
#include "support/update_feed.h"
#include "support/update_files.h"
#include "support/update_preferences_service.h"

namespace zorvik {
namespace {

using testing::Ed25519Signer;
using testing::bytesOf;

// Base64 of `length` bytes, each equal to 7, so only the decoded length varies between cases.
std::string keyOfLength(std::size_t length) {
    return base64Encode(Bytes(length, 7));
}

// A feed is configured only with an https URL, its scheme matched case-sensitively, a host present
// and not ending in .invalid, and a base64 key that decodes to exactly 32 bytes. A missing,
// non-text or unparsable value fails, and so must the shipped properties file.
TEST(UpdateConfigurationTest, OnlyHttpsFeedsOffRealHostsWith32ByteKeysCount) {
    struct Case {
        const char* name;
        nlohmann::json properties;
        bool configured;
    };
    const std::string key = keyOfLength(32);
    const Case cases[] = {
        {"https and a 32-byte key", {{"ZorvikUpdateFeedURL", "https://updates.example.com/feed.json"}, {"ZorvikUpdatePublicKey", key}}, true},
        {"plain http", {{"ZorvikUpdateFeedURL", "http://updates.example.com/feed.json"}, {"ZorvikUpdatePublicKey", key}}, false},
        {"scheme compared case-sensitively", {{"ZorvikUpdateFeedURL", "HTTPS://updates.example.com/"}, {"ZorvikUpdatePublicKey", key}}, false},
        {"host ending in .invalid", {{"ZorvikUpdateFeedURL", "https://x.invalid/feed.json"}, {"ZorvikUpdatePublicKey", key}}, false},
        {"invalid elsewhere in the host", {{"ZorvikUpdateFeedURL", "https://invalid.example.com/feed.json"}, {"ZorvikUpdatePublicKey", key}}, true},
        {"no host", {{"ZorvikUpdateFeedURL", "https:///feed.json"}, {"ZorvikUpdatePublicKey", key}}, false},
        {"unparsable URL", {{"ZorvikUpdateFeedURL", "https://exa mple.com/"}, {"ZorvikUpdatePublicKey", key}}, false},
        {"URL not a text", {{"ZorvikUpdateFeedURL", 7}, {"ZorvikUpdatePublicKey", key}}, false},
        {"URL missing", {{"ZorvikUpdatePublicKey", key}}, false},
        {"key of 31 bytes", {{"ZorvikUpdateFeedURL", "https://updates.example.com/"}, {"ZorvikUpdatePublicKey", keyOfLength(31)}}, false},
        {"key of 33 bytes", {{"ZorvikUpdateFeedURL", "https://updates.example.com/"}, {"ZorvikUpdatePublicKey", keyOfLength(33)}}, false},
        {"key not base64", {{"ZorvikUpdateFeedURL", "https://updates.example.com/"}, {"ZorvikUpdatePublicKey", "not base64 at all!"}}, false},
        {"key missing", {{"ZorvikUpdateFeedURL", "https://updates.example.com/"}}, false},
        {"both empty, as shipped", {{"ZorvikUpdateFeedURL", ""}, {"ZorvikUpdatePublicKey", ""}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpdatePreferencesService::isConfigured(ApplicationProperties(c.properties)), c.configured) << c.name;

    // The shipped properties name no feed.
    EXPECT_FALSE(UpdatePreferencesService::isConfigured(
        ApplicationProperties::fromFile(std::filesystem::path(ZORVIK_SOURCE_DIR) / "resources/properties.json")));
}

// One signer per process, generated on first use, so every feed built here shares one key.
const Ed25519Signer& feedSigner() {
    static const Ed25519Signer signer = Ed25519Signer::generate();
    return signer;
}

// A minimal payload that passes: versions, plus a download with url, a positive whole size and 64
// lower-case hex digits.
nlohmann::json feedPayload(const std::string& url = "https://updates.example.com/zorvik-2.1.tar.gz") {
    return {{"version", "2.1"},
            {"displayVersion", "2.1"},
            {"download", {{"url", url}, {"size", 1000}, {"sha256", std::string(64, 'a')}}}};
}

// Runs verify and returns the kind of DistributionError it throws. If verify accepts the feed, the
// test is failed, and disabled is returned only so the function has a value.
DistributionError::Kind feedRefusal(const Bytes& envelope, const Bytes& key) {
    try {
        UpdateFeed::verify(envelope, key, NetworkPolicy(*Url::parse("https://updates.example.com/feed.json")));
    } catch (const DistributionError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the feed was accepted";
    return DistributionError::Kind::disabled;
}

// A good envelope yields its fields. Non-JSON under a bad signature, a signature by another key
// and a payload changed after signing are all refused as signature errors. An envelope over the
// cap is refused as an invalid catalog, and a download on another host, port or scheme as an
// unsafe URL.
TEST(UpdateFeedTest, VerifiesTheSignatureOverTheExactBytesBeforeReadingThem) {
    const Bytes key = feedSigner().publicKey();
    const auto policy = NetworkPolicy(*Url::parse("https://updates.example.com/feed.json"));

    const UpdateItem item = UpdateFeed::verify(testing::signedCatalogEnvelope(feedSigner(), feedPayload()), key, policy);
    EXPECT_EQ(item.version, "2.1");
    EXPECT_EQ(item.displayVersion, "2.1");
    EXPECT_EQ(item.url, "https://updates.example.com/zorvik-2.1.tar.gz");
    EXPECT_EQ(item.size, 1000);

    // Non-JSON under a bad signature is refused for its signature: the parser never saw it.
    const Bytes garbage = bytesOf("{{{ not json");
    EXPECT_EQ(feedRefusal(testing::envelopeOf(garbage, Bytes(64, 1)), key), DistributionError::Kind::signature);
    // A good signature under another key.
    const auto other = Ed25519Signer::generate();
    EXPECT_EQ(feedRefusal(testing::signedCatalogEnvelope(other, feedPayload()), key), DistributionError::Kind::signature);
    // One changed byte of a signed payload.
    Bytes payload = bytesOf(feedPayload().dump());
    Bytes signature = feedSigner().sign(payload);
    // Flips the lowest bit of the byte before the closing brace, after the signature was made.
    payload[payload.size() - 2] ^= 1;
    EXPECT_EQ(feedRefusal(testing::envelopeOf(payload, signature), key), DistributionError::Kind::signature);
    // Over the cap, however well signed.
    EXPECT_EQ(feedRefusal(testing::envelopeWithExtraMembers(feedSigner(), bytesOf(feedPayload().dump()),
                                                            UpdateFeed::maxFeedBytes + 1),
                          key),
              DistributionError::Kind::invalidCatalog);
    // A download off the feed's origin (another host, another port, plain http).
    for (const char* url : {"https://evil.example.com/z.tar.gz", "https://updates.example.com:8443/z.tar.gz",
                            "http://updates.example.com/z.tar.gz"})
        EXPECT_EQ(feedRefusal(testing::signedCatalogEnvelope(feedSigner(), feedPayload(url)), key),
                  DistributionError::Kind::unsafeURL)
            << url;
}

// Each case breaks one field of an otherwise valid payload and signs it properly, so the refusal
// has to come from the fields.
TEST(UpdateFeedTest, RefusesSignedPayloadsWithUnusableFields) {
    const Bytes key = feedSigner().publicKey();
    const auto policy = NetworkPolicy(*Url::parse("https://updates.example.com/feed.json"));
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    };
    const Case cases[] = {
        {"size 0", [](auto& p) { p["download"]["size"] = 0; }},
        {"size negative", [](auto& p) { p["download"]["size"] = -5; }},
        {"size not whole", [](auto& p) { p["download"]["size"] = 10.5; }},
        {"digest upper-case", [](auto& p) { p["download"]["sha256"] = std::string(64, 'A'); }},
        {"digest short", [](auto& p) { p["download"]["sha256"] = std::string(63, 'a'); }},
        {"version empty", [](auto& p) { p["version"] = ""; }},
        {"display version with a line break", [](auto& p) { p["displayVersion"] = "2.1\nrun this"; }},
        {"download missing", [](auto& p) { p.erase("download"); }},
        {"download not an object", [](auto& p) { p["download"] = "https://updates.example.com/z"; }},
        {"payload not an object", [](auto& p) { p = nlohmann::json::array({1}); }},
    };
    for (const auto& c : cases) {
        auto payload = feedPayload();
        c.change(payload);
        EXPECT_ANY_THROW(UpdateFeed::verify(testing::signedCatalogEnvelope(feedSigner(), payload), key, policy)) << c.name;
    }
}

// downloadName keeps the last path segment, without query or fragment. A hidden name, an encoded
// slash or an empty segment falls back to Zorvik-<version>, with slashes and spaces dropped from
// the version: 2.1/../../x y gives 2.1....xy. numberedName keeps copy 1 unchanged and puts " n"
// before the extension, with .tar.gz taken whole; without an extension, " n" goes at the end.
TEST(UpdateFilesTest, NamesComeFromThePlainLastSegmentAndNumberBeforeTheExtension) {
    const auto named = [](const std::string& url, const std::string& version = "2.1") {
        UpdateItem item;
        item.url = url;
        item.version = version;
        return UpdateFiles::downloadName(item);
    };
    EXPECT_EQ(named("https://u.example.com/r/zorvik-2.1.tar.gz?sig=1#x"), "zorvik-2.1.tar.gz");
    EXPECT_EQ(named("https://u.example.com/r/.hidden"), "Zorvik-2.1");
    EXPECT_EQ(named("https://u.example.com/r/a%2F..%2Fb"), "Zorvik-2.1");
    EXPECT_EQ(named("https://u.example.com/r/"), "Zorvik-2.1");
    EXPECT_EQ(named("https://u.example.com/r/", "2.1/../../x y"), "Zorvik-2.1....xy");

    EXPECT_EQ(UpdateFiles::numberedName("zorvik-2.1.tar.gz", 1), "zorvik-2.1.tar.gz");
    EXPECT_EQ(UpdateFiles::numberedName("zorvik-2.1.tar.gz", 2), "zorvik-2.1 2.tar.gz");
    EXPECT_EQ(UpdateFiles::numberedName("zorvik_2.1_amd64.deb", 3), "zorvik_2.1_amd64 3.deb");
    EXPECT_EQ(UpdateFiles::numberedName("Zorvik-2", 2), "Zorvik-2 2");
}

// Environment variables are the process's own: each test case runs in a process of its own.
class ScopedEnvironment {
public:
    // Saves any earlier value before overwriting it, so the destructor can restore it, or unset
    // the variable if there was none.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The cache home follows XDG_CACHE_HOME. The downloads folder comes from XDG_DOWNLOAD_DIR in
// user-dirs.dirs under the config home, with $HOME expanded and an absolute path taken as is. It
// falls back to ~/Downloads when the file is missing, when the value is the home itself, or for
// anything else, such as a command substitution.
TEST(UpdateFilesTest, DownloadsFolderFollowsUserDirs) {
    test::TemporaryFolder home("zorvik-home");
    ScopedEnvironment homeVariable("HOME", home.path().string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").string());
    ScopedEnvironment cache("XDG_CACHE_HOME", (home / "cache").string());
    EXPECT_EQ(xdgCacheHome(), home / "cache");
    EXPECT_EQ(xdgDownloadFolder(), home / "Downloads");  // no user-dirs.dirs

    std::filesystem::create_directories(home / "config");
    const auto writeDirs = [&](const std::string& text) { std::ofstream(home / "config/user-dirs.dirs") << text; };
    writeDirs("# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
    EXPECT_EQ(xdgDownloadFolder(), home / "Fetched");
    writeDirs("XDG_DOWNLOAD_DIR=\"/srv/shared/in\"\n");
    EXPECT_EQ(xdgDownloadFolder(), std::filesystem::path("/srv/shared/in"));
    writeDirs("XDG_DOWNLOAD_DIR=\"$HOME\"\n");  // the home itself: a folder of its own instead
    EXPECT_EQ(xdgDownloadFolder(), home / "Downloads");
    writeDirs("XDG_DOWNLOAD_DIR=\"$(rm -rf ~)\"\n");
    EXPECT_EQ(xdgDownloadFolder(), home / "Downloads");

    // Read on the main thread at start: a FIFO in the file's place (nobody writes it) is passed
    // over at once, as if there were no file, rather than waited on for good.
    std::filesystem::remove(home / "config/user-dirs.dirs");
    // A named pipe with owner read and write; a plain open for reading would block until some
    // writer appears.
    ASSERT_EQ(::mkfifo((home / "config/user-dirs.dirs").c_str(), 0600), 0);
    // Asked on another thread, so a blocked read cannot hang the test thread itself.
    auto found = std::async(std::launch::async, [] { return xdgDownloadFolder(); });
    const bool answered = found.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A reader still waiting is let go by a writer that opens and closes the FIFO.
    if (!answered) ::close(::open((home / "config/user-dirs.dirs").c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(answered) << "the downloads folder waited on a FIFO";
    // If the reader was let go above, get waits for the thread to return, so the check always
    // completes.
    EXPECT_EQ(found.get(), home / "Downloads");
}

}  // namespace
}  // namespace zorvik
