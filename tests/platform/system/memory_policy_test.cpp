// The process's memory policy as the C library carries it out: the scratch rows a render thread
// allocates and frees every frame stay with its heap instead of going back to the system and
// being faulted in again, zeroed, for the next frame (at 3840x2160 a field zone's rows of a band
// pass the library's default trim threshold). Measured in a probe built without the sanitizers,
// whose allocator would stand in for the library's.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/tool_run.h"

namespace zorvik {
namespace {

struct PolicyFaults {
    long worker = -1, main = -1;
};

PolicyFaults policyProbeFaults(const std::vector<std::string>& arguments) {
    const test::ToolRun run = test::runTool(ZORVIK_MEMORY_POLICY_PROBE, arguments);
    PolicyFaults faults;
    EXPECT_EQ(std::sscanf(run.output.c_str(), "worker %ld main %ld", &faults.worker, &faults.main), 2) << run.output;
    return faults;
}

TEST(MemoryPolicy, AThreadsFrameScratchIsNotFaultedInAgainEveryFrame) {
    // 19 frames after the first, each writing 240 pages of rows.
    constexpr long frames = 19;
    const PolicyFaults plain = policyProbeFaults({"plain"});
    // Under the library's defaults the heaps hand the rows' pages back frame after frame (the
    // measurement sees the churn, else the checks below would prove nothing).
    EXPECT_GT(plain.worker, frames * 40);
    EXPECT_GT(plain.main, frames * 40);
    const PolicyFaults policy = policyProbeFaults({});
    EXPECT_LT(policy.worker, frames * 8) << "a render thread's heap";
    EXPECT_LT(policy.main, frames * 8) << "the main heap";
}

}  // namespace
}  // namespace zorvik
