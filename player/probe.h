// Looks into a media file before it is played: its duration and the upright size of its picture.
#pragma once

#include <string>

namespace velmo {

struct ProbeResult {
    bool ok = false;       // opened, stream information read, duration known
    double duration = 0;   // seconds
    double videoWidth = 0; // display size of the last video stream, 0 without video
    double videoHeight = 0;
};

// Opens the file (UTF-8 path, no forced format, no options) and reads its stream information.
// A file that cannot be opened or read, or whose duration is unknown, gives ok = false and
// duration 0. Width and height are swapped for streams turned by 90 or 270 degrees.
// The probe reads through FFmpeg's interrupt callback: AbortProbes() makes a running probe and
// every later one give up (ok = false) at FFmpeg's next check, so that a slow or hung source
// cannot hold the program's exit. For the end of the program only.
ProbeResult ProbeMedia(const std::string& utf8Path);
void AbortProbes();
bool ProbesAborted();

} // namespace velmo
