// Sending from the feedback form through real support services whose build sends nothing: what
// reaches the queue, the status line, and which parts of the draft survive.

#include <gtest/gtest.h>

#include "ui/support/feedback_view.h"

#include <memory>
#include <optional>
#include <string>

#include "base/dispatch.h"
#include "base/user_defaults.h"
#include "support/feedback_queue.h"
#include "support/support_services.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik::test {
namespace {

// Builds real support services rooted in a temporary folder, with the main queue run by the test
// thread, so sends finish when the tests pump it.
class FeedbackSendTest : public ::testing::Test {
protected:
    FeedbackSendTest() {
        // Done before the services are made, so that runUntil and runPending in this fixture drain
        // the main queue on the test thread.
        MainQueue::shared().adoptCurrentThread();
        SupportServices::Environment environment;
        environment.root = folder.path() / "Support";
        environment.defaults = &defaults;
        services = SupportServices::make(environment);
        services->start({});
    }
    // Members are destroyed after this body, folder last. Pending file writes therefore finish and
    // the services go before the folder is removed; runPending then drains any work still queued.
    ~FeedbackSendTest() override {
        services->waitForFileWrites();
        services.reset();
        MainQueue::shared().runPending();
    }

    // Subject and message carry surrounding whitespace, so the stored payload shows the trimming
    // and a failed save shows the draft kept as typed.
    void fill(FeedbackView& view) {
        view.setCategory(QStringLiteral("question"));
        view.setSubject(QStringLiteral("  Pond fish  "));
        view.setMessage(QStringLiteral("\nWhy do they stop at night?\n"));
        view.setEmail(QStringLiteral("ana@example.org"));
    }
    void sendAndWait(FeedbackView& view) {
        view.send();
        EXPECT_TRUE(view.sending());
        EXPECT_FALSE(view.canSend()) << "no second send while one is in flight";
        // Pumps the main queue on this thread until the send is no longer in flight, giving up
        // after 30.
        ASSERT_TRUE(MainQueue::shared().runUntil([&] { return !view.sending(); }, 30));
    }

    // Declared first so it is built before defaults, whose file lives inside it, and destroyed
    // last.
    TemporaryFolder folder{"zorvik-feedback-send"};
    UserDefaults defaults{folder.path() / "defaults.json"};
    std::shared_ptr<SupportServices> services;
};

TEST_F(FeedbackSendTest, AStoredMessageClearsSubjectAndMessageOnly) {
    FeedbackView view(services);
    fill(view);
    view.setDiagnostics(false);
    ASSERT_TRUE(view.canSend());
    sendAndWait(view);

    // The build stores the draft in the queue without sending it, and that counts as success:
    // subject and message clear while the rest stays.
    EXPECT_EQ(view.status().toStdString(), "This build doesn't send feedback.");
    EXPECT_TRUE(view.subject().isEmpty());
    EXPECT_TRUE(view.message().isEmpty());
    EXPECT_EQ(view.category().toStdString(), "question");
    EXPECT_EQ(view.email().toStdString(), "ana@example.org");
    EXPECT_FALSE(view.diagnostics());

    const auto rows = services->queue()->rowsForTesting();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].payload.type, "question");
    // Stored trimmed: "  Pond fish  " becomes "Pond fish".
    EXPECT_EQ(rows[0].payload.subject, "Pond fish");
    EXPECT_EQ(rows[0].payload.body, "Why do they stop at night?");
    EXPECT_EQ(rows[0].payload.email, std::optional<std::string>("ana@example.org"));
    EXPECT_EQ(rows[0].payload.anonymousInstallationID, services->installationID());
    EXPECT_FALSE(rows[0].payload.systemInfo) << "diagnostics were switched off";

    // With the switch on the snapshot goes along; an empty e-mail is none.
    view.setEmail(QString());
    view.setDiagnostics(true);
    view.setSubject(QStringLiteral("Again"));
    view.setMessage(QStringLiteral("And the frogs?"));
    sendAndWait(view);
    const auto more = services->queue()->rowsForTesting();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_TRUE(more[1].payload.systemInfo);
    EXPECT_FALSE(more[1].payload.email);
}

TEST_F(FeedbackSendTest, AFullQueueKeepsTheDraft) {
    FeedbackView view(services);
    fill(view);
    // Each successful send clears subject and message, so both are set again every round; category
    // and e-mail carry over from fill.
    for (std::size_t i = 0; i < FeedbackQueue::kMaxRows; ++i) {
        view.setSubject(QStringLiteral("Row %1").arg(i));
        view.setMessage(QStringLiteral("Message %1").arg(i));
        sendAndWait(view);
    }
    // Refilled because the last round cleared subject and message; this send is the one past
    // kMaxRows.
    fill(view);
    sendAndWait(view);
    EXPECT_EQ(view.status().toStdString(), "Could not save feedback. Please try again.");
    EXPECT_EQ(view.subject().toStdString(), "  Pond fish  ");
    EXPECT_EQ(view.message().toStdString(), "\nWhy do they stop at night?\n");
    EXPECT_TRUE(view.canSend()) << "the user can try again";
    EXPECT_EQ(services->queue()->rowsForTesting().size(), FeedbackQueue::kMaxRows);
}

}  // namespace
}  // namespace zorvik::test
