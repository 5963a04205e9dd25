#pragma once

// The D-Bus side of the system status: logind (sleep and the session's activity), UPower (the
// power source), power-profiles-daemon under both its names (the power-saver profile), the
// freedesktop and GNOME screensavers (display sleep) and the desktop settings portal (Reduce
// Motion). Each source keeps its own value: read when this starts, when its service appears
// again and after every wake, then followed by the service's signals; a service that is absent
// or leaves counts as its neutral value. Signals are heard only from the current owner of the
// service's well-known name, so another program on the bus cannot forge them. All calls are
// asynchronous with a 2-s timeout; a reply that a newer signal overtook is dropped.
//
// Results go to SystemStatus::current() on the main thread. Qt stays in this file and its source.

#include <memory>
#include <optional>
#include <string>

namespace zorvik {

class SystemEventsReceiver;

class SystemEvents {
public:
    // Connects to the buses of the environment (DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS),
    // or to the addresses given; a bus that cannot be reached leaves its values neutral. A Qt
    // application object must exist.
    SystemEvents(std::optional<std::string> systemAddress = std::nullopt,
                 std::optional<std::string> sessionAddress = std::nullopt);
    ~SystemEvents();
    SystemEvents(const SystemEvents&) = delete;
    SystemEvents& operator=(const SystemEvents&) = delete;

    // Reads every source again (done by itself after a wake).
    void reread();

private:
    std::unique_ptr<SystemEventsReceiver> receiver_;
};

}  // namespace zorvik
