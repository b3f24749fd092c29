// The acquisition page's Kovo road: the wireless device manager on its own thread, the list of
// devices on the hotspot, the selected device's messages and the progress windows of saving,
// synchronising and updating.
#include <QComboBox>
#include <QDateTime>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <memory>

#include <opencv2/imgcodecs.hpp>

#include "HVKWidget/patientcollectionpreview.h"
#include "Mask/AcqImageState.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Mask/DeviceState.h"
#include "Patient/PatientPageFetch.h"
#include "Patient/PatientInterfaceAcquisition.h"
#include "Patient/kovoSynchronization.h"
#include "Tools/MyLogger.h"
#include "Wifi/KovoFrames.h"
#include "Wifi/TCPClient.h"
#include "ui_PatientInterfaceAcquisition.h"

namespace {
const char *const kSource = "PatientInterfaceAcquisition.cpp";
// Two status requests a second; the reports come back through ReceiveGetStatus.
constexpr int kWifiPollMs = 500;
// How many messages of unhandled types are taken before the page reports a failure. The types
// listed in the first switch of reveiveClientCom, and a collecting device, set the count back to
// 0.
constexpr int kUnexpectedLimit = 3;

// The picture of the device's bytes; empty when they give none. Only a picture whose header
// gives a size the device can have taken is decoded; any other is refused by its header, before
// it is decoded, with the reason in *refusal. Bytes of no picture format are not decoded.
cv::Mat decodeKovoImage(const QByteArray &bytes, QString *refusal)
{
    const KovoFrames::PictureHeader header = KovoFrames::readPictureHeader(bytes);
    *refusal = header.refusal;
    // The two failures stay apart for the callers: a refused picture leaves its reason in
    // *refusal, while bytes of no known format leave it empty and give only an empty picture.
    if (!refusal->isEmpty() || header.format.isEmpty())
        return cv::Mat();
    const QByteArray decodable = KovoFrames::decodableBytes(bytes);
    // This matrix only wraps the bytes without copying them, so decodable has to live until
    // imdecode has returned.
    const cv::Mat raw(1, decodable.size(), CV_8UC1, const_cast<char *>(decodable.constData()));
    cv::Mat image;
    try {
        // ANYDEPTH without a colour flag gives one grey channel and keeps a 16-bit picture at 16
        // bits instead of reducing it to 8.
        image = cv::imdecode(raw, cv::IMREAD_ANYDEPTH);
    } catch (const cv::Exception &e) {
        MyLogger::log_qWarning(QString::fromLatin1(kSource), QStringLiteral("Kovo image not decoded: "),
                               QString::fromLocal8Bit(e.what()));
        return cv::Mat();
    }
    // The decoded picture is the one its header gave (turned, when its orientation says so).
    const bool asGiven = (image.cols == header.width && image.rows == header.height) ||
                         (image.cols == header.height && image.rows == header.width);
    // With a header of 1000 x 800, a decoded 800 x 1000 passes as turned, while 1000 x 700 is
    // refused. An empty picture is a decoding failure and not a wrong size, so it sets no reason.
    if (!image.empty() && !asGiven)
        *refusal = QCoreApplication::translate("KovoFrames", "its header gives %1 x %2 but it holds %3 x %4")
                       .arg(header.width)
                       .arg(header.height)
                       .arg(image.cols)
                       .arg(image.rows);
    return refusal->isEmpty() ? image : cv::Mat();
}
} // namespace

void PatientInterfaceAcquisition::ReceiveOpenWifi()
{
    // The thread pointer marks the road as open, so a second call changes nothing. stopKovo clears
    // it, after which the road can be opened again.
    if (tcpThread)
        return;
    tcpThread = new QThread;
    // Made without a parent, because Qt does not move an object that has one to another thread.
    // stopKovo is therefore what deletes it.
    tcpClient = new TCPClient;
    tcpClient->moveToThread(tcpThread);
    // Started through the signal, run executes on the manager's thread. The connections below
    // cross threads and are queued, so an emit returns at once and the slot runs in the receiver's
    // thread, which requires argument types known to Qt's meta-type system.
    connect(tcpThread, &QThread::started, tcpClient, &TCPClient::run);
    connect(tcpClient, &TCPClient::SendSyncInternetSpeed, this, &PatientInterfaceAcquisition::ReceiveSyncInternetSpeed);
    connect(this, &PatientInterfaceAcquisition::SendDelete_RecvCkovo, tcpClient, &TCPClient::ReceiveDelete_RecvCkovo);
    connect(this, &PatientInterfaceAcquisition::SendGetStatus, tcpClient, &TCPClient::ReceiveGetStatus);
    connect(tcpClient, &TCPClient::SendGetStatusFromTCPClient, this, &PatientInterfaceAcquisition::ReceiveGetStatus);
    // Started after the connections, so that the started signal finds run already connected.
    tcpThread->start(QThread::InheritPriority);

    wifiTimer = new QTimer(this);
    wifiTimer->setObjectName(QStringLiteral("wifiTimer"));
    connect(wifiTimer, &QTimer::timeout, this, &PatientInterfaceAcquisition::Wifi_TimerTimeOut);
    wifiTimer->start(kWifiPollMs);
}

void PatientInterfaceAcquisition::stopKovo()
{
    // The polling ends first, so that no new status request is made for a manager that is about to
    // be deleted.
    if (wifiTimer)
        wifiTimer->stop();
    if (tcpThread) {
        // The manager and its links belong to the manager's thread: they are deleted there.
        TCPClient *manager = tcpClient;
        // The deletion needs the thread's event loop, so it must come before quit. The call blocks
        // until the manager is gone, so it must come from another thread, or it would wait for
        // itself.
        QMetaObject::invokeMethod(manager, [manager] { delete manager; }, Qt::BlockingQueuedConnection);
        tcpClient = nullptr;
        // A QThread must not be deleted while it runs: quit ends its event loop and wait returns
        // once the thread has finished.
        tcpThread->quit();
        tcpThread->wait();
        delete tcpThread;
        tcpThread = nullptr;
    }
    delete kovoMessageBox;
    delete kovoSyncDialog;
    delete saveWindow;
    delete syncWindow;
    delete updateWindow;
}

void PatientInterfaceAcquisition::Wifi_TimerTimeOut() { emit SendGetStatus(); }

// Sends a command to the device that is selected now. The address is read here, because widgets
// belong to the GUI thread, and copied into the queued call, so a later change of selection does
// not redirect it. Without a manager the command is dropped.
void PatientInterfaceAcquisition::kovoSend(int command)
{
    if (!tcpClient)
        return;
    TCPClient *manager = tcpClient;
    const QString ip = ui->comboBox_wifi->currentText();
    QMetaObject::invokeMethod(manager, [manager, ip, command] { manager->sendCommandTo(ip, command); },
                              Qt::QueuedConnection);
}

// Runs for changes made by code as well as by the user: the first device added to an empty picker
// becomes its current text, and removing the last one gives an empty text.
void PatientInterfaceAcquisition::on_comboBox_wifi_currentTextChanged(const QString &text)
{
    MyLogger::log_qInfo(kSource, "on_comboBox_wifi_currentTextChanged = ", text);
    emit SendDelete_RecvCkovo(text, QStringLiteral("recv"));
}

CustomizeQMessageBox *PatientInterfaceAcquisition::kovoBox() const { return kovoMessageBox; }

QWidget *PatientInterfaceAcquisition::kovoSyncWindow() const { return kovoSyncDialog; }

void PatientInterfaceAcquisition::clearKovoPreviews()
{
    // The list is copied and emptied before the closing, so kovoPreList already says that nothing
    // is waiting while CloseItems works. With no previews waiting, the call just passes on an
    // empty list.
    const QList<PatientCollectionPreview *> waiting = kovoPreList;
    kovoPreList.clear();
    CloseItems(waiting, QStringLiteral("kovo"));
}

// Keeps one box at a time: a new question replaces the one still open. The call returns at once,
// and the answer comes later through ReceiveResult with the tag and command given here. Callers
// pass mode 0 for a plain message and 1 for a question that Yes or No answers.
void PatientInterfaceAcquisition::showDeviceQuestion(QString title, QString text, int buttonMode, QString tag,
                                                     TCPCliSendCommand command)
{
    if (tag != QLatin1String("kovo"))
        return;
    delete kovoMessageBox;
    kovoMessageBox = new CustomizeQMessageBox(this, title, text, buttonMode, tag, command);
    // The device's questions (synchronise, send again) go on with its work.
    if (buttonMode != 0)
        kovoMessageBox->setDefaultButton(QMessageBox::Yes);
    connect(kovoMessageBox, &CustomizeQMessageBox::SendResult, this, &PatientInterfaceAcquisition::ReceiveResult);
    kovoMessageBox->show();
}

// Only "Yes" sends the command the box carried, and it goes to the device selected at the time of
// the answer. The box is removed with deleteLater because it is still emitting the signal that
// called this slot.
void PatientInterfaceAcquisition::ReceiveResult(QString answer, QString tag, TCPCliSendCommand command)
{
    if (tag == QLatin1String("kovo")) {
        if (answer == QLatin1String("Yes"))
            kovoSend(command);
        // The box never closes itself; an answered one is done.
        if (kovoMessageBox && sender() == kovoMessageBox)
            kovoMessageBox->deleteLater();
    }
}

// A state without a case, such as 21, leaves the shown line as it was.
void PatientInterfaceAcquisition::showWifiState(int state, const QString &text, bool devicesListed)
{
    QString line;
    switch (state) {
    case 16: line = tr("WIFI_OPEN_SUCCESS : ") + text; break;
    case 17: line = tr("WIFI_OPEN_FAILE"); break;
    case 18: line = tr("WIFI_NO_NETWORK_CARD"); break;
    case 19: line = tr("Opening WiFi"); break;
    case 20:
        line = tr("NETWORK_DETECTED : ") + "," +
               (devicesListed ? tr("device is connected") : tr("No device connected"));
        break;
    case 22: line = tr("Network detection"); break;
    default: return;
    }
    showAcqState(line, QStringLiteral("Kovo"));
}

// Handles one report in a fixed order: devices that appeared, devices that went, then the
// messages. The list comes first because the messages are sorted by the picker's current text,
// which adding or removing a device can change.
void PatientInterfaceAcquisition::ReceiveGetStatus(QStringList ips, QVector<KovoInfo> infos, WIFIDataInfo wifi)
{
    // The line tells about the devices of this report (the list below is brought up to date after it).
    showWifiState(wifi.state, wifi.text, !ips.isEmpty());

    for (const QString &ip : ips) {
        if (kovoDevices.contains(ip))
            continue;
        kovoDevices.append(ip);
        ui->comboBox_wifi->addItem(QIcon(), ip);
        // The box about a lost device carries that device's address as its detail, so it goes away
        // when the same device comes back and not when another appears.
        if (kovoStateWidget && kovoStateWidget->detail() == ip) {
            delete kovoStateWidget;
            kovoStateWidget = nullptr;
        }
    }

    // The loop runs over a copy, because devices are removed from kovoDevices inside it.
    const QStringList known = kovoDevices;
    for (const QString &ip : known) {
        if (ips.contains(ip))
            continue;
        // Nothing more will come from the lost device, so everything that waits for it is reset:
        // previews, the locked picker, the open question and the progress windows of synchronising
        // and updating.
        if (ip == ui->comboBox_wifi->currentText()) {
            kovoErrorCount = 0;
            clearKovoPreviews();
            ui->comboBox_wifi->setEnabled(true);
            emit SendAcqState(tr("Please check device connection"), QStringLiteral("Kovo"));
            if (source == QLatin1String("Kovo"))
                ui->pushButton_collection->setText(tr("Open"));
            kovoState = QStringLiteral("Ready");
            delete kovoMessageBox;
            ReceiveImageStartEnd(QStringLiteral("endSynchronize"));
            ReceiveImageStartEnd(QStringLiteral("endUpdate"));
            ShowDeviceState(ip, tr("Please check") + " " + ip + " " + tr("device connection"), QStringLiteral("Kovo"), ip);
            // Sent before the entry is removed below, because that removal selects another device
            // and emits its own "recv" through on_comboBox_wifi_currentTextChanged.
            emit SendDelete_RecvCkovo(ip, QStringLiteral("delete"));
        } else {
            // A device that was not selected leaves only its noted question behind, which must not
            // be asked after it has gone.
            kovoPendingSync.remove(ip);
        }
        kovoDevices.removeAll(ip);
        const int item = ui->comboBox_wifi->findText(ip);
        if (item >= 0)
            ui->comboBox_wifi->removeItem(item);
    }

    for (const KovoInfo &info : infos) {
        if (info.ip == ui->comboBox_wifi->currentText()) {
            // A question noted while another device was selected is asked with the first message
            // after the switch. If B reports stored images while A is selected, B is noted; once B
            // is selected, its next message brings up the box, and Yes sends TCPCLI_SYNC to B.
            if (kovoPendingSync.contains(info.ip)) {
                kovoPendingSync.remove(info.ip);
                showDeviceQuestion(tr("Tips"), tr("The device has unsynchronized images, is it synchronized"), 1,
                                   QStringLiteral("kovo"), TCPCLI_SYNC);
            }
            reveiveClientCom(info);
        } else if (info.msgType == DEVICE_RECV_STORED_DATA_SUCCESSED || info.msgType == DEVICE_SyncTimeOut) {
            // Pictures in such a message are not taken over here and no TCPCLI_RECEIVED is sent
            // for them; only the address is kept for the later question. Other messages of
            // unselected devices are passed over.
            kovoPendingSync.insert(info.ip, DEVICE_SyncTimeOut);
        }
    }
}

// Turns a message of the selected device into the page's state: button text, kovoState, previews,
// boxes and progress windows. ReceiveGetStatus calls it only for the selected address, which
// matters because kovoSend answers whichever device is selected.
void PatientInterfaceAcquisition::reveiveClientCom(KovoInfo State)
{
    const QString ip = State.ip;
    const int type = State.msgType;
    kovoLastState.insert(ip, type);
    if (kovoStateWidget && kovoStateWidget->detail() == ip) {
        delete kovoStateWidget;
        kovoStateWidget = nullptr;
    }
    // A message of another type means that synchronising is over. The stored images keep their
    // window until they are decoded, and their case closes it itself.
    if (type != DEVICE_RECV_STORED_DATA_SUCCESSED)
        ReceiveImageStartEnd(QStringLiteral("endSynchronize"));
    // These types end a capture or an error series, so they release the picker that collecting
    // locked. Types left out, such as the version messages, leave the lock and the error count
    // alone.
    switch (type) {
    case DEVICE_READY:
    case DEVICE_OPENED:
    case DEVICE_RECV_DATA_SUCCESSED:
    case DEVICE_RECV_HEADED_DATA_SUCCESSED:
    case DEVICE_RECV_STORED_DATA_SUCCESSED:
    case DEVICE_SyncTimeOut:
    case DEVICE_OpenTimeOut:
    case DEVICE_IMAGE_LOST:
    case DEVICE_IMAGE_REFUSED:
        kovoErrorCount = 0;
        ui->comboBox_wifi->setEnabled(true);
        break;
    default:
        break;
    }
    // The collection button is shared with the other sources, so its text changes only while Kovo
    // is shown. kovoState follows the device in either case.
    const bool kovoShown = source == QLatin1String("Kovo");
    switch (type) {
    case DEVICE_READY:
        if (kovoShown)
            ui->pushButton_collection->setText(tr("Open"));
        kovoState = QStringLiteral("Ready");
        clearKovoPreviews();
        break;
    case DEVICE_OPENED:
        if (kovoShown)
            ui->pushButton_collection->setText(tr("Close"));
        kovoState = QStringLiteral("Stop");
        clearKovoPreviews();
        break;
    // A resend that timed out keeps the page collecting: it is logged and then handled like
    // DEVICE_COLLECTING.
    case DEVICE_Resend_IMAGE_TimeOut:
        MyLogger::log_qInfo(kSource, "DEVICE_Resend_IMAGE_TimeOut,IP= ", ip);
        Q_FALLTHROUGH();
    case DEVICE_COLLECTING:
        kovoErrorCount = 0;
        if (kovoShown)
            ui->pushButton_collection->setText(tr("Close"));
        kovoState = QStringLiteral("Collecting");
        // Locked because kovoSend addresses the selected device: with another one selected in the
        // meantime, the acknowledgement would go to the wrong device.
        ui->comboBox_wifi->setEnabled(false);
        // The device may report collecting repeatedly; one preview and one start signal are enough
        // for a capture.
        if (kovoPreList.isEmpty()) {
            kovoPreList.append(GetImagePre(patientId, QStringLiteral("Kovo")));
            emit SendJumpIntoDiagnosis(QStringLiteral("kovo_start"), patients);
        }
        break;
    case DEVICE_RECV_DATA_SUCCESSED:
    case DEVICE_RECV_HEADED_DATA_SUCCESSED:
        MyLogger::log_qInfo(kSource, "_END:DEVICE_RECV_DATA_SUCCESSED", ip);
        // Only an image that came is acknowledged (the link asks again for one that did not).
        if (!State.images.isEmpty() && !State.images.first().data.isEmpty())
            kovoSend(TCPCLI_RECEIVED);
        // Only the first picture of the message is used. The acknowledgement above depends on its
        // bytes having arrived and not on the decoding, which has three outcomes: a refusal with
        // its reason, a failed decoding, or a picture to store.
        if (!State.images.isEmpty()) {
            const KovoImageData &first = State.images.first();
            QString refusal;
            const cv::Mat image = decodeKovoImage(first.data, &refusal);
            if (!refusal.isEmpty()) {
                tellKovoImagesNotKept({refusal});
            } else if (image.empty()) {
                showDeviceQuestion(tr("Tips"), tr("Abnormal image data,failed to synthesize image"), 0,
                                   QStringLiteral("kovo"), TCPCLI_QUERY);
            } else {
                // The waiting preview takes the picture when there is one; otherwise it is added
                // as a new picture of the current patient with the present time. The previews may
                // be cleared only after this choice.
                if (kovoPreList.isEmpty() || previews.isEmpty())
                    GetImage(patientId, image, QStringLiteral("Kovo"), first.measurementFactor,
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), false);
                else
                    GetImageLater(image, QStringLiteral("Kovo"), first.measurementFactor);
                emit SendJumpIntoDiagnosis(QStringLiteral("kovo_end"), patients);
            }
        }
        clearKovoPreviews();
        break;
    case DEVICE_RECV_STORED_DATA_SUCCESSED: {
        MyLogger::log_qInfo(kSource, "_Synchronize:DEVICE_RECV_DATA_SUCCESSED", ip);
        // The device drops its stored images once told they were received: not when some did not come.
        if (!State.incomplete)
            kovoSend(TCPCLI_RECEIVED);
        // These five lists run in parallel: index i means the same picture in each, so a picture
        // that is left out must be skipped before the first push_back.
        std::vector<cv::Mat> images;
        std::vector<float> factors;
        std::vector<QString> times, sources;
        std::vector<ImagePatientData> owners;
        // Refused and undecodable pictures are counted apart. Of five stored pictures with one
        // refused and one undecodable, three go to the dialog, and the box tells only the refusal,
        // because reasons come before the failed count.
        int failed = 0;
        QStringList refused;
        for (const KovoImageData &stored : State.images) {
            QString refusal;
            const cv::Mat image = decodeKovoImage(stored.data, &refusal);
            if (!refusal.isEmpty()) {
                refused << stored.imageTime + ": " + refusal;
                continue;
            }
            if (image.empty()) {
                ++failed;
                continue;
            }
            images.push_back(image);
            factors.push_back(stored.measurementFactor);
            times.push_back(stored.imageTime);
            sources.push_back(QStringLiteral("Kovo"));
            // An empty entry keeps the list in step with the others; no patient is taken from the
            // device's message.
            owners.push_back(ImagePatientData());
        }
        if (!images.empty()) {
            delete kovoSyncDialog;
            auto *dialog = new kovoSynchronization(tr("Sync image"), service, images, factors, times, sources, owners,
                                                   patientId, this);
            // ReceivePatientIdsList recognises this dialog by its name and hides it when the
            // pictures are saved.
            dialog->setObjectName(QStringLiteral("sync"));
            connect(dialog, &kovoSynchronization::SendPatientIdsList, this,
                    &PatientInterfaceAcquisition::ReceivePatientIdsList);
            connect(dialog, &kovoSynchronization::sendCreatPatient, this, &PatientInterfaceAcquisition::sendCreatPatient);
            kovoSyncDialog = dialog;
            // Shown without waiting, unlike the file import's dialog, so the messages of the
            // device go on being handled while it is open.
            dialog->show();
        }
        delete kovoMessageBox;
        // Closes the window that the check at the start of this method left open for this message
        // type.
        ReceiveImageStartEnd(QStringLiteral("endSynchronize"));
        // One box: what could not be kept, else what did not arrive or decode.
        if (!refused.isEmpty())
            tellKovoImagesNotKept(refused);
        else if (State.incomplete)
            showDeviceQuestion(tr("Tips"),
                               tr("Some stored images did not arrive and stay on the device, synchronize again?"), 1,
                               QStringLiteral("kovo"), TCPCLI_SYNC);
        else if (failed > 0)
            showDeviceQuestion(tr("Tips"), QString::number(failed) + tr("image") + tr("(s) ") + tr("failed to sync"), 0,
                               QStringLiteral("kovo"), TCPCLI_QUERY);
        clearKovoPreviews();
        break;
    }
    case DEVICE_SearchVersion: {
        currVersionMap.insert(ip, State.upgradePackage.currVersion);
        kovoLanguageMap.insert(ip, State.upgradePackage.language);
        if (!service)
            break;
        // The server's list is asked on a worker; the device gets its answer with it.
        const QString selected = ui->comboBox_wifi->currentText();
        // Device and language are fixed when the question is asked, so the answer still goes to
        // this device if the user selects another meanwhile. An unknown language counts as 0.
        const int language = kovoLanguageMap.value(selected.trimmed(), 0);
        // Both lambdas outlive this call, so they share ownership of the result: the worker's
        // fills it and the other one reads it.
        auto got = std::make_shared<std::pair<int, std::vector<KovoVersion>>>();
        if (!kovoListAsk)
            kovoListAsk = new PatientPageFetch(this);
        kovoListAsk->run(
            *service,
            [got](Service &worker, const PatientPageFetch::Superseded &) { got->first = worker.checkKovoVersion(got->second); },
            [this, got, selected, language] {
                QVector<QVector<int>> versions;
                QVector<QByteArray> notes;
                // With any other answer the two lists stay empty but are still sent, so the device
                // is not left waiting for a reply.
                if (got->first == 1000)
                    buildVersionList(got->second, language, versions, notes);
                // Tested again here, because stopKovo may have deleted the manager while the
                // server was being asked.
                if (tcpClient) {
                    TCPClient *manager = tcpClient;
                    QMetaObject::invokeMethod(
                        manager, [=] { manager->sendFramesTo(selected, TCPCLI_VERSION_LIST, versions, notes); },
                        Qt::QueuedConnection);
                }
                // From here on the values are only written to the log, a version {1, 4, 2} as
                // "1.4.2".
                QStringList listed;
                for (const QVector<int> &v : versions) {
                    QStringList parts;
                    for (int n : v)
                        parts << QString::number(n);
                    listed << parts.join('.');
                }
                QStringList current;
                for (auto it = currVersionMap.cbegin(); it != currVersionMap.cend(); ++it)
                    current << it.key() + "=" + it.value();
                MyLogger::log_qInfo(kSource, "acq,DEVICE_SearchVersion,currVersionMap = " + current.join(','),
                                    ",versionVec = " + listed.join(','));
            });
        break;
    }
    case DEVICE_DownLoadUpgradePackage:
    case DEVICE_ResendUpgradePackage: {
        kovoLanguageMap.insert(ip, State.upgradePackage.language);
        const QString wanted = State.upgradePackage.newVersion;
        MyLogger::log_qInfo(kSource, "acq,DEVICE_ResendUpgradePackage,newVersion = ", wanted);
        // Without a wanted version there is nothing to look up in the server's list, and without a
        // service nobody to ask.
        if (wanted.isEmpty() || !service)
            break;
        // The server's list is asked on a worker; the package goes once it names it.
        const QString selected = ui->comboBox_wifi->currentText();
        auto got = std::make_shared<std::pair<int, std::vector<KovoVersion>>>();
        if (!kovoPackageAsk)
            kovoPackageAsk = new PatientPageFetch(this);
        kovoPackageAsk->run(
            *service,
            [got](Service &worker, const PatientPageFetch::Superseded &) { got->first = worker.checkKovoVersion(got->second); },
            [this, got, selected, wanted] {
                QString fileName;
                // Nothing is sent unless the server answered with 1000, its list names the wanted
                // version and the manager still exists. findPackage fills fileName for the command
                // below.
                if (got->first != 1000 || !findPackage(got->second, wanted, fileName) || !tcpClient)
                    return;
                TCPClient *manager = tcpClient;
                QMetaObject::invokeMethod(manager, [=] { manager->ControlTo(selected, TCPCLI_PACKAGE, fileName); },
                                          Qt::QueuedConnection);
            });
        break;
    }
    case DEVICE_UpgradeFinished:
        ReceiveImageStartEnd(QStringLiteral("endUpdate"));
        break;
    case DEVICE_VersionAnswer:
        currVersionMap.insert(ip, State.upgradePackage.currVersion);
        kovoLanguageMap.insert(ip, State.upgradePackage.language);
        break;
    case DEVICE_SyncTimeOut:
        showDeviceQuestion(tr("Tips"), tr("Due to poor network signal,Failed to synchronize image,whether to resend"), 1,
                           QStringLiteral("kovo"), TCPCLI_SYNC);
        clearKovoPreviews();
        break;
    case DEVICE_IMAGE_REFUSED:
        MyLogger::log_qInfo(kSource, "DEVICE_IMAGE_REFUSED,IP= ", ip + ": " + State.refusal);
        ReceiveImageStartEnd(QStringLiteral("endSynchronize"));
        tellKovoImagesNotKept({State.refusal});
        if (kovoShown)
            ui->pushButton_collection->setText(tr("Open"));
        kovoState = QStringLiteral("Ready");
        clearKovoPreviews();
        break;
    case DEVICE_IMAGE_LOST:
        // Counted here because this case shows its own text and does not pass through
        // tellKovoImagesNotKept, which does the counting for refused pictures.
        ++kovoImagesNotKept;
        MyLogger::log_qInfo(kSource, "DEVICE_IMAGE_LOST,IP= ", ip);
        showDeviceQuestion(tr("Tips"), tr("The image did not arrive from the device, please take it again"), 0,
                           QStringLiteral("kovo"), TCPCLI_QUERY);
        if (kovoShown)
            ui->pushButton_collection->setText(tr("Open"));
        kovoState = QStringLiteral("Ready");
        clearKovoPreviews();
        break;
    case DEVICE_OpenTimeOut:
        showDeviceQuestion(tr("Tips"),
                           tr("An unknown error occurred, please restart") +
                               (editionIndex == "2" ? QStringLiteral(" Moxen Scanner") : QStringLiteral(" Kovo")),
                           0, QStringLiteral("kovo"), TCPCLI_QUERY);
        clearKovoPreviews();
        break;
    default:
        // The first two unexpected messages pass silently. The third shows the failure, closes the
        // previews, unlocks the picker and starts the count anew.
        if (++kovoErrorCount >= kUnexpectedLimit) {
            showAcqState(tr("Failed to receive data"), QStringLiteral("Kovo"));
            kovoErrorCount = 0;
            clearKovoPreviews();
            ui->comboBox_wifi->setEnabled(true);
        }
        break;
    }
}

// Each reason stands for one picture, so three reasons raise the count by three but share a single
// box, one reason to a line.
void PatientInterfaceAcquisition::tellKovoImagesNotKept(const QStringList &reasons)
{
    kovoImagesNotKept += reasons.size();
    MyLogger::log_qWarning(kSource, "Kovo images not kept: ", reasons.join("; "));
    showDeviceQuestion(tr("Tips"), tr("The image from the device could not be kept: ") + reasons.join(QLatin1Char('\n')),
                       0, QStringLiteral("kovo"), TCPCLI_QUERY);
}

void PatientInterfaceAcquisition::ReceiveSyncInternetSpeed(QString type, QString ip, int value)
{
    // Progress of a device that is not selected is ignored, since the windows belong to the
    // selected one.
    if (ip.trimmed() != ui->comboBox_wifi->currentText().trimmed())
        return;
    // A progress report means that the transfer is running, so a question still open about it is
    // out of date.
    delete kovoMessageBox;
    if (type == QLatin1String("endUpdate")) {
        ReceiveImageStartEnd(QStringLiteral("endUpdate"));
        showDeviceQuestion(tr("Tips"), tr("The update package download failed"), 0, QStringLiteral("kovo"),
                           TCPCLI_QUERY);
        return;
    }
    // The window opens with the first report of its kind; later reports find it there and only
    // move its bar.
    if (type == QLatin1String("synchronize") && !syncWindow)
        ReceiveImageStartEnd(QStringLiteral("synchronize"));
    else if (type == QLatin1String("update") && !updateWindow)
        ReceiveImageStartEnd(QStringLiteral("update"));
    // The value counts hundredths of a percent: 4550 gives 45, and anything above 10000 stays at
    // 100.
    emit SendSetprogressBarValue(qBound(0, value / 100, 100));
    clearKovoPreviews();
}

// Takes the plain kinds without "end". The result is null for an unknown kind and for a window
// that is not open, so callers must test it.
AcqImageState *PatientInterfaceAcquisition::progressWindow(const QString &kind) const
{
    if (kind == QLatin1String("save"))
        return saveWindow;
    if (kind == QLatin1String("synchronize"))
        return syncWindow;
    if (kind == QLatin1String("update"))
        return updateWindow;
    return nullptr;
}

// Opens a progress window for a kind and closes it for the same kind with "end" before it. Other
// words are ignored.
void PatientInterfaceAcquisition::ReceiveImageStartEnd(QString what)
{
    // Points at the member itself, so the code below can delete and replace whichever window the
    // kind chose.
    QPointer<AcqImageState> *slot = nullptr;
    QString text;
    if (what == QLatin1String("save") || what == QLatin1String("endSave")) {
        slot = &saveWindow;
        text = tr("Save image...");
    } else if (what == QLatin1String("synchronize") || what == QLatin1String("endSynchronize")) {
        slot = &syncWindow;
        text = tr("Synchronize image...");
    } else if (what == QLatin1String("update") || what == QLatin1String("endUpdate")) {
        slot = &updateWindow;
        text = (editionIndex == "2" ? tr("Moxen Scanner ") : tr("Kovo ")) + tr("update package download") + "...";
    } else {
        return;
    }
    // A start replaces a window left from before, and an end without a window does nothing, since
    // deleting null is allowed. The QPointer becomes null by itself when its window is deleted.
    delete slot->data();
    if (what.startsWith(QLatin1String("end")))
        return;
    auto *window = new AcqImageState(this);
    // Every open progress window listens to the same two signals, so a value sent for one kind
    // also moves the bar of another that is open at that time.
    connect(this, &PatientInterfaceAcquisition::SendSetText, window, &AcqImageState::ReceiveSetText);
    connect(this, &PatientInterfaceAcquisition::SendSetprogressBarValue, window,
            &AcqImageState::ReceiveSetprogressBarValue);
    *slot = window;
    window->ReceiveSetText(text);
    window->ReceiveSetprogressBarValue(0);
    // On a hidden page the window is made but not shown; progressWindow still returns it.
    if (isVisible())
        window->show();
}

// Saves the pictures that the "sync" or "import" dialog has given their patients. It has to be
// reached through a signal: called directly, it has no sender and saves nothing.
void PatientInterfaceAcquisition::ReceivePatientIdsList(std::vector<cv::Mat> images, std::vector<float> factors,
                                                        std::vector<QString> times, std::vector<QString> sources,
                                                        QStringList patientIds)
{
    QObject *from = sender();
    if (!from) {
        MyLogger::log_qInfo(kSource, "lSender == 0", "");
        MyLogger::log_qInfo(kSource, "ReceivePatientIdsList << end", "");
        return;
    }
    // Only hidden, because the dialog is still emitting the signal that runs this slot. The next
    // synchronisation or stopKovo deletes it.
    if (from->objectName() == QLatin1String("sync") && kovoSyncDialog)
        kovoSyncDialog->hide();
    ReceiveImageStartEnd(QStringLiteral("save"));
    const size_t count = images.size();
    for (size_t i = 0; i < count; ++i) {
        // The picture list sets the count and the others may be shorter: a missing patient, time
        // or source becomes an empty string and a missing factor 0.02. The last argument says
        // whether more pictures follow, so three pictures give true, true, false.
        if (!images[i].empty())
            GetImage(patientIds.value(int(i)), images[i], i < sources.size() ? sources[i] : QString(),
                     i < factors.size() ? factors[i] : 0.02f, i < times.size() ? times[i] : QString(), i + 1 < count);
        // Skipped empty pictures count too, so the bar reaches its end: three pictures give 33, 66
        // and 100.
        emit SendSetprogressBarValue(int(100 * (i + 1) / count));
    }
    ReceiveImageStartEnd(QStringLiteral("endSave"));
}
