#include "Setting/SearchIP.h"

#include <QStringListModel>

#include <quillon/platform/qt/NetAdapters.h>

#include "Setting/SettingStore.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "ui_SearchIP.h"

IPThread::IPThread(QString ip, quint16 port) : ip_(std::move(ip)), port_(port) {}

void IPThread::run()
{
    if (quillon::platform::tcpProbe(ip_, port_, 3000))
        emit showIp(ip_);
    emit threadOver(ip_);
}

SearchIP::SearchIP(QWidget *parent) : QDialog(parent), ui(new Ui::SearchIP)
{
    ui->setupUi(this);
    DialogKeys::setMainButton(this, ui->pushButton_ok);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    helper_ = FramelessHelper::attachDialog(this, 40, this);

    SettingStore store;
    const QStringList address = store.GetIpAddress_Port();
    if (address.size() >= 2)
        port_ = address.at(1);
    else
        MyLogger::log_qInfo("SearchIP", "ip_port.count()<2", QVariant());
    threadNum_ = store.GetThreadNumSetting();
    if (threadNum_ < 0)
        threadNum_ = 120;

    model_ = new QStringListModel(found_, this);
    ui->listView->setModel(model_);
    ui->listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

SearchIP::~SearchIP() { delete ui; }

QString SearchIP::statusText() const { return ui->label_2->text(); }

void SearchIP::ReceiveInit() { searchIPs(); }

void SearchIP::searchIPs()
{
    Interface net;
    QList<IpInfo> list;
    net.getAdapters(list);
    searchIPs(list);
    found_.clear();
    selectionMade_ = false;
    if (pending_.isEmpty()) {
        ui->label_2->setText(tr("Search complete"));
        return;
    }
    ui->label_2->setText(tr("Searching"));
    if (!busy_) {
        busy_ = true;
        startPending();
        busy_ = false;
    }
}

void SearchIP::searchIPs(QList<IpInfo> ipInfoList)
{
    pending_ = QStringList{QStringLiteral("127.0.0.1")};
    for (const IpInfo &info : ipInfoList)
        pending_ += info.ipRange;
    total_ = pending_.size();
    finished_ = 0;
}

void SearchIP::startPending()
{
    // A limit of 0 would never start a probe; at least one runs.
    const int limit = threadNum_ > 0 ? threadNum_ : 1;
    const quint16 port = quint16(port_.toInt());
    while (!pending_.isEmpty() && running_.size() < limit) {
        auto *probe = new IPThread(pending_.first(), port);
        connect(probe, &IPThread::showIp, this, &SearchIP::writeIp, Qt::QueuedConnection);
        connect(probe, &IPThread::threadOver, this, &SearchIP::deleteThread, Qt::QueuedConnection);
        connect(probe, &QThread::finished, probe, &QObject::deleteLater);
        probe->start(QThread::InheritPriority);
        running_.append(probe);
        pending_.removeFirst();
    }
}

void SearchIP::writeIp(QString ip)
{
    found_.append(ip);
    model_->setStringList(found_);
    if (!selectionMade_) {
        selectionMade_ = true;
        current_ = model_->index(0, 0);
    }
    ui->listView->setCurrentIndex(current_);
}

void SearchIP::deleteThread(QString ip)
{
    finished_ += 1;
    if (finished_ == total_)
        ui->label_2->setText(tr("Search complete"));
    for (int i = 0; i < running_.size(); ++i) {
        if (running_.at(i)->ip() == ip) {
            running_.removeAt(i);
            break;
        }
    }
    if (!busy_) {
        busy_ = true;
        startPending();
        busy_ = false;
    }
}

void SearchIP::on_listView_clicked(const QModelIndex &index) { current_ = index; }

void SearchIP::on_listView_doubleClicked(const QModelIndex &index)
{
    const QModelIndex item = model_->index(index.row(), 0);
    if (index.isValid() && item.isValid())
        emit SendChooseIP(item.data().toString());
    close();
}

void SearchIP::on_pushButton_ok_clicked()
{
    const QString text = ui->listView->currentIndex().data().toString();
    if (!text.isEmpty())
        emit SendChooseIP(text);
    close();
}

void SearchIP::on_pushButton_cancel_clicked() { close(); }

void SearchIP::on_toolButton_clicked() { close(); }
