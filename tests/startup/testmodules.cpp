// Broken crash modules for the start-up boxes: built twice as "catchhelper.so" in two folders,
// once without the export (VELMO_NO_EXPORT) and once with an export that returns nothing.
#include "velmo_modules.h"

#ifndef VELMO_NO_EXPORT
extern "C" __attribute__((visibility("default"))) DumpCatchExport* getBLLDumpCatchMgrExportInterface() {
    return nullptr;
}
#else
extern "C" __attribute__((visibility("default"))) int somethingElse() {
    return 1;
}
#endif
