#pragma once

namespace kestrum {

// What every widget of the application relies on without asking for it: the interfaces assistive
// technology reads of the painted widgets (terminals, items, the Activity list, diff sections) and the
// application-wide event filters (menus by keyboard, the focus ring's input mode, dialog title bars).
// Once per QApplication, before the first window; a later call does nothing.
void installApplicationWide();

} // namespace kestrum
