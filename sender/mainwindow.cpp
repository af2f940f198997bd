#include "mainwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "addresshint.h"
#include "filedrop.h"
#include "portsetting.h"
#include "prompts.h"
#include "senderengine.h"
#include "senderservice.h"
#include "senderwiring.h"
#include "serviceadvertiser.h"

namespace vesprad {

using windowkit::TextAlign;

MainWindow::MainWindow(Prompts& prompts, int port, QWidget* parent)
    : windowkit::FixedWindow(parent), prompts_(prompts) {
    setObjectName(QStringLiteral("MainWindow"));
    windowkit::setUpWindow(this, QStringLiteral("Vesprad"), QSize(484, 108),
                           windowkit::TitleButtons::MinimizeAndClose);

    // Made from the bottom of the stack to the top, so the first of the list lies on top.
    编辑框路径 = windowkit::addEditBox(this, QStringLiteral("编辑框路径"), QRect(72, 16, 248, 20));
    按钮浏览 = windowkit::addButton(this, QStringLiteral("按钮浏览"), QStringLiteral("浏览"),
                                    QRect(322, 13, 76, 24));
    按钮发送 = windowkit::addButton(this, QStringLiteral("按钮发送"), QStringLiteral("发送"),
                                    QRect(398, 13, 76, 24));
    进度条1 = windowkit::addProgressBar(this, QStringLiteral("进度条1"), QRect(9, 79, 465, 24));
    透明标签客户 = windowkit::addLabel(this, QStringLiteral("透明标签客户"),
                                       QStringLiteral("接收客户："), QRect(12, 42, 60, 32));
    透明标签文件大小 = windowkit::addLabel(this, QStringLiteral("透明标签文件大小"),
                                           QStringLiteral("文件大小："), QRect(214, 42, 56, 32));
    服务器1 = new StreamServer(port, this);
    服务器1->setObjectName(QStringLiteral("服务器1"));
    透明标签文件路径 = windowkit::addLabel(this, QStringLiteral("透明标签文件路径"),
                                           QStringLiteral("文件路径："), QRect(12, 10, 60, 32));
    编辑框客户 = windowkit::addEditBox(this, QStringLiteral("编辑框客户"), QRect(72, 48, 136, 20),
                                       TextAlign::Centred);
    编辑框大小 = windowkit::addEditBox(this, QStringLiteral("编辑框大小"), QRect(271, 48, 94, 20),
                                       TextAlign::Centred);
    透明标签单位 = windowkit::addLabel(this, QStringLiteral("透明标签单位"), QStringLiteral("Byte"),
                                       QRect(368, 42, 56, 32));
    按钮设置端口 = windowkit::addButton(this, QStringLiteral("按钮设置端口"),
                                        QStringLiteral("设置端口"), QRect(398, 45, 76, 24));
    // Nothing sets its period, so it never ticks.
    时钟1 = windowkit::addTimer(this, QStringLiteral("时钟1"));

    windowkit::setTabSequence(
        {编辑框路径, 按钮浏览, 按钮发送, 编辑框客户, 编辑框大小, 按钮设置端口});

    // What a screen reader says for each box and the bar; each caption labels its box.
    编辑框路径->setAccessibleName(QStringLiteral("文件路径"));
    编辑框客户->setAccessibleName(QStringLiteral("接收客户"));
    编辑框大小->setAccessibleName(QStringLiteral("文件大小"));
    进度条1->setAccessibleName(QStringLiteral("发送进度"));
    透明标签文件路径->setBuddy(编辑框路径);
    透明标签客户->setBuddy(编辑框客户);
    透明标签文件大小->setBuddy(编辑框大小);

    // A file dropped anywhere on the window is the file to send; it is not sent yet.
    filedrop::takeOneFile(this, [this](const QString& path) { 编辑框路径->setText(path); });

    const SenderControls controls{编辑框路径, 编辑框客户, 编辑框大小, 进度条1, 按钮发送};
    engine_ = std::make_unique<SenderEngine>(*服务器1, prompts);
    wireSender(*engine_, controls, 按钮浏览, *服务器1);
    portSetting_ = std::make_unique<PortSetting>(*服务器1, prompts, this);
    connect(按钮设置端口, &QPushButton::clicked, portSetting_.get(),
            &PortSetting::onSetPortClicked);

    // While no receiver is shown, the client box tells where receivers reach this computer.
    addressHint_ = new AddressHint(编辑框客户, *服务器1, {}, this);

    // Receivers on the LAN find this sender by DNS-SD wherever it listens.
    lan::ServiceAdvertiser* advertiser =
        lan::newServiceAdvertiser(lan::kSenderServiceType, lan::senderInstanceName(), this);
    advertiser->setPort(服务器1->listeningPort());
    connect(服务器1, &StreamServer::listeningChanged, advertiser, &lan::ServiceAdvertiser::setPort);
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event) {
    windowkit::FixedWindow::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        QTimer::singleShot(0, this, &MainWindow::reportNotListening);
    }
}

void MainWindow::reportNotListening() {
    if (服务器1->isListening()) {
        return;
    }
    prompts_.showMessage(
        QStringLiteral("端口") + QString::number(服务器1->port()) +
            QStringLiteral("已被占用或无权使用，接收方无法连接，请点击“设置端口”另选端口。"),
        prompttitles::kNotice);
}

void MainWindow::onProgramExit() {
    engine_->onProgramExit();
}

}  // namespace vesprad
