// How the program reads its arguments: its own switches, the toolkit's options it passes on (with
// their values), links well formed or not, and what it refuses; and what a launch's arguments ask
// of the running instance.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace zorvik {
namespace {

using Kind = LaunchArgument::Kind;

// Each case pairs the arguments with the kind of each read argument and the values of toolkit
// arguments alone; an option and the value it takes are read as one argument, so the five
// arguments of the second case give three kinds.
TEST(LaunchArguments, EachArgumentIsReadAsOneKind) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<Kind> kinds;
        // Left empty for cases without toolkit options; a toolkit option that takes no value, such
        // as "--reverse", is expected as nullopt here.
        std::vector<std::optional<std::string>> values = {};  // toolkit options only, in order
    };
    // In the last case "-style" takes "\xc3" as its value, so four arguments give three kinds, and
    // that pair is not text.
    const std::vector<Case> cases = {
        {{"--gallery", "--settings", "--welcome", "--help", "--version"},
         {Kind::gallery, Kind::settings, Kind::welcome, Kind::help, Kind::version}},
        // Qt's options in either spelling; a value option takes the next argument whatever it
        // looks like, and "-style"/"-stylesheet" also an attached one, as Qt does.
        {{"-style", "fusion", "--reverse", "-name", "zorvik://v1/apply?theme=a"},
         {Kind::toolkit, Kind::toolkit, Kind::toolkit},
         {"fusion", std::nullopt, "zorvik://v1/apply?theme=a"}},
        {{"--style=fusion", "-stylesheet=/a b.qss", "-platform", "xcb", "-platformtheme", "gtk3"},
         {Kind::toolkit, Kind::toolkit, Kind::toolkit, Kind::toolkit},
         {"fusion", "/a b.qss", "xcb", "gtk3"}},
        {{"-display", ":1", "-session", "1234_5", "--gallery"},
         {Kind::toolkit, Kind::toolkit, Kind::gallery},
         {":1", "1234_5"}},
        // Qt takes no attached value for these, and not these options at all.
        {{"-display=:1", "-platform=xcb", "-reverse=1"},
         {Kind::unknownOption, Kind::unknownOption, Kind::unknownOption}},
        {{"-qwindowtitle", "t", "-widgetcount"}, {Kind::unknownOption, Kind::unexpected, Kind::unknownOption}},
        // Zorvik's own options are spelt one way only.
        {{"--setings", "-gallery", "--gallery=yes", "-h", "--", "-"},
         {Kind::unknownOption, Kind::unknownOption, Kind::unknownOption, Kind::unknownOption, Kind::unknownOption,
          Kind::unexpected}},
        {{"-style"}, {Kind::missingValue}},
        {{"--gallery", "-session"}, {Kind::gallery, Kind::missingValue}},
        {{"zorvik://v1/apply?theme=a", "zorvik://v1/apply?theme=a b", "https://example.org/", "mailto:x@y"},
         {Kind::link, Kind::link, Kind::link, Kind::link}},
        {{"plain", "/a/path", "not a url:"}, {Kind::unexpected, Kind::unexpected, Kind::unexpected}},
        {{"\xff", "zorvik://v1/apply?theme=caf\xe9", "-style", "\xc3"}, {Kind::notText, Kind::notText, Kind::notText}},
    };
    for (const auto& c : cases) {
        // Prints the case's arguments with any failure, since the table's cases carry no names.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const auto read = readLaunchArguments(c.arguments);
        std::vector<Kind> kinds;
        std::vector<std::optional<std::string>> values;
        for (const auto& argument : read) {
            kinds.push_back(argument.kind);
            // Only toolkit arguments' values are gathered, so `values` lines up with the case's
            // `values`, whatever other kinds hold.
            if (argument.kind == Kind::toolkit) values.push_back(argument.value);
        }
        EXPECT_EQ(kinds, c.kinds);
        EXPECT_EQ(values, c.values);
    }
}

TEST(LaunchArguments, TheFirstArgumentTheProgramCannotTakeIsRefusedBeforeHelp) {
    // "--setings" is refused with the usage status even though "--help" comes before it, and only
    // the first such argument is named: "x" after it goes unmentioned.
    const auto answer = commandLineAnswer({"--gallery", "--help", "-style", "fusion", "--setings", "x"});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, kExitUsage);
    EXPECT_EQ(answer->output, "");
    EXPECT_EQ(answer->error, "zorvik: unknown option '--setings' (zorvik --help lists the arguments)\n");

    // With nothing refused, "--help" answers with success and usage text on standard output, the
    // toolkit option notwithstanding.
    const auto help = commandLineAnswer({"-style", "fusion", "--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->status, kExitSuccess);
    // rfind from position 0 returns 0 only when the output starts with "Usage: zorvik ".
    EXPECT_EQ(help->output.rfind("Usage: zorvik ", 0), 0u);
    // No answer at all when every argument can be taken, a malformed link included, so the program
    // goes on to run.
    EXPECT_FALSE(commandLineAnswer({"-style", "fusion", "--gallery", "zorvik://v1/apply?theme=a b"}));
}

TEST(LaunchArguments, TheToolkitOptionsLastValueIsTheOneQtTakes) {
    EXPECT_EQ(toolkitOptionValue({"-display", ":1", "--display", ":2"}, "display"), ":2");
    // "-display" is the value "-name" takes, so no display value is read.
    EXPECT_EQ(toolkitOptionValue({"-name", "-display", "zorvik"}, "display"), std::nullopt) << "a value, not an option";
    EXPECT_EQ(toolkitOptionValue({"--gallery"}, "name"), std::nullopt);
}

TEST(LaunchArguments, ForwardedArgumentsBecomeRequestsInOrder) {
    const auto requests = forwardedRequests({"--gallery", "zorvik://v1/apply?theme=a", "plain", "/a/path", "--theme",
                                             "https://example.org/x", "--settings", "not a url:", "mailto:x@y", "-name",
                                             "zorvik://v1/gallery", "zorvik://v1/apply?theme=a b", "--welcome"});
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_EQ(requests[0].kind, LaunchRequest::Kind::showGallery);
    EXPECT_EQ(requests[1].link->text(), "zorvik://v1/apply?theme=a");
    EXPECT_EQ(requests[2].link->text(), "https://example.org/x");
    EXPECT_EQ(requests[3].kind, LaunchRequest::Kind::showSettings);
    EXPECT_EQ(requests[4].link->text(), "mailto:x@y");
    // A toolkit option's value is no link; a malformed link is one, for the road to refuse.
    EXPECT_EQ(requests[5].link->text(), "zorvik://v1/apply?theme=a b");
    // A malformed link keeps its text but has no parsed URL.
    EXPECT_FALSE(requests[5].link->url());
    EXPECT_EQ(requests[6].kind, LaunchRequest::Kind::showWelcome);
    EXPECT_FALSE(requests[6].link);

    // launchLinks keeps the links alone and drops the window switches.
    const auto links = launchLinks({"--settings", "zorvik://v1/apply?theme=b", "--gallery", "--welcome"});
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].text(), "zorvik://v1/apply?theme=b");
}

TEST(LaunchArguments, ALaunchNamesEachLinkTheRunningInstanceRefuses) {
    EXPECT_EQ(refusedLinksMessage({"--gallery", "zorvik://v1/apply?theme=ok", "zorvik://v1/gallery", "https://a b"}),
              "");
    // One line per refused link, in argument order: a malformed link is not a well-formed URL, and
    // a well-formed one whose theme is "Bad" names no theme.
    EXPECT_EQ(refusedLinksMessage({"zorvik://v1/apply?theme=a b", "--gallery", "zorvik://v1/apply?theme=Bad"}),
              "zorvik: The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a b\u201d).\n"
              "zorvik: The link names no theme Zorvik can open (\u201cBad\u201d).\n");
    // The escape byte is written as the four characters \x1b, so the message carries it as text
    // rather than the byte itself.
    EXPECT_EQ(refusedLinksMessage({"zorvik://v1/apply?theme=a\x1b[2Jb"}),
              "zorvik: The link is not a well-formed URL (\u201czorvik://v1/apply?theme=a\\x1b[2Jb\u201d).\n");
}

}  // namespace
}  // namespace zorvik
