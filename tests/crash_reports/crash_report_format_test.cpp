// The report file: what the handler's writer leaves, how it is read back and symbolised.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/crash_breadcrumb_ring.h"
#include "support/crash_report.h"
#include "support/crash_report_writer.h"
#include "support/crash_symbolizer.h"
#include "support/support_services.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

// Returns its own return address, which is a point inside the calling test body. noinline keeps
// this a real call, so that address lands in the caller, and the symbolizer check names the caller
// from it.
__attribute__((noinline)) std::uintptr_t markerFunctionForSymbols() {
    return reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
}

// Runs the writer against an anonymous in-memory file and returns everything it wrote. The writer
// leaves the file offset at the end, so lseek to the end gives the length, and pread reads from
// offset zero without moving it.
std::string writtenReport(const CrashRecord& record, const CrashBreadcrumbRing& ring) {
    const int memory = ::memfd_create("report-test", MFD_CLOEXEC);
    auto scratch = std::make_unique<CrashReportScratch>();
    writeCrashReport(memory, record, ring, *scratch);
    std::string text(static_cast<std::size_t>(::lseek(memory, 0, SEEK_END)), '\0');
    // A short read would hand the checks a report with zero bytes in place of its end.
    EXPECT_EQ(::pread(memory, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    ::close(memory);
    return text;
}

// Each of these texts is refused whole: parseCrashReport gives an empty result rather than a
// partial report.
TEST(CrashReportFormat, WhatIsNotAReportIsRefused) {
    for (const char* text : {"", "zorvik-crash 2\nsignal 11 1\n", "zorvik-crash 1\ntime 5\nframe 0x10\n", "\n\n"})
        EXPECT_FALSE(parseCrashReport(text)) << text;
}

TEST(CrashReportFormat, AReportCutShortKeepsWhatWasWritten) {
    // The text stops in the middle of an image line and has no end line, so complete is false, yet
    // every whole line before the cut is kept. The frame nothex is skipped, leaving 0x401010 and
    // 0x401020. An image path runs to the end of its line, spaces included, and the image with a
    // relative path is dropped.
    const auto report = parseCrashReport(
        "zorvik-crash 1\nkind crash\nsignal 7 2\nexception St9bad_alloc\ntime 1700000000\npc 0x401000\n"
        "frame 0x401010\nframe nothex\nframe 0x401020\ncrumb theme\tapply\tocean\n"
        "image 0x400000 0x402000 0x0 abcd /opt/my app/zorvik\nimage 0x1 0x2 0x0 - relative\nima");
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->complete);
    EXPECT_EQ(report->signal, 7);
    EXPECT_EQ(report->code, 2);
    EXPECT_EQ(report->exceptionType, "St9bad_alloc");
    EXPECT_EQ(report->pc, 0x401000u);
    EXPECT_EQ(report->frames, (std::vector<std::uint64_t>{0x401010, 0x401020}));
    ASSERT_EQ(report->breadcrumbs.size(), 1u);
    EXPECT_EQ(report->breadcrumbs[0].theme, "ocean");
    ASSERT_EQ(report->images.size(), 1u) << "only absolute paths are images";
    EXPECT_EQ(report->images[0].path, "/opt/my app/zorvik");
    EXPECT_EQ(report->images[0].buildID, "abcd");
}

TEST(CrashReportFormat, WrittenReportReadsBackAndNamesItsFunctions) {
    CrashBreadcrumbRing ring;
    ring.add("theme", "apply\tnewline\n", "ocean");
    // With 106 crumbs added, more than the ring holds, the first crumb (theme, apply) is
    // overwritten, so the oldest crumb read back is a display crumb whose message is changed.
    for (int i = 0; i < 105; ++i) ring.add("display", "changed", "");
    const std::uintptr_t frames[] = {markerFunctionForSymbols()};
    CrashRecord record;
    record.signal = 11;
    record.code = 1;
    // pc is the function's entry address, so it resolves to markerFunctionForSymbols itself. The
    // single frame is the return address the marker handed back, so it resolves to this test body.
    record.pc = reinterpret_cast<std::uintptr_t>(&markerFunctionForSymbols);
    record.frames = frames;
    record.frameCount = 1;
    const auto report = parseCrashReport(writtenReport(record, ring));
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->complete);
    EXPECT_EQ(report->breadcrumbs.size(), CrashBreadcrumbRing::capacity) << "the oldest are overwritten";
    EXPECT_EQ(report->breadcrumbs.front().message, "changed");

    // The test binary is among the images, with its build ID, and its functions are named.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto image = std::find_if(report->images.begin(), report->images.end(),
                                    [&](const CrashReportImage& i) { return i.path == self; });
    ASSERT_NE(image, report->images.end());
    EXPECT_EQ(image->buildID.size(), 40u);
    {
        // The pc is looked up with false as the second argument and the frame with true; the
        // frame's lookup also yields this source file and a line.
        const CrashSymbolizer symbolizer(report->images, {*report->pc, report->frames[0]});
        const CrashSymbol atPC = symbolizer.symbolize(*report->pc, false);
        EXPECT_EQ(atPC.function, "zorvik::(anonymous namespace)::markerFunctionForSymbols()");
        EXPECT_EQ(atPC.package, self);
        const CrashSymbol caller = symbolizer.symbolize(report->frames[0], true);
        ASSERT_TRUE(caller.function);
        EXPECT_NE(caller.function->find("WrittenReportReadsBackAndNamesItsFunctions"), std::string::npos);
        EXPECT_TRUE(caller.fileName && caller.fileName->ends_with("crash_report_format_test.cpp"));
        EXPECT_TRUE(caller.lineNumber);
    }
    // A file that no longer carries the recorded build ID names nothing.
    auto changed = *report;
    // Every image now records a build ID its file does not carry, so the symbolizer still names
    // the package by path but yields no function and no file name.
    for (auto& i : changed.images) i.buildID = std::string(40, '0');
    const CrashSymbolizer stale(changed.images, {*changed.pc});
    const CrashSymbol atPC = stale.symbolize(*changed.pc, false);
    EXPECT_FALSE(atPC.function);
    EXPECT_FALSE(atPC.fileName);
    EXPECT_EQ(atPC.package, self);
}

TEST(CrashReportFormat, ControlCharactersNeverBreakALine) {
    CrashBreadcrumbRing ring;
    // The message holds a tab, a newline and text shaped like a signal line; the theme is 300
    // bytes long.
    ring.add("theme", "apply\tnewline\nsignal 9 9", std::string(300, 'x'));
    CrashRecord record;
    record.signal = 6;
    const auto report = parseCrashReport(writtenReport(record, ring));
    ASSERT_TRUE(report);
    // The signal stays 6 because the injected signal 9 9 text stays inside the crumb's line, with
    // each control character read back as ?, and the theme is cut to one byte less than
    // themeBytes.
    EXPECT_EQ(report->signal, 6);
    ASSERT_EQ(report->breadcrumbs.size(), 1u);
    EXPECT_EQ(report->breadcrumbs[0].message.substr(0, 14), "apply?newline?");
    EXPECT_EQ(report->breadcrumbs[0].theme.size(), CrashBreadcrumbRing::themeBytes - 1);
}

TEST(CrashReporterOptionsFromServices, ReleaseAndRoles) {
    struct Case {
        nlohmann::json properties;
        const char* release;
    };
    test::TemporaryFolder folder("zorvik-options");
    for (const Case& c : {Case{nlohmann::json::object(), "zorvik@0.1.0+1"},
                          Case{{{"CFBundleShortVersionString", "1.2.3"}, {"CFBundleVersion", "45"}}, "zorvik@1.2.3+45"},
                          Case{{{"CFBundleVersion", 45}}, "zorvik@0.1.0+1"}}) {
        UserDefaults defaults(folder / "defaults.json");
        SupportServices::Environment environment;
        environment.root = folder / "Support";
        environment.properties = ApplicationProperties(c.properties);
        environment.defaults = &defaults;
        const auto services = SupportServices::make(environment);
        CrashReporterOptions options;
        services->crashReporterOptions(options, "https://k@crash.example/1");
        EXPECT_EQ(options.dsn, "https://k@crash.example/1");
        EXPECT_EQ(options.releaseName, c.release);
        EXPECT_EQ(options.environment, "direct");
        EXPECT_EQ(options.distribution, "direct");
        EXPECT_TRUE(options.enableAppHangTracking);
        EXPECT_EQ(options.appHangTimeoutInterval, 5);
        EXPECT_TRUE(options.enableUncaughtExceptionReporting);
        ASSERT_TRUE(options.beforeSend);
        // An empty event passed through beforeSend comes back with tags set, so the hook is the
        // event filter and not a pass-through.
        EXPECT_FALSE(options.beforeSend(CrashEvent{}).value().tags.empty()) << "the hook is the filter";
    }
}

}  // namespace
}  // namespace zorvik
