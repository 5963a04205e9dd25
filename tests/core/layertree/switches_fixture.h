#pragma once

#include <gtest/gtest.h>

#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"

namespace zorvik::test {

// The engine switches and write counters are process-wide: every test that touches them starts
// and ends at the defaults, so no test sees another's settings.
class EngineSwitchesTest : public testing::Test {
protected:
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }
    static void restore() {
        V2Diagnostics::resetAll();
        V2WriteCounters::reset();
    }
};

}  // namespace zorvik::test
