#!/usr/bin/python3
"""Stand-ins for the system services Zorvik listens to, for tests on private buses.

    fake_services.py <bus address> <role> [initial properties as JSON]

Roles: login1, upower, ppd-hadess, ppd-upower, screensaver-fdo, screensaver-gnome, portal-v1,
portal-v2, and forge (emits PrepareForSleep(true) from a connection that does not own
org.freedesktop.login1, then exits). Each service emits the real signals of its interface and
takes orders on /org/zorvik/Test (interface org.zorvik.Test):
    Set(s property, v value, b emit)   change a property, with or without PropertiesChanged
    Sleep(b)                           login1: PrepareForSleep
    SetActive(b)                       screensavers: ActiveChanged
    SetSetting(s namespace, s key, v)  portals: SettingChanged
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "org.zorvik.Test"


class PropertyObject(dbus.service.Object):
    def __init__(self, bus, path, interface, properties):
        super().__init__(bus, path)
        self.interface = interface
        self.properties = properties

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != self.interface or name not in self.properties:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.properties[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return dbus.Dictionary(self.properties if interface == self.interface else {}, signature="sv")

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def set(self, name, value, emit):
        self.properties[name] = value
        if emit:
            self.PropertiesChanged(self.interface, dbus.Dictionary({name: value}, signature="sv"), dbus.Array([], signature="s"))


class Manager(PropertyObject):
    SESSION = "/org/freedesktop/login1/session/_31"

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="s", out_signature="o")
    def GetSession(self, session_id):
        return dbus.ObjectPath(self.SESSION)

    @dbus.service.method("org.freedesktop.login1.Manager", in_signature="u", out_signature="o")
    def GetSessionByPID(self, pid):
        return dbus.ObjectPath(self.SESSION)

    @dbus.service.signal("org.freedesktop.login1.Manager", signature="b")
    def PrepareForSleep(self, start):
        pass


def screensaver_class(interface):
    class ScreenSaver(dbus.service.Object):
        active = False

        @dbus.service.method(interface, in_signature="", out_signature="b")
        def GetActive(self):
            return dbus.Boolean(self.active)

        @dbus.service.signal(interface, signature="b")
        def ActiveChanged(self, active):
            pass

    return ScreenSaver


class PortalV1(dbus.service.Object):
    settings = {}

    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        value = self.lookup(namespace, key)
        # The first version wraps the value in a second variant.
        return type(value)(value, variant_level=2)

    def lookup(self, namespace, key):
        if (namespace, key) not in self.settings:
            raise dbus.exceptions.DBusException("not found", name="org.freedesktop.portal.Error.NotFound")
        return self.settings[(namespace, key)]

    @dbus.service.signal("org.freedesktop.portal.Settings", signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass


class PortalV2(PortalV1):
    @dbus.service.method("org.freedesktop.portal.Settings", in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.lookup(namespace, key)


def typed(value):
    if isinstance(value, bool):
        return dbus.Boolean(value)
    if isinstance(value, int):
        return dbus.UInt32(value)
    return dbus.String(value)


class Control(dbus.service.Object):
    def __init__(self, bus, target, extra=None):
        super().__init__(bus, "/org/zorvik/Test")
        self.target = target
        self.extra = extra

    @dbus.service.method(CONTROL, in_signature="svb", out_signature="")
    def Set(self, name, value, emit):
        target = self.extra if self.extra is not None and name in self.extra.properties else self.target
        target.set(name, value, emit)

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def Sleep(self, start):
        self.target.properties["PreparingForSleep"] = dbus.Boolean(start)
        self.target.PrepareForSleep(start)

    @dbus.service.method(CONTROL, in_signature="b", out_signature="")
    def SetActive(self, active):
        self.target.active = bool(active)
        self.target.ActiveChanged(active)

    @dbus.service.method(CONTROL, in_signature="ssv", out_signature="")
    def SetSetting(self, namespace, key, value):
        self.target.settings[(namespace, key)] = value
        self.target.SettingChanged(namespace, key, value)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    address, role = sys.argv[1], sys.argv[2]
    initial = {k: typed(v) for k, v in json.loads(sys.argv[3]).items()} if len(sys.argv) > 3 else {}
    bus = dbus.bus.BusConnection(address)
    names = []
    extra = None
    if role == "forge":
        forged = Manager(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", {})
        forged.PrepareForSleep(True)
        bus.flush()
        return
    if role == "login1":
        target = Manager(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                         {"PreparingForSleep": dbus.Boolean(False)})
        session = {"Active": dbus.Boolean(True), "LockedHint": dbus.Boolean(False)}
        session.update(initial)
        extra = PropertyObject(bus, Manager.SESSION, "org.freedesktop.login1.Session", session)
        names = ["org.freedesktop.login1"]
    elif role == "upower":
        target = PropertyObject(bus, "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                dict({"OnBattery": dbus.Boolean(False)}, **initial))
        names = ["org.freedesktop.UPower"]
    elif role in ("ppd-hadess", "ppd-upower"):
        name, path = (("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles") if role == "ppd-hadess" else
                      ("org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"))
        target = PropertyObject(bus, path, name, dict({"ActiveProfile": dbus.String("balanced")}, **initial))
        names = [name]
    elif role in ("screensaver-fdo", "screensaver-gnome"):
        name, path = (("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver") if role == "screensaver-fdo" else
                      ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"))
        target = screensaver_class(name)(bus, path)
        target.active = bool(initial.get("Active", False))
        names = [name]
    elif role in ("portal-v1", "portal-v2"):
        target = (PortalV1 if role == "portal-v1" else PortalV2)(bus, "/org/freedesktop/portal/desktop")
        target.settings = {tuple(k.split("|")): v for k, v in initial.items()}
        names = ["org.freedesktop.portal.Desktop"]
    else:
        sys.exit("unknown role " + role)
    control = Control(bus, target, extra)
    held = [dbus.service.BusName(name, bus) for name in names]
    loop = GLib.MainLoop()
    bus.add_signal_receiver(loop.quit, signal_name="Disconnected")
    loop.run()
    del held, control


if __name__ == "__main__":
    main()
