#pragma once

// The termination signals (SIGTERM, SIGINT, SIGHUP) as the application takes them. Each one is
// written to a pipe the event loop watches, which ends the program the way "Quit" does. The main
// thread may be far from its loop then, deep in work that takes long (the scene of a large display
// built under a loaded machine takes tens of seconds), and the orderly end itself waits for
// render threads and preparations; so whatever the main thread does, the program ends within
// `deadlineSeconds` of the first signal: a watcher thread waits that long and then ends the
// process itself, once the file work in flight has landed. Every file is written whole to a
// temporary name and renamed (files.h), and the theme library clears what a cut install leaves,
// so an end there loses at most what was not yet handed to the file queue, and corrupts nothing.
//
// Install once, early in main, before other threads start.

namespace zorvik {

class TerminationSignals {
public:
    // From the first signal to the end of the process, at the latest; the process's own teardown
    // (a sanitizer build's gigabytes of mappings) comes on top, within 2 s in all.
    static constexpr double deadlineSeconds = 1.2;
    // At most this much of it goes to letting the file work in flight land.
    static constexpr double fileWorkSeconds = 0.3;

    // Catches the signals and starts the watcher; false when the pipe cannot be made (the
    // signals then keep their default action and end the process at once).
    static bool install();
    // The pipe's end the event loop watches; -1 before install().
    static int fd();
    // Reads what the pipe holds, so the loop is not woken again for the same signals.
    static void drain();
};

}  // namespace zorvik
