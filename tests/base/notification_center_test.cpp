/*
 * Tests a name-keyed notification centre: observers registered under a name receive each post to
 * that name in registration order, on the main thread. Posts from other threads are queued on the
 * main queue and delivered only when a test drives that queue. Each observer lives as long as the
 * token `addObserver` returns. Dropping the token stops delivery, even for posts already queued.
 * The fixture's `SetUp` must adopt the test thread as the main thread before any observer is
 * added.
 */
#include "base/notification_center.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "base/dispatch.h"

namespace zorvik {
namespace {

class NotificationCenterTest : public ::testing::Test {
protected:
    // Makes the test thread the main one, so a post from the test body is delivered before `post`
    // returns.
    void SetUp() override { MainQueue::shared().adoptCurrentThread(); }
    NotificationCenter center;
};

TEST_F(NotificationCenterTest, DeliversByNameInRegistrationOrderOnTheMainThread) {
    std::vector<std::string> seen;
    auto first = center.addObserver("Zorvik.catalogChanged", [&](const Notification& n) {
        seen.push_back("first:" + n.name);
    });
    auto other = center.addObserver("Zorvik.other", [&](const Notification&) { seen.push_back("other"); });
    auto second = center.addObserver("Zorvik.catalogChanged", [&](const Notification& n) {
        seen.push_back("second:" + n.userInfo.value("id", std::string()));
    });
    // Only the two catalogChanged observers run, first then second; the "Zorvik.other" observer
    // stays silent, and the second reads "a" from the userInfo.
    center.post("Zorvik.catalogChanged", {{"id", "a"}});
    EXPECT_EQ(seen, (std::vector<std::string>{"first:Zorvik.catalogChanged", "second:a"}));
}

TEST_F(NotificationCenterTest, APostFromAnotherThreadArrivesThroughTheMainQueue) {
    int delivered = 0;
    bool onMain = false;
    auto token = center.addObserver("n", [&](const Notification&) {
        ++delivered;
        onMain = MainQueue::shared().isMainThread();
    });
    std::thread([&] { center.post("n"); }).join();
    // The worker's post has only been queued. It is delivered once `runUntil` drives the main
    // queue, which fails the test if delivery has not happened within its limit of 5.
    EXPECT_EQ(delivered, 0);
    ASSERT_TRUE(MainQueue::shared().runUntil([&] { return delivered == 1; }, 5));
    EXPECT_TRUE(onMain);
}

TEST_F(NotificationCenterTest, DroppedTokensStopDeliveryEvenForQueuedPosts) {
    int delivered = 0;
    auto token = center.addObserver("n", [&](const Notification&) { ++delivered; });
    std::thread([&] { center.post("n"); }).join();
    // The token is dropped while the post is still queued, so `runPending` finds no observer and
    // delivers nothing.
    token.reset();
    MainQueue::shared().runPending();
    center.post("n");
    EXPECT_EQ(delivered, 0);

    {
        auto scoped = center.addObserver("n", [&](const Notification&) { ++delivered; });
        center.post("n");
    }
    center.post("n");
    EXPECT_EQ(delivered, 1);
}

TEST(NotificationCenterLifetime, APostQueuedForACentreThatWentIsDropped) {
    MainQueue::shared().adoptCurrentThread();
    int delivered = 0;
    {
        auto center = std::make_unique<NotificationCenter>();
        auto token = center->addObserver("n", [&](const Notification&) { ++delivered; });
        std::thread([&] { center->post("n"); }).join();
        // The centre is destroyed at the end of this block with its post still queued; running the
        // queue afterwards must drop that post.
        token.reset();
    }
    MainQueue::shared().runPending();
    EXPECT_EQ(delivered, 0);
}

TEST_F(NotificationCenterTest, AnObserverMayRemoveAnotherDuringDelivery) {
    std::vector<int> seen;
    NotificationCenter::Token second;
    auto first = center.addObserver("n", [&](const Notification&) {
        seen.push_back(1);
        // Resetting the second token inside the first callback keeps the second observer out of
        // the post already under way, so each post records only 1.
        second.reset();
    });
    second = center.addObserver("n", [&](const Notification&) { seen.push_back(2); });
    center.post("n");
    center.post("n");
    EXPECT_EQ(seen, (std::vector<int>{1, 1}));
}

}  // namespace
}  // namespace zorvik
