#pragma once

// Runs transfers synchronously for the download tests.

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "base/host_time.h"
#include "distribution/download_transfer.h"
#include "helpers/https_test_servers.h"

namespace zorvik::testing {

// Short enough that a stalled test fails quickly, long enough for a loaded CI machine.
inline constexpr auto kWait = std::chrono::seconds(60);

struct ProgressLog {
    std::mutex mutex;
    std::vector<std::pair<double, double>> reports;  // (host time, fraction)

    DownloadTransfer::Progress sink() {
        return [this](double fraction) {
            std::lock_guard lock(mutex);
            reports.emplace_back(hostTime(), fraction);
        };
    }
    std::vector<std::pair<double, double>> snapshot() {
        std::lock_guard lock(mutex);
        return reports;
    }
};

inline SessionConfiguration trustingTestCA() {
    SessionConfiguration configuration;
    configuration.caFile = TestCertificates::shared().caFile;
    return configuration;
}

inline HttpRequest getRequest(const std::string& url, double timeout = 20) {
    HttpRequest request;
    request.url = url;
    request.timeoutInterval = timeout;
    return request;
}

inline Outcome<HttpResponse> runTransfer(const std::shared_ptr<DownloadTransfer>& transfer, HttpRequest request,
                                         const CancellationToken& token = {}) {
    auto promise = std::make_shared<std::promise<Outcome<HttpResponse>>>();
    auto future = promise->get_future();
    transfer->run(std::move(request), token, [promise](Outcome<HttpResponse> outcome) { promise->set_value(outcome); });
    if (future.wait_for(kWait) != std::future_status::ready) throw std::runtime_error("transfer never completed");
    return future.get();
}

template <typename Error>
Error errorOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const Error& expected) {
        return expected;
    } catch (const std::exception& other) {
        throw std::runtime_error(std::string("unexpected error: ") + other.what());
    }
    throw std::runtime_error("no error");
}

inline std::string describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

inline Bytes fileBytes(const std::filesystem::path& path) { return readFileCapped(path, 1u << 30); }

}  // namespace zorvik::testing
