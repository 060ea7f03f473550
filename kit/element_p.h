#pragma once
// Private: helpers shared by the element kinds.
#include <Qt>

class QWidget;

namespace kit {

// Text drawing flags for an alignment, on one line or wrapped over several.
int TextFlags(Qt::Alignment a, bool multi);

// A host window is about to be shown or hidden by someone other than its slide: a running slide
// the other way gives way (a shown window stays shown, a hidden one stays hidden). Called before
// the change, since showing a window that is still mapped raises no show event.
void SlideGivesWay(QWidget* w, bool visible);

} // namespace kit
