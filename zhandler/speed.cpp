// Playback speed: the speed of the next runs, and the tempo steps of the audio graph. Sound keeps its pitch
// through FFmpeg's tempo filter in the audio graph (filters.cpp); the audio thread gives the
// stretched samples their media times, the audio callback runs the audio clock at the speed of
// what it plays, and the video refresh waits each picture's media duration divided by the speed.
#include "zhandler/internal.h"

namespace zh {

std::atomic<double> requested_speed{1.0};

int tempo_factors(double speed, double* out, int max) {
    int n = 0;
    if (!(speed > 0) || speed == 1.0)
        return 0;
    while (speed > 2.0 && n < max - 1) {
        out[n++] = 2.0;
        speed /= 2.0;
    }
    while (speed < 0.5 && n < max - 1) {
        out[n++] = 0.5;
        speed /= 0.5;
    }
    if (n < max)
        out[n++] = speed;
    return n;
}

} // namespace zh
