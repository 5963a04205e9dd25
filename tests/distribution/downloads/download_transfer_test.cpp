#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "distribution/catalog_fixture.h"
#include "distribution/distribution_error.h"
#include "distribution/downloads/download_harness.h"
#include "distribution/url.h"
#include "platform/net/network_error.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace testing;

NetworkPolicy policyFor(const std::string& origin) { return NetworkPolicy(*Url::parse(origin)); }

class TransferTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"zorvik-transfer"};
    fs::path destination = folder.path() / "file.download";
    fs::path resumeFile = folder.path() / "file.resume";
    ProgressLog progress;

    std::shared_ptr<DownloadTransfer> transfer(const std::string& origin, std::int64_t limit,
                                               bool withResume = true, SessionConfiguration configuration = trustingTestCA()) {
        return DownloadTransfer::make(policyFor(origin), destination,
                                      withResume ? std::optional<fs::path>(resumeFile) : std::nullopt, limit,
                                      progress.sink(), configuration);
    }
};

class NginxTransferTest : public TransferTest {
protected:
    NginxServer nginx;
    Bytes content = patternBytes(300'000);
    void SetUp() override { writeBytes(nginx.root() / "file.bin", content); }
};

TEST_F(NginxTransferTest, DownloadsOverHTTP2AndReportsTheWholeFile) {
    auto outcome = runTransfer(transfer(nginx.origin(), 1'000'000), getRequest(nginx.url("file.bin")));
    ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
    EXPECT_EQ(outcome.value().statusCode, 200);
    EXPECT_EQ(outcome.value().httpVersion, 2);
    EXPECT_TRUE(outcome.value().value("ETag"));
    EXPECT_EQ(fileBytes(destination), content);
    EXPECT_FALSE(fs::exists(resumeFile));
    EXPECT_FALSE(fs::exists(partialPathFor(resumeFile)));
    const auto reports = progress.snapshot();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().second, 1.0);
    struct stat info {};
    ASSERT_EQ(::stat(destination.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NginxTransferTest, RevalidationAnswered304LeavesTheDestinationAlone) {
    auto first = runTransfer(transfer(nginx.origin(), 1'000'000), getRequest(nginx.url("file.bin")));
    ASSERT_TRUE(first.ok());
    writeBytes(destination, bytesOf("kept"));
    auto request = getRequest(nginx.url("file.bin"));
    request.setValue("If-None-Match", *first.value().value("ETag"));
    auto second = runTransfer(transfer(nginx.origin(), 1'000'000), request);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().statusCode, 304);
    EXPECT_EQ(fileBytes(destination), bytesOf("kept"));
    EXPECT_EQ(fs::directory_iterator(folder.path())->path(), destination) << "nothing else is left";
}

TEST_F(NginxTransferTest, RefusedStatusesAndRedirects) {
    struct Case {
        std::string name, path;
        int status;  // 0: success expected
    } cases[] = {
        {"missing file", "missing.bin", 404},
        {"redirect on the origin is followed", "redirect-same/file.bin", 0},
        {"redirect to another host name is not", "redirect-localhost/file.bin", 302},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(destination, bytesOf("old"));
        auto outcome = runTransfer(transfer(nginx.origin(), 1'000'000), getRequest(nginx.url(c.path)));
        if (c.status == 0) {
            ASSERT_TRUE(outcome.ok()) << describe(outcome.error());
            EXPECT_EQ(outcome.value().url, nginx.url("file.bin"));
            EXPECT_EQ(fileBytes(destination), content);
        } else {
            const auto error = errorOf<DistributionError>(outcome.error());
            EXPECT_EQ(error.kind(), DistributionError::Kind::http);
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(fileBytes(destination), bytesOf("old")) << "destination untouched";
        }
    }
}

TEST_F(NginxTransferTest, RedirectsEndAfterTenHops) {
    auto outcome = runTransfer(transfer(nginx.origin(), 1'000'000), getRequest(nginx.url("redirect-loop")));
    EXPECT_EQ(errorOf<NetworkError>(outcome.error()).code(), NetworkError::Code::tooManyRedirects);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(NginxTransferTest, AnnouncedLengthOverTheLimitFetchesNoBody) {
    auto outcome = runTransfer(transfer(nginx.origin(), 299'999), getRequest(nginx.url("file.bin")));
    EXPECT_EQ(errorOf<DistributionError>(outcome.error()).kind(), DistributionError::Kind::integrity);
    EXPECT_TRUE(progress.snapshot().empty()) << "no body byte was reported";
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(NginxTransferTest, RequestOutsideThePolicyIsNeverSent) {
    auto outcome = runTransfer(transfer("https://127.0.0.1:1/", 1'000), getRequest(nginx.url("file.bin")));
    EXPECT_EQ(errorOf<DistributionError>(outcome.error()).kind(), DistributionError::Kind::unsafeURL);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(NginxTransferTest, ServerCertificateOfAnotherCAIsRefused) {
    SessionConfiguration other;
    other.caFile = TestCertificates::shared().otherCAFile;
    auto outcome = runTransfer(transfer(nginx.origin(), 1'000'000, true, other), getRequest(nginx.url("file.bin")));
    EXPECT_EQ(errorOf<NetworkError>(outcome.error()).code(), NetworkError::Code::secureConnectionFailed);
    EXPECT_FALSE(fs::exists(destination));
}

class FaultTransferTest : public TransferTest {
protected:
    FaultServer server;
    Bytes content = patternBytes(200'000, 7);
    void SetUp() override { writeBytes(server.root() / "file.bin", content); }

    Outcome<HttpResponse> fetch(const std::string& pathAndQuery, std::int64_t limit = 1'000'000, double timeout = 20,
                                const CancellationToken& token = {}) {
        return runTransfer(transfer(server.origin(), limit), getRequest(server.url(pathAndQuery), timeout), token);
    }
};

TEST_F(FaultTransferTest, BrokenBodiesFailWithResumeDataWhenTheyCanBeContinued) {
    struct Case {
        std::string name, query;
        bool resumable;
    } cases[] = {
        {"reset mid-body", "reset=100000", true},
        {"clean close before the announced end", "truncate=50000", true},
        {"announced length longer than the body", "length=300000&truncate=200000", true},
        {"reset without a validator", "reset=100000&noetag=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = fetch("file.bin?" + c.query);
        const auto error = errorOf<NetworkError>(outcome.error());
        EXPECT_EQ(error.resumeData().has_value(), c.resumable);
        EXPECT_EQ(fs::exists(resumeFile), c.resumable);
        EXPECT_EQ(fs::exists(partialPathFor(resumeFile)), c.resumable);
        EXPECT_FALSE(fs::exists(destination));
        if (c.resumable) {
            const auto record = ResumeData::decode(fileBytes(resumeFile));
            ASSERT_TRUE(record);
            EXPECT_EQ(record->url, server.url("file.bin?" + c.query));
            EXPECT_EQ(fs::file_size(partialPathFor(resumeFile)), static_cast<std::uintmax_t>(record->bytes));
            EXPECT_TRUE(std::equal(content.begin(), content.begin() + record->bytes,
                                   fileBytes(partialPathFor(resumeFile)).begin()));
        }
        discardResumeData(resumeFile);
    }
}

TEST_F(FaultTransferTest, ResetBodyResumesWithRangeAndEndsByteIdentical) {
    const std::string path = "file.bin?reset=120000&times=1";
    ASSERT_FALSE(fetch(path).ok());
    auto outcome = fetch(path);
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().statusCode, 206);
    EXPECT_EQ(fileBytes(destination), content);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0]["headers"].contains("Range"));
    EXPECT_TRUE(requests[1]["headers"].contains("Range"));
    EXPECT_TRUE(requests[1]["headers"].contains("If-Range"));
    EXPECT_FALSE(fs::exists(resumeFile));
    EXPECT_FALSE(fs::exists(partialPathFor(resumeFile)));
}

TEST_F(FaultTransferTest, UnannouncedBodyOverTheLimitStopsAtTheLimit) {
    auto outcome = fetch("file.bin?chunked=1", 100'000);
    EXPECT_EQ(errorOf<DistributionError>(outcome.error()).kind(), DistributionError::Kind::integrity);
    EXPECT_TRUE(fs::is_empty(folder.path()));
    // Without a limit problem the same chunked body arrives whole.
    auto whole = fetch("file.bin?chunked=1");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(fileBytes(destination), content);
}

TEST_F(FaultTransferTest, ErrorPageLongerThanTheAssetIsAnHTTPError) {
    // A 503 page is judged by its status before any byte counts against a tiny limit.
    auto outcome = fetch("file.bin?statuses=503", 4);
    const auto error = errorOf<DistributionError>(outcome.error());
    EXPECT_EQ(error.kind(), DistributionError::Kind::http);
    EXPECT_EQ(error.status(), 503);
}

TEST_F(FaultTransferTest, DripReportsProgressAtMostEveryTenthOfASecondAndEndsAtOne) {
    ASSERT_TRUE(fetch("file.bin?drip=30").ok());
    const auto reports = progress.snapshot();
    ASSERT_GE(reports.size(), 2u);
    // Pieces arrive every 30 ms; an unthrottled sink would hear each. The stamps are taken just
    // after the throttle's own, so a busy machine may shift one of them a little.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i)
        EXPECT_GE(reports[i].first - reports[i - 1].first, 0.05) << "report " << i;
    if (reports.size() > 2) {
        EXPECT_GE(reports[reports.size() - 2].first - reports[0].first, 0.1 * static_cast<double>(reports.size() - 2) - 0.05);
    }
    EXPECT_EQ(reports.back().second, 1.0);
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].second, reports[i - 1].second);
}

TEST_F(FaultTransferTest, StallPastTheIdleTimeoutAndTheTotalTimeoutFailAsTimedOut) {
    // Long enough for a loaded machine to connect, short enough to keep the test quick.
    auto stalled = fetch("file.bin?stall=50000", 1'000'000, 1.5);
    const auto idle = errorOf<NetworkError>(stalled.error());
    EXPECT_EQ(idle.code(), NetworkError::Code::timedOut);
    EXPECT_TRUE(idle.resumeData()) << "the bytes before the stall can be continued";
    discardResumeData(resumeFile);

    // A body that keeps arriving still ends at the whole-request limit.
    SessionConfiguration shortTotal = trustingTestCA();
    shortTotal.resourceTimeout = 1.5;
    auto slow = runTransfer(transfer(server.origin(), 1'000'000, true, shortTotal), getRequest(server.url("file.bin?drip=200")));
    EXPECT_EQ(errorOf<NetworkError>(slow.error()).code(), NetworkError::Code::timedOut);
}

TEST_F(FaultTransferTest, PartialContentIsAcceptedOnlyAsTheContinuationAskedFor) {
    auto unasked = fetch("file.bin?range206=1");
    EXPECT_EQ(errorOf<DistributionError>(unasked.error()).status(), 206);
    EXPECT_FALSE(fs::exists(destination));

    // A resume answered with a range that does not continue our bytes discards the resume data.
    ASSERT_FALSE(fetch("file.bin?reset=100000&badrange=1").ok());
    ASSERT_TRUE(fs::exists(resumeFile));
    auto mismatched = fetch("file.bin?reset=100000&badrange=1");
    const auto error = errorOf<NetworkError>(mismatched.error());
    EXPECT_FALSE(error.resumeData());
    EXPECT_FALSE(fs::exists(resumeFile));
    EXPECT_FALSE(fs::exists(partialPathFor(resumeFile)));
}

TEST_F(FaultTransferTest, CancelBeforeRunSendsNothing) {
    CancellationToken token;
    token.cancel();
    auto outcome = fetch("file.bin", 1'000'000, 20, token);
    EXPECT_NO_THROW(errorOf<CancellationError>(outcome.error()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

class CancelledTransferTest : public FaultTransferTest {
protected:
    // Cancels a dripping download after its first progress report; returns the bytes held.
    std::int64_t cancelMidBody(const std::string& path) {
        CancellationToken token;
        auto promise = std::make_shared<std::promise<Outcome<HttpResponse>>>();
        auto future = promise->get_future();
        bool resumeFileWrittenFirst = false;
        auto t = DownloadTransfer::make(policyFor(server.origin()), destination, resumeFile, 1'000'000,
                                        [token](double) { token.cancel(); }, trustingTestCA());
        t->run(getRequest(server.url(path)), token, [&, promise](Outcome<HttpResponse> outcome) {
            resumeFileWrittenFirst = fs::exists(resumeFile);
            promise->set_value(outcome);
        });
        if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("never completed");
        auto outcome = future.get();
        EXPECT_NO_THROW(errorOf<CancellationError>(outcome.error()));
        EXPECT_TRUE(resumeFileWrittenFirst);
        const auto record = ResumeData::decode(fileBytes(resumeFile));
        return record ? record->bytes : -1;
    }
};

TEST_F(CancelledTransferTest, CancelMidBodyThenResumeEndsByteIdentical) {
    const std::int64_t held = cancelMidBody("file.bin?drip=50");
    ASSERT_GT(held, 0);
    ASSERT_LT(held, static_cast<std::int64_t>(content.size()));
    auto outcome = fetch("file.bin?drip=50");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().statusCode, 206);
    EXPECT_EQ(fileBytes(destination), content);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["headers"]["Range"], "bytes=" + std::to_string(held) + "-");
    EXPECT_TRUE(requests[1]["headers"].contains("If-Range"));
    EXPECT_FALSE(fs::exists(resumeFile));
}

TEST_F(CancelledTransferTest, ChangedFileRestartsAtZero) {
    ASSERT_GT(cancelMidBody("file.bin?drip=50"), 0);
    const Bytes changed = patternBytes(150'000, 99);
    writeBytes(server.root() / "file.bin", changed);
    auto outcome = fetch("file.bin?drip=50");
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.value().statusCode, 200);
    EXPECT_EQ(fileBytes(destination), changed);
}

TEST_F(CancelledTransferTest, ForgedResumeRecordsAreIgnored) {
    struct Case {
        std::string name;
        std::function<void(ResumeData&, const fs::path& partial)> forge;
    } cases[] = {
        {"record for another origin", [](ResumeData& r, const fs::path&) { r.url = "https://localhost:1/file.bin"; }},
        {"record for another path", [](ResumeData& r, const fs::path&) { r.url += "&other=1"; }},
        {"partial of another size", [](ResumeData& r, const fs::path&) { r.bytes += 1; }},
        {"partial is a symbolic link",
         [this](ResumeData&, const fs::path& partial) {
             const auto target = folder.path() / "elsewhere";
             fs::rename(partial, target);
             fs::create_symlink(target, partial);
         }},
        {"resume file of 4,000,000 bytes", [](ResumeData& r, const fs::path&) { r.url += std::string(4'000'000, ' '); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        discardResumeData(resumeFile);
        removeItemQuietly(folder.path() / "elsewhere");
        const std::int64_t held = cancelMidBody("file.bin?drip=20");
        ASSERT_GT(held, 0);
        auto record = *ResumeData::decode(fileBytes(resumeFile));
        c.forge(record, partialPathFor(resumeFile));
        Bytes encoded = record.encoded();
        if (encoded.size() > 4'000'000) encoded.resize(4'000'000);
        writeFileAtomically(resumeFile, encoded, 0600);
        const auto before = server.requests().size();
        auto outcome = fetch("file.bin?drip=20");
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.value().statusCode, 200);
        EXPECT_EQ(fileBytes(destination), content);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_FALSE(requests.back()["headers"].contains("Range"));
        EXPECT_TRUE(fs::exists(folder.path() / "elsewhere") || c.name != "partial is a symbolic link")
            << "the link's target is never written or removed";
    }
}

}  // namespace
}  // namespace zorvik
