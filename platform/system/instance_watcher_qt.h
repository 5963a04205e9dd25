#pragma once

// Serves the primary's end of the single-instance channel from Qt's event loop: the server's one
// descriptor is watched for reading and handled on the main thread, so a client never makes the
// main thread wait. Qt stays in this file and its source.

#include <memory>

class QSocketNotifier;

namespace zorvik {

class InstanceServer;

class InstanceWatcher {
public:
    // `server` must outlive the watcher. The application object must exist.
    explicit InstanceWatcher(InstanceServer& server);
    ~InstanceWatcher();
    InstanceWatcher(const InstanceWatcher&) = delete;
    InstanceWatcher& operator=(const InstanceWatcher&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zorvik
