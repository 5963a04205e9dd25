#include "core/zones/v2_zone_render_pool.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "base/host_time.h"
#include "base/render_thread.h"

namespace zorvik {

namespace {

// How much nicer than their creator the render threads run.
constexpr int workerNiceness = 4;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int V2ZoneRenderPool::defaultThreadCount() {
    // The cores this process may run on (a CPU set or affinity may allow fewer than the
    // machine has): more threads than those only take turns with each other and the main thread.
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) cores = CPU_COUNT(&allowed);
    return std::max(cores - 1, 1);
}

V2ZoneRenderPool::V2ZoneRenderPool(int threads) {
    threads = std::max(threads, 1);
    threads_.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

V2ZoneRenderPool::~V2ZoneRenderPool() {
    std::deque<std::shared_ptr<Job>> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Frames that have not started end here; a frame with bands already drawing ends with
        // its last band.
        for (auto& job : queue_) {
            job->stopped = true;
            job->unfinished -= job->bands - job->nextBand;
            if (job->unfinished == 0) left.push_back(std::move(job));
        }
        queue_.clear();
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    for (auto& job : left) finish(*job, Outcome::stopped);
}

int V2ZoneRenderPool::bandCount(int rows, double expectedSeconds, int threads) {
    int bands = std::clamp(rows / minimumBandRows, 1, std::max(threads, 1));
    if (expectedSeconds > 0) bands = std::min(bands, std::max(1, static_cast<int>(std::ceil(expectedSeconds / bandSeconds))));
    return bands;
}

bool V2ZoneRenderPool::submit(Frame frame) {
    auto job = std::make_shared<Job>();
    job->bands = bandCount(std::max(frame.rect.y1 - frame.rect.y0, 0), frame.expectedSeconds, threadCount());
    job->unfinished = job->bands;
    job->frame = std::move(frame);
    const int bands = job->bands;
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= maxQueuedFrames) return false;
        queue_.push_back(std::move(job));
    }
    // One idle thread per band: the others sleep on. A thread busy now finds what is left when
    // it looks at the queue again.
    for (int i = 0; i < bands; ++i) wake_.notify_one();
    return true;
}

std::size_t V2ZoneRenderPool::queuedFrames() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

std::int64_t V2ZoneRenderPool::lateFrames() const {
    std::lock_guard lock(mutex_);
    return late_;
}

void V2ZoneRenderPool::finish(Job& job, Outcome outcome) {
    auto done = std::move(job.frame.done);
    // What the frame held goes before its owner hears of it.
    job.frame.pass.reset();
    job.frame.keepAlive.reset();
    if (done) done(outcome, job.seconds);
}

void V2ZoneRenderPool::run() {
    // A little below the main thread, which then finds a core at once when it wakes while the
    // zones draw, and keeps its core when it wakes them: it answers the user and hands the
    // frames over.
    becomeRenderThread(workerNiceness);
    for (;;) {
        std::shared_ptr<Job> job;
        int band = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = queue_.front();
            if (!job->started && hostTime() > job->frame.deadline) {
                queue_.pop_front();
                ++late_;
                lock.unlock();
                finish(*job, Outcome::late);
                continue;
            }
            job->started = true;
            band = job->nextBand++;
            if (job->nextBand == job->bands) queue_.pop_front();
        }
        const Frame& frame = job->frame;
        const int rows = frame.rect.y1 - frame.rect.y0;
        PixelRect rect = frame.rect;
        rect.y0 = frame.rect.y0 + rows * band / job->bands;
        rect.y1 = frame.rect.y0 + rows * (band + 1) / job->bands;
        const double start = threadSeconds();
        bool failed = false;
        try {
            if (!rect.isEmpty()) frame.pass->render(frame.inputs, frame.pixels, frame.stride, rect);
        } catch (const std::exception&) {
            failed = true;
        }
        const double seconds = threadSeconds() - start;
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            job->seconds += seconds;
            job->failed = job->failed || failed;
            last = --job->unfinished == 0;
        }
        if (last) finish(*job, job->stopped ? Outcome::stopped : job->failed ? Outcome::failed : Outcome::drawn);
    }
}

}  // namespace zorvik
