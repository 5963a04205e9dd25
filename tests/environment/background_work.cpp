// Linked into every test program: its background and file work end before the program does, as
// the application's main makes sure of. A preparation still running while exit destroys the statics
// it reads (lookup tables, the pool itself) is a use after free, which the sanitizers report only
// when the scheduler lets the task outlive the last test.

#include <gtest/gtest.h>

#include "base/dispatch.h"
#include "base/file_queue.h"

namespace {

class BackgroundWorkEnds : public ::testing::Environment {
public:
    void TearDown() override {
        zorvik::drainBackground();
        zorvik::drainFileWork();  // after the background work, which may have posted writes
    }
};

[[maybe_unused]] const auto* const backgroundWorkEnds = ::testing::AddGlobalTestEnvironment(new BackgroundWorkEnds);

}  // namespace
