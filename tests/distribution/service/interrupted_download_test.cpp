/*
 * Kills a helper process partway through a download and checks that a new service starts that
 * download again from the beginning. spawnHelper runs the helper binary with the downloader
 * folder, resources, properties file, CA file and theme id, with its standard output sent to
 * /dev/null. partialBytes sums the body files in the Downloads folder, skipping ".resume" files.
 * The test polls that sum until bytes appear, kills the helper with SIGKILL, then installs
 * in-process and reads the server's request log to confirm that the second archive request carried
 * no Range header.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/layertree/desktop_theme.h"
#include "distribution/service/distribution_fixture.h"

// The test's environment, passed to posix_spawn so the helper inherits it.
extern char** environ;

namespace zorvik::test {
namespace {

class InterruptedDownloadTest : public DistributionFixture {
protected:
    testing::FaultServer server;
    ServedCatalog served{server.root(), server.origin()};

    pid_t spawnHelper(const std::vector<std::string>& arguments) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opens /dev/null as descriptor 1 in the child, so the helper's standard output is
        // discarded.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        // posix_spawn does not search PATH, so the first argument must be the helper's path.
        const int failed = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) throw std::runtime_error("cannot start the helper");
        return pid;
    }

    // The bytes of the partial bodies in the downloader's folder.
    std::uintmax_t partialBytes() const {
        std::uintmax_t bytes = 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(distributionFolder / "Downloads", error))
            if (!entry.path().string().ends_with(".resume")) bytes += entry.file_size(error);
        return bytes;
    }
};

TEST_F(InterruptedDownloadTest, AKilledServiceLeavesNothingTheNextOneTrusts) {
    // The first request drips 2 MiB over ten seconds; later ones are served at once.
    const std::string prefix = "~drip=500&times=1/";
    served.addTheme("night-harbour", 1, 0, prefix, 1);
    served.publish();
    const fs::path properties = home.path() / "properties.json";
    testing::writeBytes(properties, testing::bytesOf(served.properties().dump()));

    const pid_t helper = spawnHelper({ZORVIK_DISTRIBUTION_CRASH_HELPER, distributionFolder.string(), resources.string(),
                                      properties.string(), testing::TestCertificates::shared().caFile.string(),
                                      "night-harbour"});
    // Polls every 10 ms for up to 60 seconds, stopping at the first partial byte.
    const double deadline = hostTime() + 60;
    while (partialBytes() == 0 && hostTime() < deadline) ::usleep(10'000);
    ::kill(helper, SIGKILL);
    int status = 0;
    ::waitpid(helper, &status, 0);
    // The helper must have died from the signal rather than exiting on its own.
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto stale = partialBytes();
    ASSERT_GT(stale, 0u) << "the helper never began the download";
    // Fewer stale bytes than the full archive shows the helper was killed mid-download.
    ASSERT_LT(stale, fs::file_size(served.root() / "themes" / "night-harbour-1-0.zvstore"));

    auto service = startedService(served);
    const auto outcome = install(service, "night-harbour");
    ASSERT_TRUE(outcome.ok()) << testing::describe(outcome.error());
    EXPECT_NO_THROW(DesktopTheme::load(outcome.value(), "night-harbour"));
    EXPECT_TRUE(downloadsLeft().empty());

    // The second download started from the beginning rather than from the dead one's bytes.
    const auto requests = server.requests();
    std::vector<nlohmann::json> archiveRequests;
    for (const auto& request : requests)
        if (request["path"] == "/" + prefix + "themes/night-harbour-1-0.zvstore") archiveRequests.push_back(request);
    ASSERT_EQ(archiveRequests.size(), 2u);
    // Without a Range header, the second download asked for the whole body and did not resume from
    // the dead helper's bytes.
    EXPECT_FALSE(archiveRequests[1]["headers"].contains("Range"));
}

}  // namespace
}  // namespace zorvik::test
