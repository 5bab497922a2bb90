#pragma once

namespace quillora {

// Stands in front of Qt's AT-SPI bridge (Linux), between the accessibility bus and the
// bridge's handling of each request, for what the interfaces themselves cannot mend because
// the bridge does it before or around them:
// - a request whose arguments are not of its method's types is refused, and so is
//   Properties.GetAll (the bridge reads arguments by position, unchecked, and GetAll has
//   fewer than it reads);
// - text ranges are cut to the text: the bridge walks a range character by character
//   (GetRangeExtents from 0 to 2^31 takes minutes on the window's thread) and sizes an
//   insertion to the length the tool gives (InsertText with 2^31 - 1 allocates gigabytes);
// - GetText answers at most 128k characters from its start (a tool reads a longer text in
//   pieces), and a range's extents are taken from a sample of its characters;
// - GetChildren of a table or list lists 500 children from the first cell in view: the bridge
//   makes and keeps an interface per child listed, and a list holds 100k firms;
// - GetBoundedRanges, which the bridge answers with a type it never registered (so the reply
//   is never sent and the tool waits its own time-out), is answered with no ranges.
//
// install() watches for the bridge and takes its place on the bus as soon as accessibility
// becomes active; elsewhere it does nothing.
class AtSpiRequestGuard {
public:
    static void install();
};

} // namespace quillora
