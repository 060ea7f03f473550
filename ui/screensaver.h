// Holds the screensaver off while a video plays (org.freedesktop.ScreenSaver Inhibit on the
// session bus), and lets it go on pause, stop, idle and exit. Sound without a picture does not
// hold it. The state is read from the main window every 500 ms on the UI thread; without the
// service (or without a session bus) nothing happens.
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>

namespace velmo {

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
  public:
    ScreenSaverInhibitor();
    ~ScreenSaverInhibitor() override;

    // True when the main window shows a video that plays (not paused).
    static bool VideoPlaying();

    // Lets the screensaver go (waits for the answer, briefly); for the end of the program.
    void Release();

  private:
    void Poll();
    void Inhibit();
    void UnInhibit(bool wait = false);

    QTimer poll_;
    bool wanted_ = false;  // the state asked for last
    bool pending_ = false; // an Inhibit call is under way
    bool held_ = false;    // cookie_ is valid
    uint32_t cookie_ = 0;
};

} // namespace velmo
