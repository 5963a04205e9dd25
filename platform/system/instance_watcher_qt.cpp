/*
 * Hooks an InstanceServer's descriptor into Qt's event loop, calling the server's handleEvents
 * whenever it becomes readable.
 */
#include "platform/system/instance_watcher_qt.h"

#include <QSocketNotifier>

#include "platform/system/single_instance.h"

namespace zorvik {

InstanceWatcher::InstanceWatcher(InstanceServer& server)
    : notifier_(std::make_unique<QSocketNotifier>(server.fd(), QSocketNotifier::Read)) {
    // The lambda holds the server by reference, hence the lifetime rule.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [&server] { server.handleEvents(); });
}

InstanceWatcher::~InstanceWatcher() = default;

}  // namespace zorvik
