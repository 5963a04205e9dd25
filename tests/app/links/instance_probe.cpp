// Claims the channel like the application's entry does; as the primary it serves from a Qt event
// loop and records, one line per message, what each forwarded message asks for:
//   url <text> <ignore|gallery|apply|refuse|malformed> <theme>   settings   gallery
// Environment: ZORVIK_PROBE_RECORD (the record file), ZORVIK_PROBE_ARGV (where to note this
// process's executable and arguments). The argument "--probe-quit" ends the primary. Each message
// is answered done, unless it holds "--probe-fail" (its "--gallery" could not be shown) or
// "--probe-silent" (no outcome: the server's reply deadline answers, set by
// ZORVIK_PROBE_REPLY_DEADLINE in seconds).

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "base/resources.h"
#include "platform/system/instance_watcher_qt.h"
#include "platform/system/single_instance.h"

namespace {

void append(const char* variable, const std::string& line) {
    const char* file = std::getenv(variable);
    if (!file) return;
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::string describe(const zorvik::Link& link) {
    using Kind = zorvik::ThemeLinkAction::Kind;
    const auto action = zorvik::themeLinkAction(link);
    const char* names[] = {"ignore", "gallery", "apply", "refuse", "malformed"};
    std::string text = "url " + link.text() + " " + names[static_cast<int>(action.kind)];
    if (action.kind == Kind::apply || action.kind == Kind::refuse) text += " " + action.themeID;
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    append("ZORVIK_PROBE_ARGV", "exe " + currentExecutable().value_or("?").string());
    for (const auto& argument : arguments) append("ZORVIK_PROBE_ARGV", "arg " + argument);

    auto launch = InstanceChannel::start(arguments);
    if (!launch.notice.empty()) std::fprintf(stderr, "zorvik: %s\n", launch.notice.c_str());
    if (const auto status = InstanceChannel::exitStatus(launch)) return *status;
    if (!launch.server) return 3;

    QCoreApplication application(argc, argv);
    append("ZORVIK_PROBE_RECORD", "primary " + std::to_string(::getpid()));
    for (const auto& link : launchLinks(arguments)) append("ZORVIK_PROBE_RECORD", "launch " + describe(link));
    if (const char* deadline = std::getenv("ZORVIK_PROBE_REPLY_DEADLINE"))
        launch.server->replyDeadline = std::atof(deadline);
    launch.server->onArguments = [](std::vector<std::string> forwarded, InstanceReply reply) {
        std::string line;
        for (const auto& request : forwardedRequests(forwarded)) {
            if (!line.empty()) line += " | ";
            switch (request.kind) {
                case LaunchRequest::Kind::openURL:
                    line += describe(*request.link);
                    break;
                case LaunchRequest::Kind::showSettings:
                    line += "settings";
                    break;
                case LaunchRequest::Kind::showGallery:
                    line += "gallery";
                    break;
                case LaunchRequest::Kind::showWelcome:
                    line += "welcome";
                    break;
            }
        }
        append("ZORVIK_PROBE_RECORD", line.empty() ? "(nothing)" : line);
        const auto has = [&](const char* argument) {
            return std::find(forwarded.begin(), forwarded.end(), argument) != forwarded.end();
        };
        if (has("--probe-fail"))
            reply.failed("the gallery");
        else if (!has("--probe-silent"))
            reply.done();
        if (has("--probe-quit")) QCoreApplication::quit();
    };
    InstanceWatcher watcher(*launch.server);
    return application.exec();
}
