#!/usr/bin/python3
"""The system services a headless GNOME session asks for, on a private "system" bus of its own
(run as the session's user, by tools/with-gnome): logind with one active session, UPower on AC,
and GDM, so that the shell can lock as under a display manager. Argument: the folder for the
state files. The bus's configuration is GN_DIR/system-bus.conf; this writes GN_DIR/sysbus.pid,
then GN_DIR/sysbus.addr once everything answers. SIGTERM ends the fakes and the bus."""
import os
import signal
import subprocess
import sys
import time

import dbus
import dbusmock
from dbusmock import DBusTestCase

state = sys.argv[1]
user = os.environ["GN_USER"]
bus_pid, address = DBusTestCase.start_dbus(conf=os.path.join(state, "system-bus.conf"))
os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
procs = []


def stop(*_):
    for p in procs:
        p.terminate()
    for p in procs:
        try:
            p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            p.kill()
    try:
        os.kill(bus_pid, signal.SIGTERM)
    except OSError:
        pass
    sys.exit(0)


signal.signal(signal.SIGTERM, stop)
signal.signal(signal.SIGINT, stop)
with open(os.path.join(state, "sysbus.pid"), "w") as f:
    f.write("%d %d\n" % (os.getpid(), bus_pid))

p, logind = DBusTestCase.spawn_server_template("logind", {}, stdout=subprocess.DEVNULL, system_bus=True)
procs.append(p)
logind.AddSession("gn1", "seat0", dbus.UInt32(os.getuid()), user, True, dbus_interface=dbusmock.MOCK_IFACE)
# As on a logind system, the user's graphical session is its "Display": gnome-session unsets
# XDG_SESSION_ID for its children, so gnome-shell asks logind for it.
session = dbus.ObjectPath("/org/freedesktop/login1/session/gn1")
system = DBusTestCase.get_dbus(system_bus=True)
props = dbus.Interface(system.get_object("org.freedesktop.login1", "/org/freedesktop/login1/user/%d" % os.getuid()),
                       dbus.PROPERTIES_IFACE)
props.Set("org.freedesktop.login1.User", "Display", dbus.Struct(("gn1", session), signature="so", variant_level=1))
props.Set("org.freedesktop.login1.User", "Sessions",
          dbus.Array([dbus.Struct(("gn1", session), signature="so")], signature="(so)", variant_level=1))
# logind's /org/freedesktop/login1/user/self, the caller's user, which gnome-shell reads
logind.AddObject("/org/freedesktop/login1/user/self", "org.freedesktop.login1.User",
                 props.GetAll("org.freedesktop.login1.User"), [], dbus_interface=dbusmock.MOCK_IFACE)
p, _ = DBusTestCase.spawn_server_template("upower", {"OnBattery": False, "DaemonVersion": "1.90.0"},
                                          stdout=subprocess.DEVNULL, system_bus=True)
procs.append(p)
p = DBusTestCase.spawn_server("org.gnome.DisplayManager", "/org/gnome/DisplayManager/Manager",
                              "org.gnome.DisplayManager.Manager", system_bus=True, stdout=subprocess.DEVNULL)
procs.append(p)
gdm = dbus.Interface(system.get_object("org.gnome.DisplayManager", "/org/gnome/DisplayManager/Manager"),
                     dbusmock.MOCK_IFACE)
gdm.AddProperty("org.gnome.DisplayManager.Manager", "Version", "43.0")
gdm.AddMethod("org.gnome.DisplayManager.Manager", "RegisterSession", "a{sv}", "", "")
with open(os.path.join(state, "sysbus.addr.new"), "w") as f:
    f.write(address + "\n")
os.rename(os.path.join(state, "sysbus.addr.new"), os.path.join(state, "sysbus.addr"))  # last: the bus is ready
while True:
    time.sleep(3600)
