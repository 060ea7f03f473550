// The velmo program: `velmo [path]`. Start-up and shutdown are in ui/startup.cpp.
#include "ui/startup.h"

int main(int argc, char** argv) {
    return velmo::RunVelmo(argc, argv);
}
