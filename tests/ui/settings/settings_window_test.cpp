// The settings window on a two-monitor desktop: what it shows, what its controls change and the
// pixels it draws.

#include <gtest/gtest.h>


#include <cstdlib>

#include "tests/ui/settings/settings_fixture.h"

namespace zorvik::test {
namespace {

TEST_F(SettingsWindowTest, Smoke) {
    startPlaying();
    open();
    grab().save("/tmp/settings-default.png");
}

}  // namespace
}  // namespace zorvik::test
