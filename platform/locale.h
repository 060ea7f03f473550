#pragma once
// The character type the program runs with.

namespace platform {

// Qt reads and writes all text as UTF-8, but Xlib turns window titles (WM_NAME) into the locale's
// encoding: under "C"/"POSIX" (no LANG, as in a minimal system) or a legacy codeset the title
// "Velmo影音" would go out as UTF-8 bytes labelled Latin-1, and window lists and task bars would
// show it garbled. Switches LC_CTYPE alone to the UTF-8 form of the locale in use ("zh_CN.GBK"
// becomes "zh_CN.UTF-8", "C" becomes "C.UTF-8"); messages, numbers and collation stay as the user
// set them, and the environment handed to other programs is not changed. Call it after the
// QApplication is made (Qt applies the environment's locale there) and before any window.
// Returns false only when no UTF-8 locale is installed at all; the titles then stay as they were.
bool UseUtf8CharacterType();

} // namespace platform
