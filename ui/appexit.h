// Ending the modal dialogs that are open when the program ends. A modal dialog (About, a notice,
// the update offer, a file dialog) runs its own event loop and is often a child of the window
// that ends the program; that window must not be freed under the dialog's loop. EndModalDialogs
// ends them (result 8, as the close button) so the caller can finish once their loops returned.
#pragma once

namespace velmo {

// Ends every visible modal dialog; true when there was one.
bool EndModalDialogs();

} // namespace velmo
