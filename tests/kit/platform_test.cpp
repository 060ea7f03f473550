// Single instance over a local socket; shell helpers refuse empty input.
#include "kit/hostwnd.h"
#include "platform/shell.h"
#include "platform/singleinstance.h"
#include "tests/kit/qtenv.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>
#include <atomic>
#include <thread>

namespace {
QString UniqueName() {
    return "velmo-test-" + QUuid::createUuid().toString(QUuid::Id128);
}

// Runs the UI event loop until `done` or 5 s.
void Pump(const std::atomic<bool>& done) {
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

TEST(SingleInstance, SecondInstanceHandsItsPathToTheFirst) {
    const QString name = UniqueName();
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    QList<QPair<int, QString>> got;
    first.onMessage = [&](int32_t kind, const QByteArray& bytes) {
        got << qMakePair(int(kind), kit::TextFromUtf16Payload(bytes));
        return 1;
    };
    platform::SingleInstance second(name);
    EXPECT_FALSE(second.Listen()); // the name is taken

    std::atomic<bool> done{false};
    bool sentPath = false, sentActivate = false;
    int32_t reply = 0;
    std::thread t([&] {
        sentPath = platform::SingleInstance::SendToRunning(name, 1, kit::Utf16Payload("/媒体/a b.mp4"), 5000,
                                                           &reply);
        sentActivate = platform::SingleInstance::SendToRunning(name, 2, QByteArray());
        done = true;
    });
    Pump(done);
    t.join();
    EXPECT_TRUE(sentPath);
    EXPECT_TRUE(sentActivate);
    EXPECT_EQ(reply, 1);
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], qMakePair(1, QString("/媒体/a b.mp4")));
    EXPECT_EQ(got[1], qMakePair(2, QString()));
}

TEST(SingleInstance, OversizedFrameIsDroppedAndNoInstanceMeansNoDelivery) {
    const QString name = UniqueName();
    EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 1, QByteArray("x"), 300));
    platform::SingleInstance first(name);
    ASSERT_TRUE(first.Listen());
    int calls = 0;
    first.onMessage = [&](int32_t, const QByteArray&) {
        ++calls;
        return 1;
    };
    std::atomic<bool> done{false};
    bool delivered = true;
    std::thread t([&] {
        // A peer that claims a huge payload is cut off without calling the handler.
        QLocalSocket s;
        s.connectToServer(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + "/" + name);
        if (s.waitForConnected(2000)) {
            const char frame[] = {1, 0, 0, 0, 0, 0, 0, 0x10}; // kind 1, 256 MiB
            s.write(frame, sizeof frame);
            s.waitForBytesWritten(1000);
            delivered = s.waitForReadyRead(500) && s.bytesAvailable() >= 4;
        }
        done = true;
    });
    Pump(done);
    t.join();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(platform::SingleInstance::SendToRunning(name, 1, QByteArray(70 * 1024, 'a'), 300));
}

TEST(Shell, EmptyInputOpensNothing) {
    EXPECT_FALSE(platform::ShellOpen(""));
    EXPECT_FALSE(platform::ShowInFolder(""));
}
