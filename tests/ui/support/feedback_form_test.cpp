// Which feedback drafts the form lets the user send, and what it says a draft still lacks.

#include <gtest/gtest.h>

#include "ui/support/feedback_view.h"

#include <QString>

namespace zorvik::test {
namespace {

// Concatenates `times` copies of `piece`. With the accented piece below, 3 copies are six code
// points, yet the cases count them as three characters.
QString repeated(const QString& piece, int times) { return piece.repeated(times); }

// An address of exactly `length` characters that has the right shape.
QString addressOfLength(int length) {
    // The 12-character tail supplies the at sign and a dot after it, so addressOfLength(254) is
    // 242 letters a followed by the tail.
    const QString tail = QStringLiteral("@example.com");
    return repeated(QStringLiteral("a"), length - static_cast<int>(tail.size())) + tail;
}

// Each case is checked against both canSend and missing, so the two must agree: a draft may send
// exactly when missing returns an empty text.
TEST(FeedbackFormRules, DecideWhetherADraftMaySend) {
    const QString goodSubject = QStringLiteral("Pond");
    const QString goodMessage = QStringLiteral("The fish stop.");
    // "e" + a combining acute accent: one character of two code points.
    const QString accented = QStringLiteral("e\u0301");
    // name labels the case in failure output; expected is both canSend's answer and whether
    // missing is empty.
    struct Case {
        const char* name;
        QString subject;
        QString message;
        QString email;
        bool expected;
    };
    // The message's bounds count characters after trimming, so 10,000 letters wrapped in three
    // whitespace characters still pass. A subject of 199 letters after two spaces fails, so its
    // 200 limit counts the spaces. Accented letters count once each. Only an empty e-mail may be
    // absent; spaces alone are not.
    const Case cases[] = {
        {"a good draft", goodSubject, goodMessage, {}, true},
        {"message of 2 trimmed characters", goodSubject, QStringLiteral("  ok \n"), {}, false},
        {"message of exactly 3 trimmed characters", goodSubject, QStringLiteral("\t yes  "), {}, true},
        {"message of 3 accented characters", goodSubject, repeated(accented, 3), {}, true},
        {"message of 2 accented characters", goodSubject, repeated(accented, 2), {}, false},
        {"message of 10,000 trimmed characters", goodSubject,
         QStringLiteral("  ") + repeated(QStringLiteral("m"), 10'000) + QStringLiteral("\n"), {}, true},
        {"message of 10,001 characters", goodSubject, repeated(QStringLiteral("m"), 10'001), {}, false},
        {"message of 10,000 accented characters", goodSubject, repeated(accented, 10'000), {}, true},
        {"blank message", goodSubject, QStringLiteral("     "), {}, false},
        {"subject of 2 letters padded by spaces", QStringLiteral("  ab  "), goodMessage, {}, false},
        {"subject of exactly 3 characters", QStringLiteral("abc"), goodMessage, {}, true},
        {"subject of 200 characters", repeated(QStringLiteral("s"), 200), goodMessage, {}, true},
        {"subject of 199 characters after two spaces", QStringLiteral("  ") + repeated(QStringLiteral("s"), 199),
         goodMessage, {}, false},
        {"subject of 200 accented characters", repeated(accented, 200), goodMessage, {}, true},
        {"empty e-mail", goodSubject, goodMessage, QString(), true},
        {"e-mail of spaces only", goodSubject, goodMessage, QStringLiteral("   "), false},
        {"plain address", goodSubject, goodMessage, QStringLiteral("ana@example.org"), true},
        {"address without a dot after the at sign", goodSubject, goodMessage, QStringLiteral("ana@example"), false},
        {"address with a dot only before the at sign", goodSubject, goodMessage, QStringLiteral("a.na@example"),
         false},
        {"address with a space", goodSubject, goodMessage, QStringLiteral("ana @example.org"), false},
        {"address with a trailing space", goodSubject, goodMessage, QStringLiteral("ana@example.org "), false},
        {"address with a no-break space", goodSubject, goodMessage, QStringLiteral("ana@exa\u00A0mple.org"), false},
        {"address with two at signs", goodSubject, goodMessage, QStringLiteral("ana@b@example.org"), false},
        {"address with nothing before the at sign", goodSubject, goodMessage, QStringLiteral("@example.org"), false},
        {"address of 254 characters", goodSubject, goodMessage, addressOfLength(254), true},
        {"address of 255 characters", goodSubject, goodMessage, addressOfLength(255), false},
    };
    for (const auto& c : cases) {
        // The case name is streamed into each failure so a broken boundary names itself.
        EXPECT_EQ(FeedbackView::canSend(c.subject, c.message, c.email), c.expected) << c.name;
        EXPECT_EQ(FeedbackView::missing(c.subject, c.message, c.email).isEmpty(), c.expected) << c.name;
    }
}

// Most cases break one rule. Empty subject and message together give one combined sentence, and a
// complete draft with no e-mail yields the empty text.
TEST(FeedbackFormRules, SayWhatADraftLacksBeforeSendIsPressed) {
    const QString subject = QStringLiteral("Pond"), message = QStringLiteral("The fish stop.");
    struct Case {
        QString subject, message, email;
        const char* says;
    };
    const Case cases[] = {
        {{}, {}, {}, "Add a subject and a message (3 characters or more each)."},
        {{}, message, {}, "Add a subject of 3 characters or more."},
        {subject, QStringLiteral(" ok "), {}, "Add a message of 3 characters or more."},
        {repeated(QStringLiteral("s"), 201), message, {}, "Shorten the subject to 200 characters or fewer."},
        {subject, repeated(QStringLiteral("m"), 10'001), {}, "Shorten the message to 10,000 characters or fewer."},
        {subject, message, QStringLiteral("ana@example"), "Enter a complete e-mail address, or leave it empty."},
        {subject, message, {}, ""},
    };
    // Comparing std::string values lets gtest print both sentences when they differ.
    for (const auto& c : cases)
        EXPECT_EQ(FeedbackView::missing(c.subject, c.message, c.email).toStdString(), c.says);
}

}  // namespace
}  // namespace zorvik::test
