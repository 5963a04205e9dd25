/*
 * Drives the gallery model's download controls for a theme through real downloads from a
 * FaultServer. Path prefixes on the server slow an archive (drip) or hold it until the test opens
 * it (gate), and one test moves the archive file away. startWith adds and publishes a theme,
 * builds the model from a started service and follows the theme. follow records each distinct
 * DownloadControls the model reports on its changed signal, so a test can replay the whole road
 * the controls took after an action. waitFor runs the main loop until the latest recorded kind
 * matches.
 */
#include "gallery_fixture.h"

#include <algorithm>

#include "ui/gallery/gallery_text.h"

namespace zorvik::test {
namespace {

// The inspector's controls of a theme over a real download: the fault server serves the catalog
// and the archives (drips, gates, missing files).
class ControlsRoadTest : public GalleryFixture {
protected:
    testing::FaultServer server;
    // ServedCatalog writes into the server's root and uses its origin, so it must be declared
    // after server, as it is.
    ServedCatalog served{server.root(), server.origin()};
    std::vector<DownloadControls> seen;  // the full controls at every announcement, repeats dropped

    // Publishing happens before makeModel, so the service started by startedService reads a
    // catalog that already lists the theme with its prefix and water zone count.
    void startWith(const std::string& id, const std::string& prefix, int waterZones = 0) {
        served.addTheme(id, 1, 0, prefix, waterZones);
        served.publish();
        makeModel(startedService(served));
        follow(id);
    }
    void follow(const std::string& id) {
        // Seeds seen with the current controls so last() is valid before any signal arrives. The
        // false argument asks for the full form, unlike the compact true call in the retry test.
        seen = {model->downloadControls(id, false)};
        QObject::connect(model.get(), &GalleryModel::changed, [this, id] {
            const auto now = model->downloadControls(id, false);
            // Compares with the last entry only, so announcements that leave the controls
            // unchanged add nothing, while a return to an earlier state is still recorded.
            if (!(now == seen.back())) seen.push_back(now);
        });
    }
    const DownloadControls& last() const { return seen.back(); }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& button : last().buttons) out.push_back(button.title);
        return out;
    }
    void waitFor(DownloadControls::Kind kind, const char* what) {
        // Runs the main loop until the latest recorded controls have the given kind. what names
        // the awaited state.
        runMainUntil([&] { return last().kind == kind; }, what);
    }
};

using Kind = DownloadControls::Kind;

TEST_F(ControlsRoadTest, DownloadWaitsRisesInstallsAndOffersToApply) {
    startWith("night-harbour", "~drip=30/", 1);  // 2 MiB in pieces
    EXPECT_EQ(last().kind, Kind::download);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Download", "Download & Apply"}));

    // The install action starts the download, and each model announcement on the way is recorded
    // by follow.
    model->perform("night-harbour", ControlAction::install);
    waitFor(Kind::ready, "the installed package");

    // Collapses consecutive entries of the same kind into road, and checks each entry's text:
    // downloading shows formatProgress of its own fraction, while queued and installing show fixed
    // labels.
    std::vector<Kind> road;
    std::vector<double> fractions;
    for (const auto& controls : seen) {
        if (road.empty() || road.back() != controls.kind) road.push_back(controls.kind);
        if (controls.kind == Kind::downloading) {
            fractions.push_back(*controls.progress);
            EXPECT_EQ(controls.text, formatProgress(*controls.progress).toStdString());
        }
        if (controls.kind == Kind::queued) {
            EXPECT_EQ(controls.text, "Waiting…");
        }
        if (controls.kind == Kind::installing) {
            EXPECT_EQ(controls.text, "Installing…");
        }
    }
    EXPECT_EQ(road, (std::vector<Kind>{Kind::download, Kind::queued, Kind::downloading, Kind::installing, Kind::ready}));
    // The drip makes at least two progress reports, and sorted order shows that the progress never
    // went back.
    EXPECT_GE(fractions.size(), 2u);
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Set as Wallpaper", "Remove Download"}));
    EXPECT_EQ(rowIDs(), (std::vector<std::string>{"night-harbour"})) << "the row stayed through every announcement";
}

TEST_F(ControlsRoadTest, CancellingQueuedOrDownloadingGoesBackToDownloadWithoutAFailure) {
    // Added before startWith so that the single publish carries both themes. Its much slower drip
    // keeps it downloading long enough to be cancelled.
    served.addTheme("slow", 1, 0, "~drip=400/", 1);
    startWith("gated", "~gate=archive/");

    model->perform("gated", ControlAction::install);
    drain();
    // After drain the controls still read queued, because the gate holds the archive request.
    EXPECT_EQ(last().kind, Kind::queued);
    model->perform("gated", ControlAction::cancel);
    waitFor(Kind::download, "the cancelled queued download");
    // A cancel shows no "Please" text, so it is not reported like the server-unavailable failure.
    EXPECT_TRUE(last().text.find("Please") == std::string::npos);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Download", "Download & Apply"}));

    // Clears the record and follows the second theme, so seen now starts from slow's controls.
    seen.clear();
    follow("slow");
    model->perform("slow", ControlAction::install);
    waitFor(Kind::downloading, "the first progress report");
    model->perform("slow", ControlAction::cancel);
    waitFor(Kind::download, "the cancelled download");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Download", "Download & Apply"}));
    // After the cancel the service keeps no state for the theme.
    EXPECT_FALSE(service->states().contains("slow"));
    // Releases the gated archive request that the server is still holding.
    server.openGate("archive");
}

TEST_F(ControlsRoadTest, AMissingArchiveFailsWithRetryAndRetrySucceedsOnceItIsBack) {
    served.addTheme("night-harbour");
    const fs::path archive = served.root() / "themes" / "night-harbour-1-0.zvstore";
    const fs::path aside = served.root() / "aside.zvstore";
    // Moves the archive out of the served tree before publishing, so the catalog lists a file the
    // server cannot serve.
    fs::rename(archive, aside);
    served.publish();
    makeModel(startedService(served));
    follow("night-harbour");

    model->perform("night-harbour", ControlAction::install);
    waitFor(Kind::failed, "the failure");
    EXPECT_EQ(last().text, "The server is unavailable. Please try again.");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Retry"}));
    // The compact form of the failed controls also has one button, since there is no package to
    // apply.
    EXPECT_EQ(model->downloadControls("night-harbour", true).buttons.size(), 1u);

    // Restoring the archive lets the same install action succeed, because the Retry button carries
    // install.
    fs::rename(aside, archive);
    model->perform("night-harbour", ControlAction::install);  // Retry
    waitFor(Kind::ready, "the retried install");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Set as Wallpaper", "Remove Download"}));
}

TEST_F(ControlsRoadTest, ACatalogThatChangesTheArchiveMidDownloadMakesTheThemeUnavailable) {
    startWith("night-harbour", "~gate=archive/");
    model->perform("night-harbour", ControlAction::install);
    // Waits until the server has seen the gated archive request, so the download is in flight when
    // the catalog changes.
    runMainUntil([&] { return server.requestCount("~gate=archive/themes/night-harbour-1-0.zvstore") == 1; });

    // Republishes the catalog as version 2 with the theme at 2 and 1 in place of the old entry, so
    // the archive being fetched no longer belongs to the catalog.
    served.themes.clear();
    served.version = 2;
    served.addTheme("night-harbour", 2, 1);
    served.publish();
    refresh(service);
    // The gate opens only after refresh, so the download finishes against the new catalog and is
    // refused.
    server.openGate("archive");
    waitFor(Kind::failed, "the refusal");
    EXPECT_EQ(last().text, "This wallpaper is currently unavailable.");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Retry"}));
}

}  // namespace
}  // namespace zorvik::test
