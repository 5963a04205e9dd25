/*
 * Runs update-desktop-database on an applications folder, either at once on the caller's thread or
 * queued for one background thread that is started on the first request. The caller queues a
 * folder together with its own environment; the thread takes requests in order and runs each tool
 * without holding the lock. The mutex guards the queue, the running flag and the thread handle.
 * When finishing, the code waits a bounded time for the queue to empty and the thread to go idle,
 * drops any request still queued, and then stops and joins the thread.
 */
#include "platform/system/desktop_database.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/display_text.h"
#include "platform/system/program_run.h"

namespace zorvik {
namespace {

// Without a shell, its output discarded; a tool that is not installed is no error.
std::optional<std::string> runDesktopDatabaseTool(const std::filesystem::path& folder,
                                                  const std::vector<std::string>& environment, double deadlineSeconds,
                                                  std::stop_token stop) {
    const auto run =
        runProgram({"update-desktop-database", folder.string()}, environment, deadlineSeconds, std::move(stop));
    // An empty problem counts as success; any other result becomes one log message naming the
    // cache file.
    if (run.problem.empty()) return std::nullopt;
    return (folder / "mimeinfo.cache").string() + " was not refreshed: " + run.problem;
}

// The one thread that runs the refreshes, made when the first is asked for.
class DesktopDatabaseRefresher {
public:
    static DesktopDatabaseRefresher& shared() {
        // The refresher is built on the first call; its destruction at exit calls finish(0), which
        // stops without waiting.
        static DesktopDatabaseRefresher refresher;
        return refresher;
    }
    ~DesktopDatabaseRefresher() { finish(0); }

    void post(std::filesystem::path folder) {
        // The environment is read here, on the caller's thread (the main thread), not on ours.
        Request request{std::move(folder), processEnvironment()};
        std::lock_guard lock(mutex_);
        // Only waiting requests are matched, not the one running, so a folder asked for again
        // mid-run is refreshed once more and sees the newer change.
        for (const auto& waiting : waiting_)
            if (waiting.folder == request.folder) return;
        waiting_.push_back(std::move(request));
        // After finish has moved the thread out, the handle is empty, so a later request starts a
        // new thread.
        if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        changed_.notify_all();
    }

    bool finish(double seconds) {
        std::jthread ending;
        bool finished = false;
        {
            std::unique_lock lock(mutex_);
            // With zero seconds the condition is checked just once, so the result is true only if
            // the refresher was already idle.
            finished = changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                         [&] { return waiting_.empty() && !running_; });
            waiting_.clear();
            // The thread is joined when `ending` leaves scope, outside the lock; joining under it
            // would deadlock, because run must take the lock again before it can return.
            ending = std::move(thread_);
        }
        // Leaving the scope asks the thread to stop, which ends a tool still running, and joins it.
        return finished;
    }

private:
    struct Request {
        std::filesystem::path folder;
        std::vector<std::string> environment;
    };

    void run(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            // The wait also returns on a stop request while the queue may still hold requests, so
            // the stop is checked before taking one.
            changed_.wait(lock, stop, [&] { return !waiting_.empty(); });
            if (stop.stop_requested()) return;
            const Request request = std::move(waiting_.front());
            waiting_.pop_front();
            // Set before unlocking, so finish cannot see an idle state between taking the request
            // and starting the tool.
            running_ = true;
            lock.unlock();
            if (const auto problem =
                    runDesktopDatabaseTool(request.folder, request.environment, kDesktopDatabaseDeadline, stop))
                std::fprintf(stderr, "zorvik: %s\n", displayText(*problem, kDisplayLineMaxCharacters).c_str());
            lock.lock();
            running_ = false;
            // Wakes a finish that is waiting for the queue to empty and this flag to clear.
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<Request> waiting_;
    bool running_ = false;
    std::jthread thread_;
};

}  // namespace

std::optional<std::string> updateDesktopDatabase(const std::filesystem::path& applicationsFolder,
                                                 double deadlineSeconds) {
    // A default stop token never signals, so only the deadline ends this run.
    return runDesktopDatabaseTool(applicationsFolder, processEnvironment(), deadlineSeconds, {});
}

void refreshDesktopDatabase(const std::filesystem::path& applicationsFolder) {
    DesktopDatabaseRefresher::shared().post(applicationsFolder);
}

bool finishDesktopDatabaseRefreshes(double seconds) {
    return DesktopDatabaseRefresher::shared().finish(seconds);
}

}  // namespace zorvik
