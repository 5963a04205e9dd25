/*
 * Tests the process usage readers against known inputs. CPU time and memory footprint are checked
 * against work the test does itself. The footprint parse of smaps_rollup text and the DRM
 * engine-time sum over fdinfo texts get fixed strings, and the machine name is checked for its
 * form and its caching.
 */
#include "platform/system/process_usage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zorvik {
namespace {

TEST(ProcessUsage, CPUTimeAndFootprintFollowTheProcesssOwnWork) {
    const std::uint64_t cpuBefore = processCPUTime();
    const std::uint64_t wallStart = monotonicTime();
    volatile std::uint64_t sink = 0;
    while (monotonicTime() - wallStart < 200'000'000ULL) sink = sink + 1;
    // Spinning for 200,000,000 units of monotonic time must add at least three quarters of that in
    // CPU time, leaving room for the thread being descheduled.
    EXPECT_GE(processCPUTime() - cpuBefore, 150'000'000ULL);

    const std::uint64_t footprintBefore = processFootprint();
    ASSERT_GT(footprintBefore, 0u);
    // Writing all 64 MiB makes the pages resident, so the footprint must grow by at least 60 MiB;
    // the final check keeps the vector in use.
    std::vector<char> touched(64 << 20);
    std::memset(touched.data(), 1, touched.size());
    EXPECT_GE(processFootprint(), footprintBefore + (60ULL << 20));
    EXPECT_EQ(touched[12345], 1);
}

TEST(ProcessUsage, ReadsTheFootprintFieldsOfSmapsRollup) {
    const char* text =
        "55d0c0000000-7ffd00000000 ---p 00000000 00:00 0 [rollup]\n"
        "Rss:              120000 kB\nPss:               90000 kB\nPss_Anon:          50000 kB\n"
        "Pss_File:          30000 kB\nPss_Shmem:         10000 kB\nSwap:  0 kB\nSwapPss:             512 kB\n";
    // Only Pss_Anon, Pss_Shmem and SwapPss count, in kB times 1024: (50000 + 10000 + 512) * 1024 =
    // 61964288. Rss, Pss and Pss_File are ignored.
    EXPECT_EQ(footprintFromSmapsRollup(text), (50000ULL + 10000 + 512) * 1024);
    // Text without the counted fields yields no footprint at all, not zero.
    EXPECT_EQ(footprintFromSmapsRollup("Rss: 1 kB\n"), std::nullopt);
}

TEST(ProcessUsage, SumsDRMEngineTimeOncePerClient) {
    const std::string twoEngines =
        "pos:\t0\nflags:\t02100002\ndrm-driver:\ti915\ndrm-client-id:\t7\n"
        "drm-engine-render:\t1000 ns\ndrm-engine-video:\t250 ns\ndrm-engine-capacity-video:\t2\n";
    const std::string sameClientAgain = twoEngines;
    const std::string otherClient = "drm-client-id:\t9\ndrm-engine-gfx:\t40 ns\n";
    const std::string noEngines = "drm-client-id:\t11\ndrm-memory-vram:\t4096 KiB\n";
    const std::string nonNumeric = "drm-client-id:\t12\ndrm-engine-render:\tbusy\n";
    const std::string noClient = "drm-engine-render:\t5 ns\n";
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::optional<std::uint64_t> expected;
    };
    // Only drm-engine-<name> keys are summed, not drm-engine-capacity: 1000 + 250 = 1250. A client
    // id seen twice counts once, so client 9's 40 brings it to 1290.
    const std::vector<Case> cases = {
        {"two engines", {twoEngines}, 1250},
        {"a repeated client counts once", {twoEngines, sameClientAgain, otherClient}, 1290},
        {"no engine keys", {noEngines}, std::nullopt},
        {"non-numeric engine", {nonNumeric}, std::nullopt},
        {"no descriptors", {}, std::nullopt},
        {"a descriptor without a client id", {noClient, noClient, otherClient}, 50},
    };
    for (const Case& c : cases) EXPECT_EQ(drmEngineTimeFromFdinfo(c.texts), c.expected) << c.name;
}

TEST(ProcessUsage, MachineNameEndsWithWholeGigabytes) {
    const std::string& name = machineName();
    EXPECT_NE(name.find(" \u00b7 "), std::string::npos);
    // The name ends in " GB", with a middle-dot separator earlier in it.
    EXPECT_EQ(name.substr(name.size() - 3), " GB");
    // Each call returns the same object, so the name is built once.
    EXPECT_EQ(&machineName(), &name);
}

}  // namespace
}  // namespace zorvik
