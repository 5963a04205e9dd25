/*
 * Tests the theme downloader against a local fault server that logs every request. Each test
 * writes pattern bytes under the server root and describes them as a catalog asset; the query
 * string carries options the server reads, such as gates, status sequences, resets or slow bodies.
 * `start` turns the completion callback into a shared future. The tests then check the request
 * log, request timing and the files left in the downloads folder. The downloader is bound to the
 * server's origin, so assets from anywhere else are refused.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/sha256.h"
#include "distribution/distribution_error.h"
#include "distribution/downloads/download_harness.h"
#include "distribution/theme_downloader.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Members are initialised in declaration order, so `server` and `directory` exist before
// `downloader` uses `server.origin()` and `directory` to build it.
class ThemeDownloaderTest : public ::testing::Test {
protected:
    FaultServer server;
    TemporaryFolder folder{"zorvik-downloads"};
    fs::path directory = folder.path() / "Downloads";
    // A new downloader is made for each test. A test that needs other session limits replaces it,
    // as the hostile-server test does.
    std::shared_ptr<ThemeDownloader> downloader =
        ThemeDownloader::make(directory, NetworkPolicy(*Url::parse(server.origin())), trustingTestCA());

    // Writes a served file and describes it as the catalog would.
    CatalogAsset asset(const std::string& name, std::size_t size, const std::string& query = {}, unsigned seed = 3) {
        // The default seed 3 is the same one the hostile-server test uses when it rebuilds the
        // served content to forge resume records.
        const Bytes content = patternBytes(size, seed);
        writeBytes(server.root() / name, content);
        // The query is part of the asset URL, so the server sees it on every request. Size and
        // digest describe the exact bytes written, so a complete download passes verification.
        return CatalogAsset{*Url::parse(server.url(name + (query.empty() ? "" : "?" + query))),
                            static_cast<std::int64_t>(size), sha256HexOf(content)};
    }

    // The promise sits behind a shared_ptr so the completion lambda keeps it alive after `Pending`
    // is copied into a vector or goes out of scope. The shared_future lets the const `get` and
    // `done` read the result more than once.
    struct Pending {
        std::shared_ptr<std::promise<Outcome<fs::path>>> promise = std::make_shared<std::promise<Outcome<fs::path>>>();
        std::shared_future<Outcome<fs::path>> future = promise->get_future().share();
        CancellationToken token;
        Outcome<fs::path> get() const {
            // Waiting at most `kWait` turns a download that never completes into a thrown error
            // instead of a hung test.
            if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("download never ended");
            return future.get();
        }
        // A zero wait only polls, so `done` reports whether the outcome has arrived without
        // blocking.
        bool done() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    };
    Pending start(const CatalogAsset& a, DownloadTransfer::Progress progress = nullptr) {
        Pending pending;
        downloader->downloadAsset(a, pending.token, std::move(progress),
                                  [promise = pending.promise](Outcome<fs::path> outcome) { promise->set_value(outcome); });
        return pending;
    }
    void waitForRequests(std::size_t count) {
        // Polls for up to 3000 × 5 ms, about 15 seconds, then asserts so a short log fails the
        // test instead of passing silently.
        for (int i = 0; i < 3000 && server.requests().size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(server.requests().size(), count);
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> out;
        // Only file names are returned, so tests compare against `outcome.value().filename()` and
        // catch stray `.resume` or partial files.
        for (const auto& entry : fs::directory_iterator(directory)) out.push_back(entry.path().filename());
        return out;
    }
};

// All three assets wait at the gate. Once two requests have arrived, a further 300 ms without a
// third shows the third download is queued for a slot rather than merely late.
TEST_F(ThemeDownloaderTest, TwoDownloadsRunAtOnceAndTheThirdWaits) {
    std::vector<CatalogAsset> assets = {asset("a.bin", 1000, "gate=g"), asset("b.bin", 2000, "gate=g"),
                                        asset("c.bin", 3000, "gate=g")};
    std::vector<Pending> pending;
    for (const auto& a : assets) pending.push_back(start(a));
    waitForRequests(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 2u) << "the third waits for a slot";
    server.openGate("g");
    for (std::size_t i = 0; i < assets.size(); ++i) {
        auto outcome = pending[i].get();
        ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
        // Outcomes are checked in start order, and each file's digest must match its own asset.
        EXPECT_EQ(sha256HexOf(fileBytes(outcome.value())), assets[i].sha256);
    }
    EXPECT_EQ(server.requests().size(), 3u);
}

// Both calls share one download key. The second must wait for the first even though a second slot
// is free, and each call must end with its own file.
TEST_F(ThemeDownloaderTest, OneAssetTwiceDownloadsOneAfterTheOther) {
    const auto a = asset("a.bin", 5000, "gate=g");
    auto first = start(a);
    auto second = start(a);
    waitForRequests(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.requests().size(), 1u) << "a free slot does not admit a busy key";
    server.openGate("g");
    const auto firstFile = first.get().value();
    const auto secondFile = second.get().value();
    EXPECT_NE(firstFile, secondFile);
    EXPECT_EQ(server.requests().size(), 2u);
}

// The third download is still queued when it is cancelled, so it must end with a cancellation and
// never reach the server. The two running downloads must be unaffected.
TEST_F(ThemeDownloaderTest, CancelledWaiterNeverRequests) {
    auto a = start(asset("a.bin", 1000, "gate=g"));
    auto b = start(asset("b.bin", 1000, "gate=g"));
    auto c = start(asset("c.bin", 1000, "gate=g"));
    waitForRequests(2);
    c.token.cancel();
    EXPECT_NO_THROW(errorOf<CancellationError>(c.get().error()));
    // The check on `a` shows that cancelling `c` did not end a download that holds a slot.
    EXPECT_FALSE(a.done());
    server.openGate("g");
    EXPECT_TRUE(a.get().ok());
    EXPECT_TRUE(b.get().ok());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requestCount("c.bin?gate=g"), 0u);
}

// The first two attempts get 503 and the third succeeds. The server's request times show gaps of
// at least 1 s and then 2 s between attempts.
TEST_F(ThemeDownloaderTest, RetriesServerErrorsAfterOneAndTwoSeconds) {
    const auto a = asset("a.bin", 4000, "statuses=503,503");
    auto outcome = start(a).get();
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_GE(requests[1]["time"].get<double>() - requests[0]["time"].get<double>(), 1.0);
    EXPECT_GE(requests[2]["time"].get<double>() - requests[1]["time"].get<double>(), 2.0);
    // Only the finished file remains, so retries leave no partial or resume file behind.
    EXPECT_EQ(files(), std::vector<fs::path>{outcome.value().filename()});
}

// A 404 ends after one request. Three 503s end after three requests with status 503. Neither case
// leaves a file.
TEST_F(ThemeDownloaderTest, GivesUpOnOtherStatusesAtOnceAndOnServerErrorsAfterThreeAttempts) {
    struct Case {
        std::string name, query;
        int status;
        std::size_t requests;
    } cases[] = {
        {"not found", "statuses=404", 404, 1},
        {"unavailable three times", "statuses=503,503,503", 503, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = asset("a.bin", 4000, c.query);
        const auto error = errorOf<DistributionError>(start(a).get().error());
        EXPECT_EQ(error.status(), c.status);
        // Each case uses a different query, so counting by path with query keeps the two cases'
        // requests apart even though both serve a.bin.
        EXPECT_EQ(server.requestCount("a.bin?" + c.query), c.requests);
        EXPECT_TRUE(files().empty());
    }
}

// The server drops the connection after 100,000 of 200,000 bytes once. The retry must ask for a
// Range, continuing the same call instead of starting over.
TEST_F(ThemeDownloaderTest, ResetBodyResumesInTheNextAttempt) {
    const auto a = asset("a.bin", 200'000, "reset=100000&times=1");
    auto outcome = start(a).get();
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1]["headers"].contains("Range"));
    EXPECT_EQ(files(), std::vector<fs::path>{outcome.value().filename()});
}

// Each case alters a valid asset. Only the wrong digest reaches the server, because its format is
// valid and the mismatch can only be found after fetching. A digest of 64 capital letters is
// refused beforehand, so digests must be lower-case. Zero bytes, more than 110,000,000 bytes and a
// foreign origin are also refused before any request.
TEST_F(ThemeDownloaderTest, RefusedBeforeAnyRequest) {
    auto a = asset("a.bin", 1000);
    struct Case {
        std::string name;
        CatalogAsset asset;
        DistributionError::Kind kind;
    } cases[] = {
        {"wrong digest", CatalogAsset{a.url, a.bytes, std::string(64, 'a')}, DistributionError::Kind::integrity},
        {"zero bytes", CatalogAsset{a.url, 0, a.sha256}, DistributionError::Kind::integrity},
        {"over the largest asset", CatalogAsset{a.url, 110'000'001, a.sha256}, DistributionError::Kind::integrity},
        {"digest in capitals", CatalogAsset{a.url, a.bytes, std::string(64, 'A')}, DistributionError::Kind::integrity},
        {"other origin", CatalogAsset{*Url::parse("https://localhost:1/a.bin"), a.bytes, a.sha256},
         DistributionError::Kind::unsafeURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf<DistributionError>(start(c.asset).get().error()).kind(), c.kind);
        // After each refusal, including the fetched wrong digest, the downloads folder must be
        // empty.
        EXPECT_TRUE(files().empty()) << "a wrong digest leaves neither download nor resume file";
    }
    EXPECT_EQ(server.requests().size(), 1u) << "only the wrong digest was fetched";
}

// The progress callback cancels on the first report. `drip=50` slows the body so the transfer is
// still running when that happens. The cancelled call must keep its resume record but leave no
// `.download` file.
TEST_F(ThemeDownloaderTest, CancelKeepsTheResumeFileAndALaterCallResumes) {
    const auto a = asset("a.bin", 200'000, "drip=50");
    Pending first;
    downloader->downloadAsset(a, first.token, [token = first.token](double) { token.cancel(); },
                              [promise = first.promise](Outcome<fs::path> outcome) { promise->set_value(outcome); });
    EXPECT_NO_THROW(errorOf<CancellationError>(first.get().error()));
    // The resume record is named from `downloadKey` plus `.resume`, which is how the test finds it
    // without knowing the key's form.
    const auto resumeFile = directory / (ThemeDownloader::downloadKey(a) + ".resume");
    EXPECT_TRUE(fs::exists(resumeFile));
    for (const auto& file : files()) EXPECT_FALSE(file.string().ends_with(".download")) << file;

    // The second call resumes with a Range request, making two requests in total. Only the final
    // file remains, so the resume record is removed on success.
    auto second = start(a).get();
    ASSERT_TRUE(second.ok()) << describe(second.error());
    EXPECT_EQ(sha256HexOf(fileBytes(second.value())), a.sha256);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1]["headers"].contains("Range"));
    EXPECT_EQ(files(), std::vector<fs::path>{second.value().filename()});
}

// Servers and resume records that would keep a download failing, hold a slot for hours, or put
// a header of their own into the request.
TEST_F(ThemeDownloaderTest, HostileServersAndRecordsNeitherLoopNorStallNorInject) {
    // A floor a test reaches quickly: under 1 KiB/s for 2 s ends an attempt.
    SessionConfiguration session = trustingTestCA();
    // With a 1024 B/s floor held for 2 s, a one-byte-per-second body ends its attempt within
    // seconds instead of holding a slot.
    session.lowSpeedLimit = 1024;
    session.lowSpeedTime = 2;
    // Replacing the fixture's downloader gives this test the lowered speed floor.
    downloader = ThemeDownloader::make(directory, NetworkPolicy(*Url::parse(server.origin())), session);

    constexpr std::size_t size = 200'000;
    constexpr std::int64_t held = 100'000;
    // `held` is half of `size`, so a forged record by default claims the first 100,000 of 200,000
    // bytes.
    const Bytes content = patternBytes(size, 3);  // what asset() serves
    using Forge = std::function<void(ResumeData&, Bytes& partial)>;
    struct Case {
        std::string name, query;
        // Plants a resume record before the call: one for the first `held` bytes, changed by this.
        Forge record;
        int status;                // 0: the call succeeds
        std::vector<bool> ranged;  // per request of the call: whether it asked for a range
    } cases[] = {
        {"every range request reset, within one call", "reset=100000&times=1&rangereset=1", nullptr, 0,
         {false, true, false}},
        {"every range request reset, in a later call", "rangereset=1", [](ResumeData&, Bytes&) {}, 0, {true, false}},
        {"record of the whole body",
         "",
         [&](ResumeData& r, Bytes& partial) {
             // A record claiming the whole body must not be used to skip the fetch. The case
             // expects one plain request with no Range.
             r.bytes = size;
             partial = content;
         },
         0,
         {false}},
        {"record beyond the body",
         "",
         [&](ResumeData& r, Bytes& partial) {
             // A record one byte longer than the body, with a matching partial, must be discarded
             // in favour of one fresh request.
             r.bytes = size + 1;
             partial = content;
             partial.push_back(0);
         },
         0,
         {false}},
        {"bare CR in the server's entity tag", "reset=100000&times=1&badetag=1", nullptr, 0, {false, false}},
        {"line break in a stored entity tag", "", [](ResumeData& r, Bytes&) { *r.etag += "\r\nX-Injected: 1"; }, 0,
         {false}},
        {"bare CR in a stored date",
         "",
         [](ResumeData& r, Bytes&) {
             // With the entity tag removed, the stored date is the only validator, and its
             // embedded CR must keep it out of any request header.
             r.etag.reset();
             r.lastModified = "Tue, 15 Dec 2026 06:00:00 GMT\rX-Injected: 1";
         },
         0,
         {false}},
        {"one byte a second ends at the floor and resumes", "trickle=1&times=1", nullptr, 0, {false, true}},
        {"not modified, to a request that asked nothing", "statuses=304", nullptr, 304, {false}},
    };
    // The status of an HTTP failure; nothing for any other outcome.
    const auto statusOf = [](const std::exception_ptr& error) -> std::optional<int> {
        // Rethrows the outcome's error to read its type. A null error or any other exception type
        // yields no status.
        try {
            if (error) std::rethrow_exception(error);
        } catch (const DistributionError& failure) {
            return failure.status();
        } catch (...) {
        }
        return std::nullopt;
    };
    // A new file name per case gives each case its own download key and request path, so server
    // logs and resume records from earlier cases do not mix.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "case" + std::to_string(++number) + ".bin";
        const auto a = asset(name, size, c.query);
        const auto resumeFile = directory / (ThemeDownloader::downloadKey(a) + ".resume");
        if (c.record) {
            // The record holds the URL, a quoted tag taken from the digest, no date, and `held`
            // bytes. The case's forge then changes the record and the partial together.
            ResumeData record{a.url.text(), "\"" + sha256HexOf(content).substr(0, 16) + "\"", std::nullopt, held};
            Bytes partial(content.begin(), content.begin() + held);
            c.record(record, partial);
            // The record is written with mode 0600 and its partial goes beside it at
            // `partialPathFor`, so the downloader finds both when the call starts.
            writeFileAtomically(resumeFile, record.encoded(), 0600);
            writeBytes(partialPathFor(resumeFile), partial);
        }

        auto outcome = start(a).get();
        if (c.status == 0) {
            EXPECT_TRUE(outcome.ok()) << describe(outcome.error());
            // The finished file is removed so the empty-folder check also holds for the cases that
            // follow.
            if (outcome.ok()) removeItemQuietly(outcome.value());
        } else {
            EXPECT_EQ(statusOf(outcome.error()), c.status) << describe(outcome.error());
        }
        // Whether the call succeeds or fails, no resume record may survive it.
        EXPECT_FALSE(fs::exists(resumeFile)) << "no record is left";
        EXPECT_TRUE(files().empty());
        std::vector<nlohmann::json> requests;
        for (const auto& request : server.requests())
            if (request["path"] == "/" + name + (c.query.empty() ? "" : "?" + c.query)) requests.push_back(request);
        EXPECT_EQ(requests.size(), c.ranged.size());
        // Using the smaller count avoids indexing past either vector when the request count is
        // already wrong. Range and If-Range must appear together or not at all.
        for (std::size_t i = 0; i < std::min(requests.size(), c.ranged.size()); ++i) {
            const auto& headers = requests[i]["headers"];
            EXPECT_EQ(headers.contains("Range"), c.ranged[i]) << "request " << i;
            EXPECT_EQ(headers.contains("If-Range"), c.ranged[i]) << "request " << i;
            EXPECT_FALSE(headers.contains("X-Injected")) << "request " << i;
        }
    }
}

}  // namespace
}  // namespace zorvik
