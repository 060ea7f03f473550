#pragma once
// SIGTERM and SIGINT (logout, `kill`, Ctrl+C) as a call on the UI thread: the handler only writes
// the signal number into a pipe, and a socket notifier on the UI thread reads it and calls
// `onQuit`. A second signal while the first is being handled ends the process with the default
// action (a program that hangs in its orderly exit can still be stopped).
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace platform {

class QuitSignals : public QObject {
    Q_OBJECT
  public:
    explicit QuitSignals(std::function<void(int signal)> onQuit, QObject* parent = nullptr);
    // Restores the default actions.
    ~QuitSignals() override;

  private:
    void Read();
    std::function<void(int)> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
    int seen_ = 0;
};

} // namespace platform
