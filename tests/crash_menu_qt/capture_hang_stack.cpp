// capture_hang_stack <menu|dialog|main-loop> <out.txt>: holds the main thread in a slot that
// sleeps, inside a QMenu::exec loop, a QDialog::exec loop or only the application's own loop,
// and meanwhile takes the hang report the crash reporter would take (the sampled main-thread
// stack through the report writer, parser and symbolizer). Writes the report's frames, one
// function name a line ("?" where none was found), for the filter's fixtures in
// tests/fixtures/crash_stacks/. Runs on a private X server.

#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "support/crash_event_builder.h"
#include "support/crash_handler.h"
#include "support/crash_report.h"
#include "support/crash_report_writer.h"
#include "helpers/x_server.h"

namespace {

// The hang report of `thread`, as CrashReporter::reportHang makes it.
std::string hangFrames(pthread_t thread) {
    using namespace zorvik;
    const std::vector<std::uintptr_t> frames =
        crash_handler::sampleThreadStack(thread, std::chrono::milliseconds(2000));
    if (frames.empty()) return "";
    const int memory = ::memfd_create("capture-hang", MFD_CLOEXEC);
    auto scratch = std::make_unique<CrashReportScratch>();
    CrashRecord record;
    record.hang = true;
    record.pc = frames.front();
    record.frames = frames.data() + 1;
    record.frameCount = frames.size() - 1;
    writeCrashReport(memory, record, crash_handler::breadcrumbs(), *scratch);
    std::string text;
    char buffer[16384];
    ::lseek(memory, 0, SEEK_SET);
    for (ssize_t count; (count = ::read(memory, buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(memory);
    const auto report = parseCrashReport(text);
    if (!report) return "";
    const CrashEvent event = crashEventFromReport(*report, {});
    std::string out;
    for (const CrashFrame& frame : event.exceptions.front().stacktrace->frames)
        out += frame.function.value_or("?") + "\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: capture_hang_stack <menu|dialog|main-loop> <out.txt>\n");
        return 2;
    }
    const std::string mode = argv[1];
    zorvik::test::PrivateXServer server;
    ::setenv("DISPLAY", server.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    zorvik::crash_handler::install(::memfd_create("capture-report", MFD_CLOEXEC));
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const pthread_t mainThread = ::pthread_self();

    std::string frames;
    std::atomic<bool> sampled{false};
    // The hang: the main thread sleeps in a slot until the stack is taken.
    const auto hang = [&] {
        std::thread sampler([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            frames = hangFrames(mainThread);
            sampled = true;
        });
        while (!sampled) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sampler.join();
    };

    QMenu menu;
    menu.addAction("Settings…");
    QDialog dialog;
    QTimer::singleShot(300, [&] {
        hang();
        menu.close();
        dialog.reject();
        QApplication::quit();
    });
    if (mode == "menu") {
        menu.exec(QPoint(10, 10));
    } else if (mode == "dialog") {
        dialog.exec();
    } else {
        QApplication::exec();
    }
    zorvik::crash_handler::uninstall();
    if (frames.empty()) {
        std::fprintf(stderr, "no stack was taken\n");
        return 1;
    }
    std::ofstream(argv[2]) << frames;
    return 0;
}
