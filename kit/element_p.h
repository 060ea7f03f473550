#pragma once
// Private: helpers shared by the element kinds.
#include <Qt>

namespace kit {

// Text drawing flags for an alignment, on one line or wrapped over several.
int TextFlags(Qt::Alignment a, bool multi);

} // namespace kit
