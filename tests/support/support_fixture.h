#pragma once

// Support services under test: private folders, a defaults store of their own, scripted clocks
// and a scripted controller, and helpers that wait for results on the main queue.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/dispatch.h"
#include "base/files.h"
#include "base/iso8601.h"
#include "support/support_services.h"
#include "helpers/temporary_folder.h"

namespace zorvik::testing {

inline SystemTime utcMoment(const std::string& iso) { return *parseISO8601(iso); }

class ScriptedController : public SupportController {
public:
    std::vector<View> viewList;
    std::string stateText = "playing";
    bool paused = false, sleeping = false, displaySleeping = false, systemPaused = false;
    std::string motionName = "normal";
    std::vector<double> pixels{1920.0 * 1080.0};

    std::vector<View> views() const override { return viewList; }
    std::string state() const override { return stateText; }
    bool userPaused() const override { return paused; }
    bool asleep() const override { return sleeping; }
    bool displayAsleep() const override { return displaySleeping; }
    bool isSystemPaused() const override { return systemPaused; }
    std::string motion() const override { return motionName; }
    std::vector<double> screenPixelCounts() const override { return pixels; }
};

// Clocks the test moves by hand: the wall clock, uptime and the boot clock.
struct ScriptedClocks {
    SystemTime wall = utcMoment("2026-05-01T12:00:00Z");
    double uptime = 1000;
    double boot = 5000;

    // Time passes on every clock alike.
    void advance(double seconds) {
        wall += std::chrono::duration_cast<SystemTime::duration>(std::chrono::duration<double>(seconds));
        uptime += seconds;
        boot += seconds;
    }
};

class SupportFixture : public ::testing::Test {
protected:
    test::TemporaryFolder folder{"zorvik-support"};
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(folder / "defaults.json");
    std::shared_ptr<ScriptedController> controller = std::make_shared<ScriptedController>();
    std::shared_ptr<ScriptedClocks> clocks = std::make_shared<ScriptedClocks>();
    std::shared_ptr<SupportServices> services;

    SupportFixture() { MainQueue::shared().adoptCurrentThread(); }
    ~SupportFixture() override {
        if (services) services->waitForFileWrites();
        services.reset();
        MainQueue::shared().runPending();
    }

    SupportServices::Environment environment(nlohmann::json properties = nlohmann::json::object(),
                                             const std::string& origin = kSupportOrigin) {
        SupportServices::Environment environment;
        environment.root = folder.path() / "data" / "zorvik" / "Support";
        environment.properties = ApplicationProperties(std::move(properties));
        environment.defaults = defaults.get();
        environment.origin = origin;
        environment.now = [clocks = clocks] { return clocks->wall; };
        environment.uptime = [clocks = clocks] { return clocks->uptime; };
        environment.bootClock = [clocks = clocks] { return clocks->boot; };
        environment.osVersion = "Debian GNU/Linux 12 (bookworm)";
        return environment;
    }

    // Makes and starts the services.
    SupportServices& startServices(nlohmann::json properties = nlohmann::json::object(),
                                   const std::string& origin = kSupportOrigin, SessionConfiguration session = {}) {
        auto env = environment(std::move(properties), origin);
        env.session = std::move(session);
        services = SupportServices::make(std::move(env));
        services->start(controller);
        return *services;
    }

    void setUsage(bool on) {
        defaults->set(SupportServices::usageStatsKey, on);
        if (services) services->applyPreferences();
    }

    // Drains the main queue until `done` holds; fails the test after 30 s. Polls, since `done`
    // may watch something outside the queue (the server's log).
    template <typename Done>
    void waitFor(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!MainQueue::shared().runUntil(done, 0.02))
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "timed out";
    }
};

}  // namespace zorvik::testing
