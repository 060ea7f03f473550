// Hours, minutes and seconds of a time read-out.
#pragma once

#include <QString>

namespace velmo {

struct TimeParts {
    QString hours, minutes, seconds;
};

// Seconds truncated to whole seconds; each part in decimal with a leading "0" below 10
// (hours may have more than two digits). Negative input reads as 0.
inline TimeParts SplitTime(double seconds) {
    long long n = seconds > 0 ? static_cast<long long>(seconds) : 0;
    auto two = [](long long v) { return (v < 10 ? QStringLiteral("0") : QString()) + QString::number(v); };
    return {two(n / 3600), two((n % 3600) / 60), two(n % 60)};
}

} // namespace velmo
