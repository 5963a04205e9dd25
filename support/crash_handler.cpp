#include "support/crash_handler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>

#include "support/crash_report_writer.h"

namespace zorvik::crash_handler {

namespace {

constexpr std::array fatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t maxFrames = 256;
constexpr std::size_t alternateStackBytes = 256 * 1024;

int samplingSignal() { return SIGRTMIN + 5; }

// Everything the handler touches is allocated here or at install, never in the handler.
std::atomic<int> reportFd{-1};
std::atomic<const char*> exceptionType{nullptr};
std::atomic<bool> handling{false};
CrashBreadcrumbRing breadcrumbRing;
CrashReportScratch handlerScratch;
std::uintptr_t handlerFrames[maxFrames];

struct sigaction previousActions[fatalSignals.size()];
struct sigaction previousSampling;
std::terminate_handler previousTerminate = nullptr;
void* alternateStack = nullptr;
stack_t previousAlternateStack{};
bool isInstalled = false;
std::mutex installMutex;  // install and uninstall only; the handlers never take it

// The sampled stack of the hang watchdog.
std::uintptr_t sampledFrames[maxFrames];
std::atomic<std::size_t> sampledCount{0};
std::atomic<bool> sampleReady{false};
std::mutex samplingMutex;  // one sample at a time; guards samplingActive
bool samplingActive = false;  // the sampling signal has our handler (its default would kill us)

std::uintptr_t interruptedPC(void* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Fills `frames` with the interrupted code's stack: backtrace() from inside the handler also
// lists the handler and the kernel's signal trampoline, which end where the interrupted PC is.
std::size_t captureInterruptedStack(std::uintptr_t pc, std::uintptr_t* frames, std::size_t capacity) {
    void** raw = reinterpret_cast<void**>(frames);
    const int count = ::backtrace(raw, static_cast<int>(capacity));
    if (count <= 0) return 0;
    std::size_t first = 0;
    for (int i = 0; i < count; ++i)
        if (reinterpret_cast<std::uintptr_t>(raw[i]) == pc) {
            first = static_cast<std::size_t>(i) + 1;  // the PC itself is written apart
            break;
        }
    const std::size_t kept = static_cast<std::size_t>(count) - first;
    for (std::size_t i = 0; i < kept; ++i) frames[i] = reinterpret_cast<std::uintptr_t>(raw[first + i]);
    return kept;
}

void sleepBriefly() {
    timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
}

void dieOfSignal(int signal) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // The signal stays blocked until the handler returns; then the default action ends the process
    // (a fault re-executes and faults again with no handler).
    ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), signal);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    bool expected = false;
    if (!handling.compare_exchange_strong(expected, true)) {
        // Another thread is writing the report; it ends the process. Wait for that, bounded.
        for (int i = 0; i < 100; ++i) sleepBriefly();
        dieOfSignal(signal);
        return;
    }
    const int fd = reportFd.exchange(-1);
    if (fd >= 0) {
        CrashRecord record;
        record.signal = signal;
        record.code = info != nullptr ? info->si_code : 0;
        record.exceptionType = signal == SIGABRT ? exceptionType.load() : nullptr;
        record.pc = interruptedPC(context);
        record.frames = handlerFrames;
        record.frameCount = captureInterruptedStack(record.pc, handlerFrames, maxFrames);
        writeCrashReport(fd, record, breadcrumbRing, handlerScratch);
        ::close(fd);
    }
    errno = savedErrno;
    dieOfSignal(signal);
}

void onSamplingSignal(int, siginfo_t*, void* context) {
    const int savedErrno = errno;
    const std::uintptr_t pc = interruptedPC(context);
    sampledFrames[0] = pc;
    const std::size_t count = captureInterruptedStack(pc, sampledFrames + 1, maxFrames - 1);
    sampledCount.store(count + 1, std::memory_order_relaxed);
    sampleReady.store(true, std::memory_order_release);
    errno = savedErrno;
}

void onTerminate() {
    // The type's name lives in the program's read-only data: keeping the pointer allocates nothing.
    if (const std::type_info* type = abi::__cxa_current_exception_type()) exceptionType.store(type->name());
    std::abort();
}

}  // namespace

void install(int fd, bool uncaughtExceptions) {
    std::lock_guard lock(installMutex);
    const int previousFd = reportFd.exchange(fd);
    if (previousFd >= 0) ::close(previousFd);
    if (isInstalled) return;

    // backtrace() loads libgcc's unwinder on first use; do that here, not in the handler.
    void* warm[4];
    ::backtrace(warm, 4);

    alternateStack = ::mmap(nullptr, alternateStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (alternateStack != MAP_FAILED) {
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = alternateStackBytes;
        ::sigaltstack(&stack, &previousAlternateStack);
    } else {
        alternateStack = nullptr;
    }

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) ::sigaction(fatalSignals[i], &action, &previousActions[i]);

    struct sigaction sampling {};
    sampling.sa_sigaction = onSamplingSignal;
    sampling.sa_flags = SA_SIGINFO | SA_RESTART;
    ::sigemptyset(&sampling.sa_mask);
    {
        std::lock_guard sampleLock(samplingMutex);
        ::sigaction(samplingSignal(), &sampling, &previousSampling);
        samplingActive = true;
    }

    exceptionType.store(nullptr);
    previousTerminate = uncaughtExceptions ? std::set_terminate(onTerminate) : std::get_terminate();
    isInstalled = true;
}

void uninstall() {
    std::lock_guard lock(installMutex);
    if (!isInstalled) return;
    for (std::size_t i = 0; i < fatalSignals.size(); ++i) ::sigaction(fatalSignals[i], &previousActions[i], nullptr);
    {
        std::lock_guard sampleLock(samplingMutex);
        samplingActive = false;
        ::sigaction(samplingSignal(), &previousSampling, nullptr);
    }
    std::set_terminate(previousTerminate);
    if (alternateStack != nullptr) {
        // Only when ours is still the thread's alternate stack, and never while running on it.
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == alternateStack && !(current.ss_flags & SS_ONSTACK)) {
            ::sigaltstack(&previousAlternateStack, nullptr);
            ::munmap(alternateStack, alternateStackBytes);
        }
        alternateStack = nullptr;
    }
    const int fd = reportFd.exchange(-1);
    if (fd >= 0) ::close(fd);
    isInstalled = false;
}

bool installed() {
    std::lock_guard lock(installMutex);
    return isInstalled;
}

CrashBreadcrumbRing& breadcrumbs() { return breadcrumbRing; }

std::vector<std::uintptr_t> sampleThreadStack(pthread_t thread, std::chrono::milliseconds timeout) {
    std::lock_guard lock(samplingMutex);
    if (!samplingActive) return {};
    sampleReady.store(false);
    if (::pthread_kill(thread, samplingSignal()) != 0) return {};
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!sampleReady.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const std::size_t count = sampledCount.load(std::memory_order_relaxed);
    return std::vector<std::uintptr_t>(sampledFrames, sampledFrames + count);
}

}  // namespace zorvik::crash_handler
