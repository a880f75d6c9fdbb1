#pragma once

namespace display {

// What SDL and GLib (and the libraries on it: GStreamer, Pango, GIO) say through their own log
// calls goes into the program's log, one headed line each with its library named ("SDL: ...",
// "GLib-GIO: ..."), at debug for their notes and at warning for their warnings and errors: a
// library's error is the program's fault to look into, never an order at stake. Lines a library
// writes to standard error itself, with no hook to take them (fontconfig's), stay as they come.
// Called once at the start, before SDL or GLib first speak.
void routeLibraryLogs();

}  // namespace display
