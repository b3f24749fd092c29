#include "ServiceToolDlg.h"

#include <QCoreApplication>
#include <QIcon>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <chrono>
#include <thread>

#include "DlgConfig.h"
#include "DlgConnection.h"
#include "DlgDiagnosis.h"
#include "DlgKVFactor.h"
#include "DlgRegionSel.h"
#include "DlgSyncBox.h"
#include "DlgWireless.h"
#include "ExposureStyle.h"
#include "RegionViewDlg.h"
#include "ui_ServiceToolDlg.h"

namespace exposuretool {

namespace {
constexpr int kCfgProductNo = 2;
constexpr int kProductWithoutWifi = 72;
constexpr int kWifiReadWaitMs = 10000;
constexpr int kShutdownWaitMs = 100000;
constexpr int kLinkWatchMs = 1000;
constexpr int kShowConnection = 10, kShowRegionSel = 11;
}  // namespace

CServiceToolDlg::CServiceToolDlg(CServiceToolApp &app, QWidget *parent)
    : QDialog(parent), ui_(std::make_unique<Ui::CServiceToolDlg>()), app_(app) {
    InitExposureResources();
    ui_->setupUi(this);
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMinimizeButtonHint);
    setWindowIcon(QIcon(QStringLiteral(":/exposuretool/trevi.png")));
    clock_ = [] { return boost::posix_time::second_clock::local_time(); };

    QWidget *host = ui_->idc_1027;
    connection_ = new CDlgConnection(app_, host);
    wireless_ = new CDlgWireless(app_, host);
    config_ = new CDlgConfig(app_, host);
    syncBox_ = new CDlgSyncBox(app_, host);
    regionSel_ = new CDlgRegionSel(app_, host);
    diagnosis_ = new CDlgDiagnosis(app_, host);
    kvFactor_ = new CDlgKVFactor(app_, host);
    for (QWidget *page : Pages()) {
        page->setAttribute(Qt::WA_StyledBackground);  // a page shown over another covers it
        page->setGeometry(host->contentsRect());
        page->hide();
    }

    app_.SetPoster([this](int message, int wparam) {
        QCoreApplication::postEvent(this, new ToolEvent(message, wparam));
    });
    PageHooks hooks;
    hooks.connectionPageExists = [] { return true; };
    hooks.connectionVisible = [this] { return connectionVisible_.load(); };
    hooks.connectionRequestData = [this](int code, const uint8_t *data, int length) {
        connection_->OnRequestData(code, data, length);
    };
    hooks.factorVisible = [this] { return factorVisible_.load(); };
    hooks.factorEvent = [this](int event, int command, int length, const void *data) {
        kvFactor_->OnSdkEvent(event, command, length, data);
    };
    hooks.factorRequestData = [this](int code, const uint8_t *data, int length) {
        kvFactor_->OnRequestData(code, data, length);
    };
    hooks.diagnosisVisible = [this] { return diagnosisVisible_.load(); };
    hooks.diagnosisEvent = [this](int event, int command, int length, const void *data) {
        diagnosis_->OnSdkEvent(event, command, length, data);
    };
    hooks.diagnosisRequestData = [this](int code, const uint8_t *data, int length) {
        diagnosis_->OnRequestData(code, data, length);
    };
    app_.SetHooks(std::move(hooks));

    const std::pair<Page, QPushButton *> buttons[] = {
        {Page::Connection, ui_->idc_1000}, {Page::Diagnosis, ui_->idc_1003}, {Page::Factor, ui_->idc_1035},
        {Page::Wireless, ui_->idc_1001},   {Page::Config, ui_->idc_1002},    {Page::SyncBox, ui_->idc_1004}};
    for (auto [page, button] : buttons)
        connect(button, &QPushButton::clicked, this, [this, page = page] { PressPage(page); });

    ShowOnly(connection_, Page::Connection);
    ui_->idc_1001->hide();
    ui_->idc_1002->hide();
    ui_->idc_1028->clear();

    linkWatch_.setInterval(kLinkWatchMs);
    connect(&linkWatch_, &QTimer::timeout, this, [this] { app_.LinkWatch(); });
    linkWatch_.start();
}

CServiceToolDlg::~CServiceToolDlg() {
    Shutdown();
    app_.SetPoster({});
    app_.SetHooks({});
}

QPushButton *CServiceToolDlg::PageButton(Page page) const {
    switch (page) {
    case Page::Connection: return ui_->idc_1000;
    case Page::Wireless: return ui_->idc_1001;
    case Page::Config: return ui_->idc_1002;
    case Page::Diagnosis: return ui_->idc_1003;
    case Page::Factor: return ui_->idc_1035;
    case Page::SyncBox: return ui_->idc_1004;
    }
    return nullptr;
}

QString CServiceToolDlg::StatusText() const { return ui_->idc_1028->text(); }

std::vector<QWidget *> CServiceToolDlg::Pages() const {
    return {connection_, wireless_, config_, syncBox_, regionSel_, diagnosis_, kvFactor_};
}

void CServiceToolDlg::ShowOnly(QWidget *page, Page button) {
    for (QWidget *p : Pages())
        if (p != page) p->hide();
    connectionVisible_ = page == connection_;
    diagnosisVisible_ = page == diagnosis_;
    factorVisible_ = page == kvFactor_;
    page->show();
    for (Page p : {Page::Connection, Page::Diagnosis, Page::Factor, Page::Wireless, Page::Config, Page::SyncBox})
        PageButton(p)->setEnabled(p != button);
}

void CServiceToolDlg::PressPage(Page page) {
    switch (DecidePageSwitch(page, app_.connectionState, app_.correctionOpen)) {
    case PageSwitch::Refuse: ShowMessage(this, QStringLiteral("Please cancel current correction first!")); return;
    case PageSwitch::Ignore: return;
    case PageSwitch::Show: break;
    }
    switch (page) {
    case Page::Connection:
        ShowOnly(connection_, page);
        kvFactor_->Reset();
        break;
    case Page::Wireless:
        if (!app_.binding || app_.binding->GetAttrInt(kCfgProductNo) == kProductWithoutWifi) return;
        if (!app_.wifiRead) {
            if (app_.binding->InvokeAndWait(kCmdReadWifiSettings, kWifiReadWaitMs) != 0) return;
            app_.wifiRead = true;
        }
        ShowOnly(wireless_, page);
        break;
    case Page::Config: ShowOnly(config_, page); break;
    case Page::SyncBox:
        syncBox_->SetDetectors({SyncBoxDetector{app_.connectedProduct, 1}});
        ShowOnly(syncBox_, page);
        break;
    case Page::Diagnosis:
        ShowOnly(diagnosis_, page);
        kvFactor_->Reset();
        diagnosis_->PageShown();
        break;
    case Page::Factor:
        kvFactor_->PageShown();
        ShowOnly(kvFactor_, page);
        break;
    }
}

void CServiceToolDlg::UpdateStatusLine() {
    ui_->idc_1028->setText(QString::fromStdString(StatusLine(clock_(), app_.Status())));
}

void CServiceToolDlg::Relayout() {
    if (GridShown(app_)) regionSel_->RegionView()->Layout();
}

bool CServiceToolDlg::event(QEvent *e) {
    auto *message = dynamic_cast<ToolEvent *>(e);
    if (!message) return QDialog::event(e);
    const int type = int(e->type());
    const int wparam = message->wparam;
    switch (type) {
    case kMsgStatus: UpdateStatusLine(); return true;
    case kMsgRequestData:
        if (wparam == kZorbReadSensitivity && connection_->isVisible()) connection_->ShowSensitivity();
        return true;
    case kMsgShowPage:
        if (wparam == kShowConnection) PressPage(Page::Connection);
        if (wparam == kShowRegionSel) {
            Relayout();
            regionSel_->show();
            regionSel_->raise();
        }
        return true;
    case kMsgRelayoutRegions: Relayout(); return true;
    case kMsgAngle: connection_->ShowAngle(wparam); return true;
    case kMsgDisconnected: diagnosis_->Reset(); return true;
    case kMsgDiagnosis: return true;
    default: return QDialog::event(e);
    }
}

void CServiceToolDlg::done(int result) {
    Shutdown();
    QDialog::done(result);
}

void CServiceToolDlg::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    linkWatch_.stop();
    if (app_.binding) syncBox_->CloseBox();
    if (app_.binding && app_.connectionState != 0) {
        app_.binding->InvokeAndWait(kCmdDisconnect, kShutdownWaitMs);
        app_.binding->DestroyObject();
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (app_.binding) {
        app_.binding->Unload();
        app_.binding.reset();
    }
}

}  // namespace exposuretool
