// AutoUpdate: the updater program. Started by velmo with two arguments, the version code ("115")
// and the version information ("540115001"). It asks the service for the newest version, shows
// it, and opens the product page, where the user downloads the new version. It downloads and runs
// nothing itself.
#include "online/endpoints.h"
#include "online/reply.h"
#include "online/service.h"
#include "online/update.h"
#include "platform/locale.h"
#include "platform/shell.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // Exactly two arguments: the version code and the version information; anything else is not
    // a call from velmo.
    if (!update::UpdaterArgumentsValid(args)) {
        std::fprintf(stderr, "usage: AutoUpdate <version code> <version information>\n");
        return 2;
    }
    QApplication app(argc, argv);
    platform::UseUtf8CharacterType(); // its window titles in any locale
    // The newest version, from the same service request the program makes at start-up.
    service::BuildAppInfo();
    AppInfo& info = service::GetAppInfo();
    service::SetVersionInfo();
    info.versionCode = args[0];
    info.versionInformation = args[1];
    std::string body;
    HttpGetToString(service::ServiceInfoUrl(info, service::MakeNonce()), body); // 8 s / 10 s
    service::ServiceReply reply;
    const bool answered = service::ParseServiceReply(body, reply);
    const QString newest = answered ? QString::fromStdString(reply.olVersion) : QString();
    const QString memo = answered ? service::MemoText(reply.updateMemo) : QString();

    QString text = QStringLiteral("当前版本: %1 (%2)\n").arg(args[0], args[1]);
    if (!newest.isEmpty())
        text += QStringLiteral("最新版本: %1\n").arg(newest);
    if (!memo.isEmpty())
        text += QLatin1Char('\n') + memo + QLatin1Char('\n');
    text += QStringLiteral("\n请在产品主页下载最新版本。");
    QMessageBox box(QMessageBox::Information, QStringLiteral("Velmo影音 更新"), text, QMessageBox::NoButton);
    QPushButton* open = box.addButton(QStringLiteral("打开下载页"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == reinterpret_cast<QAbstractButton*>(open))
        platform::ShellOpen(endpoints::ProductPageUrl());
    return 0;
}
