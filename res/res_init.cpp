// Registers the compiled resources; a static library's resource initialiser is not linked in
// unless something calls it.
#include <QtCore/qglobal.h>
#include <QtCore/qresource.h>

void velmo_res_init() { Q_INIT_RESOURCE(velmo_res); }
