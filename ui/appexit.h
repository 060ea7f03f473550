// Ending the modal dialogs and popup menus that are open when the program ends. A modal dialog
// (About, a notice, the update offer, a file dialog) and a popup menu (the video's right-click
// menu, the bars' menus) run their own event loop, often inside a handler of the window that ends
// the program; that window must not be freed under such a loop. EndModalDialogs ends them (a
// dialog with result 8, as the close button; a menu without a choice) so the caller can finish
// once their loops returned.
#pragma once

namespace velmo {

// Ends every visible modal dialog and every open popup menu; true when there was one, or when a
// menu's loop has not returned yet.
bool EndModalDialogs();

} // namespace velmo
