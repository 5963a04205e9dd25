// The program entry: one process per user (a later launch hands its arguments to the running one
// and exits), a windowless Qt application whose event loop also serves the main queue, the
// desktop layer's connection, the single-instance channel and the termination signals.

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "app/application_shell_qt.h"
#include "app/command_line.h"
#include "app/launch_still.h"
#include "app/living_settings.h"
#include "app/update_service_checker.h"
#include "base/data_folder.h"
#include "base/display_text.h"
#include "base/dispatch.h"
#include "base/file_queue.h"
#include "base/resources.h"
#include "base/user_defaults.h"
#include "base/xdg_folders.h"
#include "distribution/theme_distribution.h"
#include "distribution/theme_distribution_installer.h"
#include "platform/desktop/x11/screen_saver_watcher.h"
#include "platform/desktop/screen.h"
#include "platform/desktop/session.h"
#include "platform/desktop/wayland/wayland_desktop_layer.h"
#include "platform/desktop/x11/x11_desktop_layer.h"
#include "platform/desktop/x11/x_connection.h"
#include "platform/gpu/device.h"
#include "platform/gpu/render_backend.h"
#include "platform/gpu/render_nodes.h"
#include "platform/layers/backend.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/earlier_entries.h"
#include "platform/system/instance_watcher_qt.h"
#include "platform/system/leftover_folders.h"
#include "platform/system/login_item.h"
#include "platform/system/memory_policy.h"
#include "platform/system/single_instance.h"
#include "platform/system/system_events_qt.h"
#include "platform/system/termination_signals.h"
#include "platform/system/thermal_zones.h"
#include "platform/system/url_scheme_handler.h"
#include "support/crash_menu_tracking.h"
#include "ui/gallery/card_posters.h"
#include "ui/gallery/gallery_window_controller.h"
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_view.h"
#include "ui/gallery/window_keys.h"
#include "ui/settings/onboarding_window_controller.h"
#include "ui/settings/settings_window_controller.h"
#include "ui/settings/window_warmup.h"
#include "ui/support/feedback_window_controller.h"
#include "ui/support/update_dialogs.h"
#include "ui/support/update_preferences_view.h"

namespace {

// Links of the scheme open this program: run from a build tree, the user's entry is (re)written
// on every start, so a moved executable keeps its links; installed, the package's entry opens them.
void registerURLScheme() {
    try {
        if (const auto handler = zorvik::URLSchemeHandler::mainApp()) handler->registerHandler();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvik: the zorvik: links cannot be registered: %s\n",
                     zorvik::displayText(error.what(), zorvik::kDisplayLineMaxCharacters).c_str());
    }
}

struct DesktopSession {
    zorvik::desktop::DesktopChoice choice;
    std::string layerName;
    // The Wayland layer, when the choice is Wayland: opened to find out whether it can be.
    std::unique_ptr<zorvik::desktop::WaylandDesktopLayer> wayland;
};

DesktopSession openDesktopSession() {
    using namespace zorvik::desktop;
    DesktopSession session;
    SessionProbe probe;
    if (const char* requested = std::getenv("ZORVIK_DESKTOP")) probe.requested = requested;
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    probe.waylandSession = waylandDisplay && *waylandDisplay;
    probe.waylandProblem = [&]() -> std::optional<std::pair<std::string, bool>> {
        try {
            session.wayland = WaylandDesktopLayer::open();
            return std::nullopt;
        } catch (const WaylandUnavailable& problem) {
            return std::pair<std::string, bool>{problem.what(), problem.reachable};
        }
    };
    probe.x11Problem = [] { return displayUnavailable(); };
    session.choice = chooseDesktop(probe);
    if (session.choice.kind != DesktopKind::wayland) session.wayland.reset();
    session.layerName = session.choice.kind == DesktopKind::x11 && probe.waylandSession ? "X11 through Xwayland" : "X11";
    return session;
}

// Qt 6.4's Wayland windows ask its EGL client-buffer integration, as the first of them shows,
// whether they may draw their own frames, and answering initialises EGL: without a GPU that maps
// Mesa's software driver and LLVM (about 60 MiB) into a process whose windows all draw in
// software. Where the compositor offers to draw the frames itself (xdg-decoration), Qt's own are
// turned off, so the question is never asked; where it does not, the windows keep Qt's frames,
// and the driver with them. With a render node EGL is a GPU's, and stays as it was. A value the
// user set stands.
void leaveWindowFramesToTheCompositor(const DesktopSession& session) {
    if (session.choice.toolkitOnWayland && session.wayland && session.wayland->decoratesWindows() &&
        zorvik::gpu::machineGPUPresence() == zorvik::gpu::GPUPresence::absent)
        setenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1", 0);
}

// Each display's still, at once: what the saved settings select, from the package the theme ships
// in. Themes downloaded later are listed only once the library is read, so they show theirs then.
std::unique_ptr<zorvik::LaunchStill> showLaunchStill(const DesktopSession& session) {
    using namespace zorvik;
    const LivingSettings settings(UserDefaults::standard(), LoginItem::mainApp());
    LaunchStill::Choice choice;
    choice.theme = settings.theme().value_or(WallpaperController::defaultThemeID);
    if (!settings.sameThemeOnAllDisplays()) choice.themeByDisplay = settings.themeByDisplay();
    // Found here: the environment is read on the main thread only.
    return LaunchStill::show(
        std::move(choice),
        [resources = resourceFolder()](const std::string& themeID) {
            return ThemeDistribution::bundledPackageURL(themeID, resources);
        },
        [kind = session.choice.kind, name = session.layerName]() -> std::unique_ptr<desktop::DesktopLayer> {
            // A connection of the still's own, apart from the application's.
            if (kind == desktop::DesktopKind::x11) return desktop::X11DesktopLayer::open(name);
            if (kind == desktop::DesktopKind::wayland) return desktop::WaylandDesktopLayer::open();
            return nullptr;
        });
}

// What writes cut short by a kill left in the folders the application writes goes, off the main
// thread. Only the primary sweeps: a launch that hands over must touch nothing.
void removeLeftoversOfKilledWrites() {
    zorvik::dispatchBackground([folders = zorvik::applicationLeftoverFolders()] {
        const auto removed = zorvik::removeAtomicWriteLeftovers(folders);
        if (removed.empty()) return;
        std::fprintf(stderr, "zorvik: removed %zu temporary file%s that interrupted writes left, %s%s\n",
                     removed.size(), removed.size() == 1 ? "" : "s",
                     zorvik::displayText(removed.front().string(), zorvik::kDisplayLineMaxCharacters).c_str(),
                     removed.size() == 1 ? "" : " and others");
    });
}

// A login item left naming a program that is gone (a moved build tree, a removed package) starts
// this one instead; before the settings read its status.
void repairLoginItem() {
    try {
        zorvik::LoginItem::mainApp().repairStaleEntry();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorvik: the login item cannot be repaired: %s\n",
                     zorvik::displayText(error.what(), zorvik::kDisplayLineMaxCharacters).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zorvik;
    // Whatever umask it was started with, nothing the application or the tools it starts write
    // (Qt's compiled-QML cache, the desktop's MIME cache, the channel's socket) may be writable by
    // other users: a planted compiled QML file would run as this user.
    ::umask(::umask(0) | 022);
    returnLargeBlocksToSystem();
    // SIGTERM, SIGINT and SIGHUP end the application the way "Quit" does, through the event
    // loop once it runs, and within a bounded time whatever the main thread is doing: from the
    // start, since a launch may take seconds before its loop runs.
    TerminationSignals::install();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Before anything else: a line the program cannot take is refused, and help is given, without
    // a display and without reaching a running instance.
    if (const auto answer = commandLineAnswer(arguments)) {
        std::fputs(answer->output.c_str(), stdout);
        std::fputs(answer->error.c_str(), stderr);
        return answer->status;
    }
    // The X display the command line names is the one every connection of ours opens, as Qt's do.
    if (const auto display = toolkitOptionValue(arguments, "display")) setenv("DISPLAY", display->c_str(), 1);
    // A later launch only hands its arguments over; it needs no display for that. A launch that
    // finds no channel yet makes it only once it is sure to run, so one that ends for want of a
    // display leaves no folder behind.
    auto launch = InstanceChannel::start(arguments, false);
    // Log lines quote file names and what the system said: they are echoed escaped.
    const auto logLine = [](const std::string& text) {
        std::fprintf(stderr, "zorvik: %s\n", displayText(text, kDisplayLineMaxCharacters).c_str());
    };
    if (!launch.notice.empty()) logLine(launch.notice);
    // The running instance tells the user why it refuses a link; the launch that brought it says
    // so as well, and fails.
    const auto handedOver = [&arguments](const InstanceChannel::Launch& started) -> std::optional<int> {
        const auto status = InstanceChannel::exitStatus(started);
        if (!status || *status != kExitSuccess) return status;
        const std::string refused = refusedLinksMessage(arguments);
        std::fputs(refused.c_str(), stderr);
        return refused.empty() ? kExitSuccess : kExitFailure;
    };
    if (const auto status = handedOver(launch)) return *status;
    // The desktop layer, chosen once like the rendering backend. Without any display Qt would
    // abort, and advise reinstalling.
    DesktopSession session = openDesktopSession();
    if (session.choice.kind == desktop::DesktopKind::none && !session.choice.toolkitOnWayland) {
        std::fputs(noDisplayMessage(session.choice.unavailable).c_str(), stderr);
        return kExitFailure;
    }
    if (launch.role == InstanceChannel::Launch::Role::vacant) {
        launch = InstanceChannel::start(arguments);
        if (const auto status = handedOver(launch)) return *status;
    }
    for (const auto& line : session.choice.log) logLine(line);
    // Qt's windows, tray and dialogs on the session's own protocol (unless the user chose).
    setenv("QT_QPA_PLATFORM", session.choice.toolkitOnWayland ? "wayland" : "xcb", 0);
    leaveWindowFramesToTheCompositor(session);
    // Before anything opens a file under it: the data folder of an earlier version becomes ours.
    if (const auto moved = moveEarlierDataFolder(xdgDataHome()); !moved.message.empty())
        logLine(moved.message);

    // Before the login item and the link handler are read or written: what an earlier version
    // registered under the entry's earlier name takes the application id's.
    for (const auto& line : moveEarlierEntries(EntryFolders::current())) logLine(line);
    if (launch.server) removeLeftoversOfKilledWrites();
    repairLoginItem();
    auto launchStill = showLaunchStill(session);

    // The windows' WM_CLASS is ("zorvik", "Zorvik") whatever the executable's file is called (the
    // entries' StartupWMClass), and their Wayland app_id is the application id, the desktop entry's
    // name: the desktop groups and names the windows by them.
    std::vector<char*> qtArguments(argv, argv + argc);
    char nameOption[] = "-name", instanceName[] = "zorvik";
    if (!toolkitOptionValue(arguments, "name")) qtArguments.insert(qtArguments.begin() + 1, {nameOption, instanceName});
    int qtArgumentCount = static_cast<int>(qtArguments.size());
    qtArguments.push_back(nullptr);
    QApplication application(qtArgumentCount, qtArguments.data());
    application.setQuitOnLastWindowClosed(false);
    application.setApplicationName("Zorvik");
    const auto id = applicationID();
    QGuiApplication::setDesktopFileName(QString::fromUtf8(id.data(), qsizetype(id.size())));
    // A hang while a menu is open is the menu's own tracking loop, not a stuck application.
    installMenuTrackingEventFilter(NotificationCenter::defaultCenter());

    std::unique_ptr<desktop::XConnection> x;
    std::shared_ptr<desktop::DesktopLayer> layer;
    std::shared_ptr<const Backend> backend;
    try {
        if (session.choice.kind == desktop::DesktopKind::x11) {
            x = std::make_unique<desktop::XConnection>();
            layer = std::make_shared<desktop::X11DesktopLayer>(*x, session.layerName);
            gpu::configureSharedDevice({x->display()});
        } else if (session.wayland) {
            // The GL backend draws on the layer's surfaces through EGL on the layer's connection.
            gpu::configureSharedDevice({.x11Display = nullptr, .waylandDisplay = session.wayland->display()});
            layer = std::move(session.wayland);
        }
        // The one backend of the process, made of its one choice: the desktop windows, their
        // scenes and the previews are all handed it.
        backend = Backend::make(gpu::processRenderBackend());
        // Before any Qt Quick window exists: its scene graph follows the backend.
        prepareQtQuick(backend);
        // Previews watch the window stack through the application's connection.
        ScenePreviewView::setDesktopConnection(x.get());
        ScenePreviewView::registerQmlType();
    } catch (const std::exception& error) {
        logLine(error.what());
        return kExitFailure;
    }

    // The main queue runs inside Qt's loop: a post wakes the loop (from any thread), a drain
    // re-arms one timer for the queue's next deadline.
    MainQueue& queue = MainQueue::shared();
    queue.adoptCurrentThread();
    QTimer timers;
    timers.setSingleShot(true);
    timers.setTimerType(Qt::PreciseTimer);
    std::atomic<bool> drainPosted{false};
    auto drain = [&] {
        drainPosted = false;
        queue.runPending();
        // The layer's connection may have read events while we talked to its server.
        if (layer) layer->processEvents();
        if (const auto wait = queue.secondsUntilNextTimer())
            timers.start(static_cast<int>(std::ceil(*wait * 1000)));
        else
            timers.stop();
    };
    QObject::connect(&timers, &QTimer::timeout, drain);
    queue.setWaker([&] {
        if (!drainPosted.exchange(true)) QMetaObject::invokeMethod(&application, drain, Qt::QueuedConnection);
    });
    std::unique_ptr<QSocketNotifier> desktopEvents;
    if (layer && layer->fd() >= 0) {
        desktopEvents = std::make_unique<QSocketNotifier>(layer->fd(), QSocketNotifier::Read);
        QObject::connect(desktopEvents.get(), &QSocketNotifier::activated, [&] { drain(); });
    }

    registerURLScheme();

    // The system's signals, read before the controller exists so it starts from their values.
    SystemEvents systemEvents;
    ThermalSource thermal;
    // The X server's screen saver; a Wayland session has none for us to watch.
    std::unique_ptr<desktop::ScreenSaverWatcher> screenSaver;
    if (x) screenSaver = std::make_unique<desktop::ScreenSaverWatcher>(*x);

    QtApplicationShell shell;
    auto environment = DesktopEnvironment::of(layer, backend);
    environment.unavailable = session.choice.unavailable;
    // Created here, it publishes the built-in fallback catalog; installed themes come with its start.
    const auto& distribution = ThemeDistribution::shared();
    cardPosters::makeAtInstall(*distribution);
    WallpaperController::LinkServices links;
    links.installer = std::make_shared<ThemeDistributionInstaller>(distribution);
    // The updater's dialogs, given before the launch set-up makes the updater. They live in this
    // scope so their windows go before the application object; the service keeps them unowned.
    UpdateDialogs updateDialogs;
    UpdatePreferencesService::shared()->setUserDriver(
        std::shared_ptr<UpdateUserDriver>(std::shared_ptr<void>(), &updateDialogs));
    links.updates = std::make_shared<UpdateServiceChecker>();
    links.defaults = &UserDefaults::standard();
    // The support side hears what the distribution service and the controller do.
    const auto& support = SupportServices::shared();
    distribution->setActivity(support);
    links.activity = support;
    AppDelegate delegate(std::make_shared<DistributionThemeSource>(distribution), &shell, environment, links, nullptr,
                         support);
    delegate.settingsWindow = std::make_shared<SettingsWindowController>();
    GalleryWindowController::Services galleryServices{distribution, nullptr, {}};
    galleryServices.updates = [] { return std::make_unique<UpdatePreferencesView>(); };
    delegate.galleryWindow = std::make_shared<GalleryWindowController>(galleryServices);
    delegate.welcomeWindow = std::make_shared<OnboardingWindowController>();
    delegate.showFeedback = [] { FeedbackWindowController::shared().show(); };
    delegate.launchArguments = arguments;
    delegate.launchStill = std::move(launchStill);
    delegate.openURLs(launchLinks(arguments));
    std::unique_ptr<InstanceWatcher> instances;
    if (launch.server) {
        // The launch hears whether the windows it asked for reached the screen.
        launch.server->onArguments = [&delegate](std::vector<std::string> forwarded, InstanceReply reply) {
            delegate.handleLaunchRequests(forwardedRequests(forwarded), [reply](const std::string& notShown) {
                if (notShown.empty())
                    reply.done();
                else
                    reply.failed(notShown);
            });
        };
        instances = std::make_unique<InstanceWatcher>(*launch.server);
    }
    // The menu's commands from the keyboard, in every window of ours.
    const auto command = [&delegate](void (WallpaperController::*action)()) {
        return [&delegate, action] {
            if (const auto& controller = delegate.controller()) (controller.get()->*action)();
        };
    };
    WindowKeys windowKeys(application, {command(&WallpaperController::quitAction),
                                        command(&WallpaperController::openGallery),
                                        command(&WallpaperController::openSettings)});

    std::unique_ptr<QSocketNotifier> terminations;
    if (TerminationSignals::fd() >= 0) {
        terminations = std::make_unique<QSocketNotifier>(TerminationSignals::fd(), QSocketNotifier::Read);
        QObject::connect(terminations.get(), &QSocketNotifier::activated, [&] {
            TerminationSignals::drain();
            QApplication::quit();
        });
    }

    // Launching has finished once the distribution service has its library and downloader, so
    // the first theme can be an installed one and a link can download at once.
    bool terminating = false;
    QMetaObject::invokeMethod(
        &application,
        [&] {
            distribution->start([&] {
                if (terminating) return;
                delegate.applicationDidFinishLaunching();
                // The windows' views load once the displays show their first frames, so a first
                // open of the gallery or the settings does not compile them while the user waits.
                QTimer::singleShot(2000, &application, [&] {
                    if (!terminating) warmApplicationWindows();
                });
            });
        },
        Qt::QueuedConnection);
    const int status = application.exec();
    terminating = true;
    instances.reset();
    delegate.applicationWillTerminate();
    // A refresh of the desktop's cache of link handlers still running gets a moment to finish;
    // then its tool is ended, so the program leaves no process of its own behind.
    finishDesktopDatabaseRefreshes(0.5);
    // A theme still being prepared must end before the statics it uses are destroyed.
    drainBackground();
    queue.setWaker(nullptr);
    queue.runPending();
    // The last settings, metrics and measurements are on their way to disk: they land before
    // the process ends, whole.
    UserDefaults::standard().flush();
    drainFileWork();
    // The CPU backend may never have opened the device: it is not opened to be waited for.
    if (gpu::sharedDeviceExists()) gpu::sharedDevice()->waitUntilIdle();
    return status;
}
