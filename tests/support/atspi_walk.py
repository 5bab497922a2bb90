#!/usr/bin/python3
"""Walks an application's accessibility tree over the AT-SPI bus as an assistive tool does
and sends every method of every interface each object offers, at in-range, boundary (n, n + 1,
-1, -2) and extreme (+-2^31) arguments. Every request must be answered (a reply or an error)
within a second, and the application must still be on the bus at the end.

    atspi_walk.py PID [--top-role ROLE]... [--min-objects N] [--max-cpu-ms MS]

PID is the application's process. With --top-role only the
top-level objects of those roles are walked (a dialog shown over a screen walked before).
--min-objects fails a walk that reached fewer objects (a tree the bridge does not show is
no pass). --max-cpu-ms fails any request that took the application's window thread more
CPU time than that (read from /proc, so a loaded machine does not stretch it).
Prints what was not answered and exits 1; exits 0 when everything was.
"""

import os
import sys
import time

import dbus

ROOT = "/org/a11y/atspi/accessible/root"
ACCESSIBLE = "org.a11y.atspi.Accessible"
PROPERTIES = "org.freedesktop.DBus.Properties"
TIMEOUT = 1.0
MAX = 2**31 - 1
MIN = -(2**31)
# Roles whose every object is exercised; of any other role one object per set of interfaces.
ALWAYS = {"list", "table", "tree", "tree table", "combo box"}
# Children of a list-like object walked past the first ones (its cells).
CELLS_KEPT = 3
# Text boundaries: char, word start, sentence start, line start (Qt takes a start and an end
# boundary alike).
BOUNDARIES = (0, 1, 3, 5)
# Granularities of GetStringAtOffset: word, sentence.
GRANULARITIES = (1, 2)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Walk:
    def __init__(self, bus, name, pid=None, max_cpu_ms=None):
        self.bus = bus
        self.name = name
        self.pid = pid
        self.max_cpu_ms = max_cpu_ms
        self.costliest = (0.0, "")
        self.failures = []
        self.calls = 0
        self.seen = set()

    def call(self, path, interface, member, signature="", args=()):
        """Sends one request; a reply or an error reply both count as an answer."""
        self.calls += 1
        before = self.window_cpu_ms()
        try:
            return self.bus.call_blocking(self.name, path, interface, member, signature, args, timeout=TIMEOUT)
        except dbus.DBusException as error:
            if error.get_dbus_name() in ("org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                                         "org.freedesktop.DBus.Error.ServiceUnknown",
                                         "org.freedesktop.DBus.Error.NameHasNoOwner",
                                         "org.freedesktop.DBus.Error.Disconnected"):
                self.failures.append(f"{path} {interface}.{member}{tuple(args)}: {error.get_dbus_name()}")
                if len(self.failures) >= 5 or not self.alive():
                    self.report_and_exit()
            return None
        finally:
            self.charge(before, f"{path} {interface}.{member}{tuple(args)}"[:200])

    def window_cpu_ms(self):
        """CPU time the application's main (window) thread has used, in ms."""
        if self.max_cpu_ms is None:
            return 0.0
        try:
            with open(f"/proc/{self.pid}/task/{self.pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            return 0.0
        return (int(fields[11]) + int(fields[12])) * 1000.0 / CLOCK_TICKS

    def charge(self, before, what):
        if self.max_cpu_ms is None:
            return
        # A request is answered before its reply is read: what it still costs after shows
        # in the next one, and the last is read once the walk is over.
        cost = self.window_cpu_ms() - before
        if cost > self.costliest[0]:
            self.costliest = (cost, what)
        # Copying or cutting moves what the user asked for, however long: that is the cost
        # of the command, not of answering.
        if cost > self.max_cpu_ms and not what.split("(", 1)[0].endswith((".CopyText", ".CutText")):
            self.failures.append(f"{what}: took the window's thread {cost:.0f} ms of CPU")

    def prop(self, path, interface, name):
        return self.call(path, PROPERTIES, "Get", "ss", (interface, name))

    def alive(self):
        try:
            owner = self.bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                           "NameHasOwner", "s", (self.name,), timeout=TIMEOUT)
            return bool(owner)
        except dbus.DBusException:
            return False

    def report_and_exit(self):
        for failure in self.failures:
            print("FAIL:", failure)
        if not self.alive():
            print("FAIL: the application left the accessibility bus")
        sys.exit(1)

    # ---- the walk

    def children(self, path):
        got = self.call(path, ACCESSIBLE, "GetChildren")
        return [(str(name), str(child)) for name, child in (got or []) if str(child) != "/org/a11y/atspi/null"]

    def walk(self, top_roles):
        # The first request wakes the bridge and whatever the window had left to do: not a
        # cost of answering.
        limit, self.max_cpu_ms = self.max_cpu_ms, None
        self.children(ROOT)
        self.max_cpu_ms = limit
        tops = self.children(ROOT)
        queue = []
        for name, path in tops:
            if name != self.name:
                continue
            role = self.call(path, ACCESSIBLE, "GetRoleName")
            if top_roles and str(role) not in top_roles:
                continue
            queue.append(path)
        if not queue:
            self.failures.append(f"no top-level object of roles {sorted(top_roles)} under the application")
        visited = 0
        while queue:
            path = queue.pop(0)
            visited += 1
            role = str(self.call(path, ACCESSIBLE, "GetRoleName") or "")
            interfaces = [str(i) for i in (self.call(path, ACCESSIBLE, "GetInterfaces") or [])]
            key = (role, tuple(sorted(interfaces)))
            if role in ALWAYS or key not in self.seen:
                self.seen.add(key)
                self.exercise(path, interfaces)
            kids = [child for name, child in self.children(path) if name == self.name]
            if role in ("list", "table", "tree", "tree table"):
                self.check_shown_children(path, kids)
            if role in ("list", "table", "tree", "tree table", "menu", "combo box") and len(kids) > 2 * CELLS_KEPT:
                kids = kids[:CELLS_KEPT] + kids[-CELLS_KEPT:]
            queue.extend(kids)
        return visited

    def check_shown_children(self, path, kids):
        """A list that lists only some of its children lists the ones in view."""
        count = int(self.prop(path, ACCESSIBLE, "ChildCount") or 0)
        if count <= len(kids) or not kids:
            return
        extents = self.call(path, "org.a11y.atspi.Component", "GetExtents", "u", (0,))
        if not extents or extents[2] <= 2 or extents[3] <= 2:
            return
        x, y = int(extents[0]) + int(extents[2]) // 2, int(extents[1]) + 4
        shown = self.call(path, "org.a11y.atspi.Component", "GetAccessibleAtPoint", "iiu", (x, y, 0))
        if shown and str(shown[1]) not in (path, "/org/a11y/atspi/null") and str(shown[1]) not in kids:
            self.failures.append(f"{path}: GetChildren lists {len(kids)} of {count} children, not {shown[1]} in view")

    def exercise(self, path, interfaces):
        self.accessible(path)
        for interface in interfaces:
            method = {
                "org.a11y.atspi.Component": self.component,
                "org.a11y.atspi.Text": self.text,
                "org.a11y.atspi.EditableText": self.editable_text,
                "org.a11y.atspi.Action": self.action,
                "org.a11y.atspi.Value": self.value,
                "org.a11y.atspi.Table": self.table,
                "org.a11y.atspi.TableCell": self.table_cell,
                "org.a11y.atspi.Selection": self.selection,
            }.get(interface)
            if method:
                method(path)

    # ---- per interface

    def accessible(self, path):
        count = self.prop(path, ACCESSIBLE, "ChildCount")
        count = int(count) if count is not None else 0
        for index in (0, count - 1, count, count + 1, -1, -2, MAX, MIN):
            self.call(path, ACCESSIBLE, "GetChildAtIndex", "i", (index,))
        for member in ("GetIndexInParent", "GetRelationSet", "GetRole", "GetLocalizedRoleName", "GetState",
                       "GetAttributes", "GetApplication"):
            self.call(path, ACCESSIBLE, member)
        for name in ("Name", "Description", "Parent", "Locale", "AccessibleId"):
            self.prop(path, ACCESSIBLE, name)
        self.call(path, PROPERTIES, "GetAll", "s", (ACCESSIBLE,))
        # Arguments of the wrong types are refused, not read past.
        self.call(path, ACCESSIBLE, "GetChildAtIndex", "", ())
        self.call(path, ACCESSIBLE, "GetChildAtIndex", "s", ("0",))

    def component(self, path):
        iface = "org.a11y.atspi.Component"
        for coord in (0, 1, 2, 3, 2**32 - 1):
            self.call(path, iface, "GetExtents", "u", (coord,))
            self.call(path, iface, "GetPosition", "u", (coord,))
            for x, y in ((0, 0), (-1, -1), (MAX, MAX), (MIN, MIN)):
                self.call(path, iface, "Contains", "iiu", (x, y, coord))
                self.call(path, iface, "GetAccessibleAtPoint", "iiu", (x, y, coord))
        for member in ("GetSize", "GetLayer", "GetMDIZOrder", "GetAlpha"):
            self.call(path, iface, member)
        self.call(path, iface, "ScrollTo", "u", (2**32 - 1,))
        self.call(path, iface, "ScrollToPoint", "uii", (0, MAX, MIN))
        self.call(path, iface, "Contains", "", ())

    def text(self, path):
        iface = "org.a11y.atspi.Text"
        count = self.prop(path, iface, "CharacterCount")
        n = int(count) if count is not None else 0
        self.prop(path, iface, "CaretOffset")
        offsets = (0, n - 1, n, n + 1, -1, -2, MAX, MIN)
        for offset in offsets:
            for boundary in BOUNDARIES:
                for member in ("GetTextAtOffset", "GetTextBeforeOffset", "GetTextAfterOffset"):
                    self.call(path, iface, member, "iu", (offset, boundary))
            for granularity in GRANULARITIES:
                self.call(path, iface, "GetStringAtOffset", "iu", (offset, granularity))
            self.call(path, iface, "GetCharacterAtOffset", "i", (offset,))
            self.call(path, iface, "GetCharacterExtents", "iu", (offset, 0))
            self.call(path, iface, "GetAttributes", "i", (offset,))
            self.call(path, iface, "GetAttributeRun", "ib", (offset, True))
            self.call(path, iface, "GetAttributeValue", "is", (offset, "weight"))
            self.call(path, iface, "GetSelection", "i", (offset,))
            self.call(path, iface, "RemoveSelection", "i", (offset,))
            self.call(path, iface, "GetText", "ii", (offset, -1))
            self.call(path, iface, "GetText", "ii", (0, offset))
            self.call(path, iface, "SetCaretOffset", "i", (offset,))
            self.call(path, iface, "SetSelection", "iii", (offset, offset, n))
            self.call(path, iface, "AddSelection", "ii", (offset, MAX))
            self.call(path, iface, "ScrollSubstringTo", "iiu", (offset, MAX, 0))
        for start, end in ((0, n), (0, -1), (0, MAX), (MIN, MAX), (MAX, MIN), (n, n + 1)):
            for coord in (0, 1, 2):
                self.call(path, iface, "GetRangeExtents", "iiu", (start, end, coord))
        self.call(path, iface, "GetBoundedRanges", "iiiiuuu", (0, 0, 10000, 10000, 0, 0, 0))
        self.call(path, iface, "GetBoundedRanges", "iiiiuuu", (MIN, MIN, MAX, MAX, 2, 3, 3))
        self.call(path, iface, "GetOffsetAtPoint", "iiu", (MAX, MIN, 0))
        self.call(path, iface, "GetNSelections")
        self.call(path, iface, "GetDefaultAttributes")
        self.call(path, iface, "GetDefaultAttributeSet")
        self.call(path, iface, "GetTextAtOffset", "i", (0,))

    def editable_text(self, path):
        iface = "org.a11y.atspi.EditableText"
        n = int(self.prop(path, "org.a11y.atspi.Text", "CharacterCount") or 0)
        self.call(path, iface, "InsertText", "isi", (MAX, "z", 1))
        self.call(path, iface, "InsertText", "isi", (MIN, "z", 1))
        self.call(path, iface, "InsertText", "isi", (n + 1, "z", MAX))
        self.call(path, iface, "InsertText", "isi", (0, "", MIN))
        after = int(self.prop(path, "org.a11y.atspi.Text", "CharacterCount") or 0)
        # Three characters inserted: a field padded to the offset would be far longer.
        if after > n + 3:
            self.failures.append(f"{path}: three insertions made the field grow from {n} to {after} characters")
        self.call(path, iface, "PasteText", "i", (MAX,))
        self.call(path, iface, "PasteText", "i", (MIN,))
        for start, end in ((n, MAX), (MIN, MAX), (MAX, MIN), (-2, -1)):
            self.call(path, iface, "CopyText", "ii", (start, end))
        self.call(path, iface, "DeleteText", "ii", (MAX, MAX))
        self.call(path, iface, "DeleteText", "ii", (n + 2, n + 1))
        self.call(path, iface, "InsertText", "is", (0, "z"))

    def action(self, path):
        iface = "org.a11y.atspi.Action"
        count = self.prop(path, iface, "NActions")
        n = int(count) if count is not None else 0
        self.call(path, iface, "GetActions")
        for index in (0, n - 1, n, n + 1, -1, -2, MAX, MIN):
            for member in ("GetName", "GetDescription", "GetLocalizedName", "GetKeyBinding"):
                self.call(path, iface, member, "i", (index,))
        # Only outside the list: an action in range would press the control.
        for index in (n, n + 1, -1, -2, MAX, MIN):
            self.call(path, iface, "DoAction", "i", (index,))

    def value(self, path):
        iface = "org.a11y.atspi.Value"
        for name in ("CurrentValue", "MinimumValue", "MaximumValue", "MinimumIncrement", "Text"):
            self.prop(path, iface, name)
        current = self.prop(path, iface, "CurrentValue")
        for value in (float(MAX) + 1, float(MIN) - 1, 1e300, -1e300, float("nan"), float("inf")):
            self.call(path, PROPERTIES, "Set", "ssv", (iface, "CurrentValue", dbus.Double(value, variant_level=1)))
        if current is not None:
            self.call(path, PROPERTIES, "Set", "ssv", (iface, "CurrentValue", dbus.Double(float(current), variant_level=1)))

    def table(self, path):
        iface = "org.a11y.atspi.Table"
        rows = int(self.prop(path, iface, "NRows") or 0)
        columns = int(self.prop(path, iface, "NColumns") or 0)
        for name in ("Caption", "Summary", "NSelectedRows", "NSelectedColumns"):
            self.prop(path, iface, name)
        cells = [(0, 0), (rows - 1, 0), (rows, 0), (rows + 1, 0), (0, columns), (0, columns + 1), (-1, 0), (-2, 0),
                 (0, -1), (0, -2), (MAX, 0), (MIN, 0), (0, MAX), (MIN, MIN)]
        for row, column in cells:
            for member in ("GetAccessibleAt", "GetIndexAt", "GetRowExtentAt", "GetColumnExtentAt", "IsSelected"):
                self.call(path, iface, member, "ii", (row, column))
        count = rows * max(columns, 1)
        for index in (0, count - 1, count, count + 1, -1, -2, MAX, MIN):
            for member in ("GetRowAtIndex", "GetColumnAtIndex", "GetRowColumnExtentsAtIndex"):
                self.call(path, iface, member, "i", (index,))
        for index in (0, rows, rows + 1, columns, -1, -2, MAX, MIN):
            for member in ("GetRowDescription", "GetColumnDescription", "GetRowHeader", "GetColumnHeader",
                           "IsRowSelected", "IsColumnSelected"):
                self.call(path, iface, member, "i", (index,))
        # Only outside the table: a selection in range would choose in a combo box.
        for index in (rows, rows + 1, columns, columns + 1, -1, -2, MAX, MIN):
            for member in ("AddRowSelection", "RemoveRowSelection", "AddColumnSelection", "RemoveColumnSelection"):
                self.call(path, iface, member, "i", (index,))
        self.call(path, iface, "GetSelectedRows")
        self.call(path, iface, "GetSelectedColumns")
        self.call(path, iface, "GetRowExtentAt", "i", (0,))

    def table_cell(self, path):
        iface = "org.a11y.atspi.TableCell"
        for name in ("ColumnSpan", "Position", "RowSpan", "Table"):
            self.prop(path, iface, name)
        self.call(path, iface, "GetRowColumnSpan")

    def selection(self, path):
        iface = "org.a11y.atspi.Selection"
        n = int(self.prop(path, iface, "NSelectedChildren") or 0)
        for index in (0, n, n + 1, -1, -2, MAX, MIN):
            for member in ("GetSelectedChild", "IsChildSelected"):
                self.call(path, iface, member, "i", (index,))
        for index in (-1, -2, MAX, MIN):
            for member in ("SelectChild", "DeselectSelectedChild", "DeselectChild"):
                self.call(path, iface, member, "i", (index,))


def application_name(bus, pid):
    """The unique name the process has on the bus."""
    for attempt in range(50):
        for name in bus.list_names():
            if not name.startswith(":"):
                continue
            try:
                owner = bus.call_blocking("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", "s", (name,), timeout=TIMEOUT)
            except dbus.DBusException:
                continue
            if int(owner) == pid:
                return str(name)
        time.sleep(0.1)
    return None


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    pid = int(args[0])
    top_roles = set()
    min_objects = 1
    max_cpu_ms = None
    rest = args[1:]
    while rest:
        if rest[0] == "--top-role" and len(rest) > 1:
            top_roles.add(rest[1])
            rest = rest[2:]
        elif rest[0] == "--min-objects" and len(rest) > 1:
            min_objects = int(rest[1])
            rest = rest[2:]
        elif rest[0] == "--max-cpu-ms" and len(rest) > 1:
            max_cpu_ms = float(rest[1])
            rest = rest[2:]
        else:
            print(f"unknown argument {rest[0]}", file=sys.stderr)
            return 2
    session = dbus.SessionBus()
    address = session.call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", "", (), timeout=5)
    bus = dbus.bus.BusConnection(str(address))
    name = application_name(bus, pid)
    if name is None:
        print(f"FAIL: process {pid} is not on the accessibility bus")
        return 1
    walk = Walk(bus, name, pid, max_cpu_ms)
    visited = walk.walk(top_roles)
    if not walk.alive():
        walk.failures.append("the application left the accessibility bus")
    if visited < min_objects:
        walk.failures.append(f"only {visited} objects reached, {min_objects} expected")
    print(f"{visited} objects, {walk.calls} requests")
    if max_cpu_ms is not None:
        print(f"costliest request: {walk.costliest[0]:.0f} ms, {walk.costliest[1]}")
    if walk.failures:
        walk.report_and_exit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
