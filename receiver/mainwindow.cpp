#include "mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "connectioncontrol.h"
#include "filedrop.h"
#include "receiverengine.h"
#include "receiverwiring.h"
#include "senderlist.h"
#include "streamclient.h"

namespace corvane {

using windowkit::TextAlign;

MainWindow::MainWindow(Prompts& prompts, QWidget* parent) : windowkit::FixedWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    windowkit::setUpWindow(this, QStringLiteral("Corvane"), QSize(484, 102),
                           windowkit::TitleButtons::MinimizeAndClose);

    // Made from the bottom of the stack to the top, so the first of the list lies on top.
    编辑框IP = windowkit::addEditBox(this, QStringLiteral("编辑框IP"), QRect(63, 10, 132, 20),
                                     TextAlign::Centred);
    按钮连接 = windowkit::addButton(this, QStringLiteral("按钮连接"), QStringLiteral("连接"),
                                    QRect(324, 8, 76, 24));
    进度条1 = windowkit::addProgressBar(this, QStringLiteral("进度条1"), QRect(10, 73, 465, 24));
    客户1 = new StreamClient(this);
    客户1->setObjectName(QStringLiteral("客户1"));
    透明标签IP = windowkit::addLabel(this, QStringLiteral("透明标签IP"),
                                     QStringLiteral("服务端IP："), QRect(6, 7, 58, 26));
    编辑框文件名 = windowkit::addEditBox(this, QStringLiteral("编辑框文件名"),
                                         QRect(63, 40, 219, 20), TextAlign::Centred);
    透明标签文件名 = windowkit::addLabel(this, QStringLiteral("透明标签文件名"),
                                         QStringLiteral("文 件 名："), QRect(6, 30, 72, 40));
    透明标签文件大小 = windowkit::addLabel(this, QStringLiteral("透明标签文件大小"),
                                           QStringLiteral("文件大小："), QRect(290, 30, 72, 40));
    编辑框文件大小 = windowkit::addEditBox(this, QStringLiteral("编辑框文件大小"),
                                           QRect(346, 40, 96, 20), TextAlign::Centred);
    编辑框端口 = windowkit::addEditBox(this, QStringLiteral("编辑框端口"), QRect(235, 10, 80, 20),
                                       TextAlign::Centred);
    透明标签端口 = windowkit::addLabel(this, QStringLiteral("透明标签端口"),
                                       QStringLiteral("端口："), QRect(203, 7, 58, 26));
    按钮断开 = windowkit::addButton(this, QStringLiteral("按钮断开"), QStringLiteral("断开"),
                                    QRect(399, 8, 76, 24));
    透明标签单位 = windowkit::addLabel(this, QStringLiteral("透明标签单位"), QStringLiteral("Byte"),
                                       QRect(449, 30, 72, 40));

    windowkit::setTabSequence(
        {编辑框IP, 按钮连接, 编辑框文件名, 编辑框文件大小, 编辑框端口, 按钮断开});

    // What a screen reader says for each box and the bar; each caption labels its box.
    编辑框IP->setAccessibleName(QStringLiteral("服务端IP"));
    编辑框端口->setAccessibleName(QStringLiteral("端口"));
    编辑框文件名->setAccessibleName(QStringLiteral("文件名"));
    编辑框文件大小->setAccessibleName(QStringLiteral("文件大小"));
    进度条1->setAccessibleName(QStringLiteral("接收进度"));
    透明标签IP->setBuddy(编辑框IP);
    透明标签端口->setBuddy(编辑框端口);
    透明标签文件名->setBuddy(编辑框文件名);
    透明标签文件大小->setBuddy(编辑框文件大小);

    // Nothing dragged from another program lands anywhere in the window, not even as text.
    filedrop::refuseDrops(this);

    // The engine is the window's child, so that its watcher's timer is found among the
    // window's controls as 时钟1; idle until the first header starts it.
    engine_ = std::make_unique<ReceiverEngine>(*客户1, prompts, this);
    时钟1 = engine_->watcher();
    时钟1->setObjectName(QStringLiteral("时钟1"));
    wireReceiver(*engine_, ReceiverControls{编辑框文件大小, 编辑框文件名, 进度条1, 按钮连接},
                 *客户1);
    connection_ = std::make_unique<ConnectionControl>(
        ConnectionControls{编辑框IP, 编辑框端口, 按钮连接}, *客户1, prompts);
    connect(按钮连接, &QPushButton::clicked, connection_.get(),
            &ConnectionControl::onConnectClicked);
    connect(按钮断开, &QPushButton::clicked, connection_.get(),
            &ConnectionControl::onDisconnectClicked);

    // The senders found on the LAN, offered under 编辑框IP.
    new SenderList(编辑框IP, 编辑框端口, this);
}

MainWindow::~MainWindow() = default;

void MainWindow::onProgramExit() {
    engine_->onProgramExit();
}

}  // namespace corvane
