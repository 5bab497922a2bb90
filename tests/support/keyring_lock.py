#!/usr/bin/python3
"""Locks or unlocks the default collection of the test's private gnome-keyring.

    keyring_lock.py lock
    keyring_lock.py unlock    (with the password run-test unlocked the keyring with)
"""
import sys

import dbus

PASSWORD = b"quillora-test-keyring"


def main() -> int:
    bus = dbus.SessionBus()
    service = bus.get_object("org.freedesktop.secrets", "/org/freedesktop/secrets")
    secrets = dbus.Interface(service, "org.freedesktop.Secret.Service")
    collection = secrets.ReadAlias("default")
    if sys.argv[1] == "lock":
        secrets.Lock([collection])
        return 0
    # Unlocking through the Secret Service asks a person through a prompt; gnome-keyring's own
    # interface takes the password directly.
    _, session = secrets.OpenSession("plain", dbus.String("", variant_level=1))
    secret = dbus.Struct((session, dbus.ByteArray(b""), dbus.ByteArray(PASSWORD), "text/plain"), signature="oayays")
    internal = dbus.Interface(service, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface")
    internal.UnlockWithMasterPassword(collection, secret)
    return 0


if __name__ == "__main__":
    sys.exit(main())
