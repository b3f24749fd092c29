/*
 * Keeps a web socket open to the data server and passes its messages on as change notices. A
 * heartbeat timer watches for silence; silence or a disconnect leads to a search for the server by
 * its MAC address, run on a job queue. When the search succeeds the socket is reopened, otherwise
 * a ticker thread starts and each of its beats tries again. The flags connected, lost_ and closing
 * decide which of these events still count, and waiting_ holds the callers that share one search.
 */
#include "SQLService/WebsocketClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTimer>
#include <QWebSocket>

#include "Mask/CustomizeQMessageBox.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceDisconnect.h"
#include "SQLService/ThreadWork.h"
#include "Setting/SettingStore.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"

namespace {

// A static inside the function is made at first use, so the provider can be set at any point of
// the program's start.
WebsocketClient::LocalIpProvider &localIpProvider()
{
    static WebsocketClient::LocalIpProvider provider;
    return provider;
}

}  // namespace

// buildUrl reads the provider each time, so a change takes effect with the next URL that is built;
// to affect the first one it must be set before the client is constructed.
void WebsocketClient::setLocalIpProvider(LocalIpProvider provider) { localIpProvider() = std::move(provider); }

// A heartbeat of zero or less is replaced by 12 seconds. The constructor also starts the first
// connection attempt.
WebsocketClient::WebsocketClient(int heartbeatSeconds, Service *service, QWidget *parent)
    : QWidget(parent), heartbeatSeconds(heartbeatSeconds > 0 ? heartbeatSeconds : 12), service_(service),
      dialog_(new ServiceDisconnect(nullptr))
{
    connect(this, &WebsocketClient::SendServiceDisConnect, dialog_, &ServiceDisconnect::ReceiveServiceDisConnect);
    connect(dialog_, &ServiceDisconnect::SendQuitProgram, this, &WebsocketClient::SendQuitProgram);
    dialog_->hide();

    const QStringList version = SettingStore().GetVersionSetting();
    // Reduces the version to its digits for the URL: "V1.2.3" becomes "123".
    versionDigits = version.isEmpty() ? QString() : version.first();
    versionDigits.remove('V').remove('v').remove('.');

    buildUrl();

    ticker_ = new ThreadWork(nullptr);
    // The signal is emitted inside the ticker's thread; the queued connection makes the slot run
    // in the thread of this widget.
    connect(ticker_, &ThreadWork::SendSignal, this, &WebsocketClient::ReceiveSignal, Qt::QueuedConnection);

    socket_ = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    connect(socket_, &QWebSocket::connected, this, &WebsocketClient::onConnected);
    connect(socket_, &QWebSocket::disconnected, this, &WebsocketClient::onDisConnected);
    connect(socket_, &QWebSocket::textMessageReceived, this, &WebsocketClient::onTextMessageReceived);

    heartbeat_ = new QTimer(this);
    connect(heartbeat_, &QTimer::timeout, this, &WebsocketClient::TimerTimeOut);

    messageSeen = false;
    socket_->open(url);
}

// The order matters: closing and the emptied waiting_ come first, so that nothing ending during
// the teardown starts a new search or calls a waiting function.
WebsocketClient::~WebsocketClient()
{
    closing = true;
    waiting_.clear();
    delete moveBox_.data();
    // A search or check under way ends on its own; its answer reaches nothing.
    if (queue_ && queue_->pending() > 0) {
        // As a child the queue would be deleted with this widget while its job still runs. Without
        // a parent it lives on until drained deletes it.
        queue_->setParent(nullptr);
        connect(queue_, &JobQueue::drained, queue_, &QObject::deleteLater);
    }
    // A QThread must not be destroyed while it runs, so it is told to stop and waited for. It
    // sleeps in steps of 100 ms, so the wait is short.
    ticker_->stopped = true;
    ticker_->wait();
    delete ticker_;
    // Cut off before the abort, which would otherwise call onDisConnected on an object being
    // destroyed.
    socket_->disconnect(this);
    socket_->abort();
    delete socket_;
    delete dialog_;
}

// A loopback server address is used as the client's own; otherwise the first IPv4 address that is
// not loopback is taken.
QString WebsocketClient::defaultLocalIp() const
{
    if (service_ && service_->ip.contains(QLatin1String("127.0.")))
        return service_->ip;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    }
    return QStringLiteral("127.0.0.1");
}

// Called before each reopen, because the server address may have changed and the path carries the
// current time.
void WebsocketClient::buildUrl()
{
    localIp = localIpProvider() ? localIpProvider()() : defaultLocalIp();
    const QString path = "/hvk/websocket/client/" + localIp + "(" + QHostInfo::localHostName() + ")" + "-" +
                         versionDigits + "-" + QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    url = QUrl(QString("ws://%1:%2%3").arg(service_->ip, service_->port, path));
}

JobQueue *WebsocketClient::queue()
{
    if (!queue_)
        queue_ = new JobQueue(this);
    return queue_;
}

// The first caller starts the search; those who come while it runs are only added and get the same
// answer. then may be called before this function returns, when there is no MAC address or no
// search to run.
void WebsocketClient::rediscover(std::function<void(bool found)> then)
{
    const bool running = rediscovering();
    waiting_.push_back(std::move(then));
    if (running)
        return;
    const QString mac = SettingStore().GetMacAddressSetting().trimmed();
    const Service::MacLookup search = Service::macSearch();
    if (mac.isEmpty() || !search || !service_) {
        rediscovered(false);
        return;
    }
    // Copied here so that the job on the queue does not read the service object.
    const QString oldIp = service_->ip;
    const QString port = service_->port;
    QPointer<WebsocketClient> self(this);
    queue()->post([search, oldIp, port, mac] { return QVariant(search(oldIp, port, mac)); },
                  [self, oldIp, port](const QVariant &answer) {
                      if (!self)
                          return;
                      const QString found = answer.toString();
                      // No address, or one the user has already declined, counts as not found. The
                      // old address is checked without a question, and a new one is put to the
                      // user first.
                      if (found.isEmpty() || found == self->declined_)
                          self->rediscovered(false);
                      else if (found == oldIp)
                          self->checkServer(found, port);
                      else
                          self->askMove(oldIp, found, port);
                  });
}

void WebsocketClient::askMove(const QString &oldIp, const QString &found, const QString &port)
{
    // A box of its own that the event loop answers, never a nested loop.
    auto *box = new CustomizeQMessageBox(
        parentWidget(), QCoreApplication::translate("IpMacHelper", "Tips"),
        QCoreApplication::translate("IpMacHelper", "The data server (%1) was found at %2. Connect to it?").arg(oldIp, found),
        1, QStringLiteral("IpMacHelper"), TCPCLI_QUERY);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Yes);
    moveBox_ = box;
    // Escape or the box's close button is a no.
    auto answered = std::make_shared<bool>(false);
    // Closing the box also emits finished, so both handlers share the flag and the first one to
    // run settles the answer. Without it a "Yes" would be followed by a decline.
    connect(box, &QDialog::finished, this, [this, answered, found] {
        if (*answered)
            return;
        *answered = true;
        MyLogger::log_qInfo("WebsocketClient", "moved server declined ", found);
        // Remembered so that later searches finding this address do not ask again.
        declined_ = found;
        rediscovered(false);
    });
    connect(box, &CustomizeQMessageBox::SendResult, this,
            [this, box, answered, found, port](QString result, QString, TCPCliSendCommand) {
        if (*answered)
            return;
        *answered = true;
        box->close();
        const bool yes = result == QLatin1String("Yes");
        MyLogger::log_qInfo("WebsocketClient", yes ? "moved server accepted " : "moved server declined ", found);
        if (!yes) {
            declined_ = found;
            rediscovered(false);
            return;
        }
        checkServer(found, port);
    });
    box->open();
}

// The address is adopted only after a connection to it has succeeded. The attempt runs on a worker
// object made from the service, and a failed one leaves the service and the settings unchanged.
void WebsocketClient::checkServer(const QString &found, const QString &port)
{
    QPointer<WebsocketClient> self(this);
    queue()->post(
        [worker = service_->forWorker(), found, port]() mutable { return QVariant(worker.connectServer(found, port, false)); },
        [self, found, port](const QVariant &answer) {
            if (!self)
                return;
            if (!answer.toBool()) {
                self->rediscovered(false);
                return;
            }
            // Set before the waiting callers are told, since they build the new URL from the
            // service.
            self->service_->setServerAddress(found, port);
            SettingStore().UpdateIpAddress_Port(found, port);
            self->rediscovered(true);
        });
}

void WebsocketClient::rediscovered(bool found)
{
    // The list is moved out before the calls, so a callback may start another search without
    // disturbing this loop.
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto &then : waiting)
        then(found);
}

// Ends the state of loss: the ticker stops, the retry count starts anew and the dialog is hidden.
void WebsocketClient::onConnected()
{
    connected = true;
    lost_ = false;
    ticker_->stopped = true;
    rediscoverArmed = true;
    retryCount = 0;
    if (!heartbeat_->isActive())
        heartbeat_->start(heartbeatSeconds * 1000);
    dialog_->hide();
    emit SendServiceDisConnect(true);
    if (service_)
        service_->changeNotices()->relayConnected();
}

void WebsocketClient::onTextMessageReceived(QString message)
{
    // Any text counts as a sign of life, also one that is dropped below.
    messageSeen = true;
    if (!message.contains(',')) {
        return;  // a keep-alive
    }
    // Only the first two fields are used: "a,b,c" passes on "a" and "b".
    const QStringList parts = message.split(',', Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return;
    emit SendDataUpdate(parts.at(0), parts.at(1));
    // The pages that act on a notice themselves hear it from the client's hub, whatever the
    // main window relays.
    if (service_)
        service_->changeNotices()->relay(parts.at(0), parts.at(1));
}

// Silence is noticed after one full interval without a message. With 12 seconds, a message at
// second 1 is used up at second 12, and the loss is found at second 24.
void WebsocketClient::TimerTimeOut()
{
    if (messageSeen) {
        messageSeen = false;
        return;
    }
    onDisConnected();
}

// Reached from the socket and from the heartbeat, so one loss can arrive here twice; the tests
// below let it start a single search.
void WebsocketClient::onDisConnected()
{
    if (closing)
        return;
    // A reopen that failed while the server is already lost: the ticker keeps trying and
    // runs the rediscovery on its third attempt; the loss is not reported again.
    if (lost_ && !connected)
        return;
    if (rediscovering())
        return;  // the search under way ends it
    rediscover([this](bool found) { afterLoss(found); });
}

void WebsocketClient::afterLoss(bool found)
{
    if (closing)
        return;
    if (!found) {
        // Both flags are set before the close, so that the disconnect it causes is ignored by
        // onDisConnected.
        lost_ = true;
        connected = false;
        socket_->close(QWebSocketProtocol::CloseCodeNormal, QString());
        // Cleared before the start, because the thread's loop tests it first and would end at
        // once.
        ticker_->stopped = false;
        ticker_->start();
        if (heartbeat_->isActive())
            heartbeat_->stop();
        if (showDisconnectDialog) {
            // The main window goes first; the box then comes up as the window on top.
            emit SendServiceDisConnect(false);
            dialog_->showLost();
            MyLogger::log_qCritical("WebsocketClient,onDisConnected()", "serviceDisconnect->show()",
                                    QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"));
        }
        return;
    }
    buildUrl();
    socket_->open(url);
    emit SendServiceIP_Port(service_->ip, service_->port);
    MyLogger::log_qCritical("WebsocketClient,onDisConnected()", "newIpAddress != ", service_->ip);
}

// Runs on each beat of the ticker, about every 2 seconds. Each beat reopens the socket, and the
// third also starts a search.
void WebsocketClient::ReceiveSignal()
{
    if (connected || closing)
        return;
    retryCount += 1;
    buildUrl();
    socket_->open(url);
    if (rediscoverArmed && retryCount >= 3) {
        // Disarmed while the search runs, so that the following beats only reopen the socket. The
        // answer arms it again and restarts the count at 0.
        rediscoverArmed = false;
        rediscover([this](bool found) {
            retryCount = 0;
            rediscoverArmed = true;
            // The socket may have connected during the search; reopening it then would break a
            // working connection.
            if (connected || closing)
                return;
            if (found) {
                emit SendServiceIP_Port(service_->ip, service_->port);
                MyLogger::log_qCritical("WebsocketClient,ReceiveSignal()", "newIpAddress != ", service_->ip);
            }
            buildUrl();
            socket_->open(url);
        });
    }
}

void WebsocketClient::closeClient()
{
    ticker_->stopped = true;
    // Set before the socket is closed, so that the disconnect is not taken for a loss and no
    // search begins.
    closing = true;
    if (connected && socket_)
        socket_->close(QWebSocketProtocol::CloseCodeNormal, QString());
}
