/*
 * Keeps the usage ledger. It is read from disk once, and each activity report charges the elapsed
 * uptime to the previous context before recording the new one for the day. Writes are throttled
 * and encoded on the main thread, then handed to the serial file queue. The same report also opens
 * an hourly gate that flushes queued feedback and uploads a few pending days.
 */
#include "support/support_services.h"

#include "base/files.h"
#include "base/json.h"
#include "distribution/json_record.h"

namespace zorvik {

// Any exception from reading, parsing or decoding leaves an empty ledger rather than failing the
// start.
void SupportServices::loadLedger() {
    try {
        const Bytes bytes = readFileCapped(activityFile(), kMaxLedgerBytes);
        ledger_ = activityLedgerFromJSON(parseJSONStrict(bytesAsText(bytes)));
    } catch (const std::exception&) {
        ledger_ = AppActivityLedger();
    }
}

void SupportServices::recordActivity(std::optional<UsageEvent> event) {
    const SystemTime now = environment_.now();
    const double uptime = environment_.uptime();
    const auto controller = controller_.lock();
    if (usageStatsEnabled() && controller) {
        ActivityContext context;
        context.uptime = uptime;
        for (const auto& view : controller->views())
            if (!view.occluded) context.themes.insert(view.themeID);
        const bool systemPaused = controller->isSystemPaused();
        // Order decides the label: a state other than "playing" with neither pause flag counts as
        // "system" before sleep is checked, so a "loading" controller on a sleeping machine still
        // reads "system". Otherwise sleep wins over user, user over system, and no visible theme
        // gives "occlusion"; playing with visible themes leaves no pause.
        if (controller->state() != "playing" && !controller->userPaused() && !systemPaused)
            context.pause = "system";
        else if (controller->asleep() || controller->displayAsleep())
            context.pause = "sleep";
        else if (controller->userPaused())
            context.pause = "user";
        else if (systemPaused)
            context.pause = "system";
        else if (context.themes.empty())
            context.pause = "occlusion";
        // The previous context gets the uptime since it was taken: previous uptime 100 and now 160
        // charge 60 seconds to its themes and pause.
        if (previousActivity_) {
            const auto& previous = *previousActivity_;
            ledger_.recordUsage(now, previous.themes, previous.preset, previous.pause, previous.displays,
                                previous.sizeClass, uptime - previous.uptime);
        }
        const auto pixels = controller->screenPixelCounts();
        context.preset = controller->motion();
        context.sizeClass = displaySizeClass(pixels);
        context.displays = static_cast<std::int64_t>(pixels.size());
        // Records the new context with zero length, together with the event if there is one.
        ledger_.recordDay(now, context.themes, context.preset, context.pause, context.displays, context.sizeClass, 0,
                          event);
        previousActivity_ = std::move(context);
        const double clock = environment_.bootClock();
        // An event, a first save, or at least kSaveInterval of boot clock forces a save: last save
        // at 1000 and clock at 1059 skips it, 1060 saves.
        if (event || !lastSave_ || clock - *lastSave_ >= kSaveInterval) scheduleLedgerSave();
    }
    // Runs even with usage statistics off, so queued feedback is still flushed.
    openHourlyGate();
}

void SupportServices::openHourlyGate() {
    const double clock = environment_.bootClock();
    if (!isSupportEnabled() || (nextUpload_ && clock < *nextUpload_)) return;
    // Stamped before any work, so the gate opens at most once per kUploadInterval, whatever
    // happens below.
    nextUpload_ = clock + kUploadInterval;
    flushQueuedFeedback();
    if (!usageStatsEnabled() || uploadTask_) return;
    auto days = ledger_.pendingDays();
    if (days.empty()) return;
    // Five pending days send only the first three.
    if (days.size() > kDaysPerUpload) days.resize(kDaysPerUpload);
    Payload payload;
    payload.installationID = installationID();
    payload.appVersion = appShortVersion(environment_.properties);
    payload.osVersion = environment_.osVersion;
    payload.days = days;
    uploadActivity(payload, session_, std::move(days));
}

void SupportServices::scheduleLedgerSave() {
    if (!usageStatsEnabled()) return;
    // Stamped before encoding, so the throttle counts from this attempt even if encoding fails.
    lastSave_ = environment_.bootClock();
    std::string text;
    try {
        text = zorvik::toJSON(ledger_).dump();
    } catch (const std::exception&) {
        return;  // an encoding error is ignored; the next save tries again
    }
    fileQueue_->post([file = activityFile(), text = std::move(text)] {
        try {
            // Writes run in post order on one queue, so a later write always replaces an earlier
            // one.
            writeFileAtomically(file, text, 0600);
        } catch (const std::exception&) {
            // Ignored: the ledger stays in memory and the next save writes it whole.
        }
    });
}

void SupportServices::saveLedger() {
    scheduleLedgerSave();
    // Drains every write and removal posted so far, including the one just posted.
    waitForFileWrites();
}

}  // namespace zorvik
