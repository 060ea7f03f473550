/*
 * Applies speed requests to the engine and announces on the main window the speed the engine
 * returns; BeforeNewFile resets to 1.0 unless ToggleKeep has turned keeping on.
 */
#include "ui/speed.h"

#include "ui/commands.h"
#include "ui/maindlg.h"
#include "zhandler/engine.h"

namespace velmo {

QString SpeedText(double s) {
    QString t = QString::number(s, 'f', 2);
    if (t.endsWith(QLatin1Char('0')))
        t.chop(1);
    return t + QStringLiteral("×");
}

void SpeedControl::Set(double speed) {
    // Also rejects NaN, since every comparison with it is false.
    if (!(speed > 0))
        return;
    const double now = engine_set_speed(speed);
    main_->ShowNotice(QStringLiteral("播放速度 ") + SpeedText(now));
}

double SpeedControl::Current() const {
    return engine_get_speed();
}

void SpeedControl::Step(int direction) {
    const double now = engine_get_speed();
    double next = now;
    // With no step beyond the current speed, next stays put and Set only repeats the notice.
    if (direction > 0) {
        for (double s : kSpeedSteps)
            if (s > now + 1e-9) {
                next = s;
                break;
            }
    } else {
        for (double s : kSpeedSteps)
            if (s < now - 1e-9)
                next = s;
    }
    Set(next);
}

void SpeedControl::ToggleKeep() {
    keep_ = !keep_;
    main_->ShowNotice(keep_ ? QStringLiteral("之后的文件保持 %1 播放").arg(SpeedText(engine_get_speed()))
                            : QStringLiteral("之后的文件以 1.0× 播放"));
}

void SpeedControl::BeforeNewFile() {
    if (!keep_)
        engine_set_speed(1.0);
}

} // namespace velmo
