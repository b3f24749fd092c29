#include "TestFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QHostAddress>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include "Look.h"
#include "MultiLayerParameters.h"
#include "ToothProblemStore.h"
#include "quillon/testing/TestSupport.h"

namespace {

// The client's own settings (the notice's "NoPrompt") go to a folder of this test program,
// never to the user's.
struct OwnConfigHome {
    // dir is initialised before this body runs, and the global object is built before main(), so
    // the variable is in place before a test opens its settings.
    OwnConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    QTemporaryDir dir;
} ownConfigHome;

}  // namespace

QString shippedClientFolder() { return QStringLiteral(QUILLON_TEST_BIN_DIR "/AIrelease"); }

ClientFolder::ClientFolder(const QString &language, bool withTranslation)
{
    static bool resources = false;
    if (!resources) {
        initBrevantResources();
        applyBrevantStyleSheet();
        resources = true;
    }
    // Language, translation reset and program folder must all be in place before the next
    // translate(), which loads its table once and then keeps it.
    currentLanguage = language;
    resetTranslationForTests();
    ToothProblemStore::instance().resetForTests();
    MultiLayerParameters::instance() = MultiLayerParameters();
    setProgramFolderForTests(m_dir.path());
    if (withTranslation) {
        QDir().mkpath(m_dir.path() + "/translation");
        for (const char *name : {"en_us.txt", "zh_cn.txt", "disclaimer_us.txt", "disclaimer_cn.txt"})
            QFile::copy(shippedClientFolder() + "/translation/" + name, m_dir.path() + "/translation/" + name);
    }
}

QString ownLoopbackAddress(int index)
{
    const qint64 pid = QCoreApplication::applicationPid();
    return QStringLiteral("127.%1.%2.%3").arg(20 + pid % 200).arg(1 + (pid / 200) % 250).arg(1 + index % 250);
}

AiServer::AiServer(const QString &address, const QStringList &arguments) : m_address(address)
{
    m_process = std::make_unique<quillon::testing::TestProcess>(QStringLiteral("AiServerStandin"));
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QStringLiteral(QUILLON_TEST_BIN_DIR "/AiServerStandin"), QStringList{"--bind", address} + arguments);
    // The wait also ends when the process stops early, so the output is checked once more to tell
    // a ready server from a dead one.
    m_started = quillon::testing::waitUntil(
        [this] {
            m_output += m_process->readAllStandardOutput();
            return m_output.contains("listening on") || m_process->state() == QProcess::NotRunning;
        },
        std::chrono::milliseconds(quillon::testing::scaledMs(30000))) &&
                m_output.contains("listening on");
}

QStringList AiServer::requests()
{
    // Output is added to what was read before, so each call returns the requests since the start,
    // not just the new ones.
    m_output += m_process->readAllStandardOutput();
    QStringList found;
    for (const QByteArray &line : m_output.split('\n')) {
        if (line.startsWith("request "))
            found.append(QString::fromUtf8(line.mid(8)));
    }
    return found;
}

ServerSetting::ServerSetting(const QString &address)
{
    const QString path = m_dir.path() + "/Brevant.ini";
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("Server/Address", address);
    // Puts the file on disk before the variable points the client to it.
    settings.sync();
    qputenv("QUILLON_BREVANT_CONFIG", path.toUtf8());
}

ServerSetting::~ServerSetting() { qunsetenv("QUILLON_BREVANT_CONFIG"); }

QString writeFilm(const QString &folder, int width, int height)
{
    QImage film(width, height, QImage::Format_RGB32);
    film.fill(QColor(40, 40, 40));
    QPainter painter(&film);
    painter.setBrush(QColor(220, 220, 220));
    // The ellipse keeps a quarter of the size free on each side: a 400x200 film gets one of
    // 200x100 in the middle.
    painter.drawEllipse(film.rect().adjusted(width / 4, height / 4, -width / 4, -height / 4));
    painter.end();
    const QString path = folder + "/film.png";
    film.save(path);
    return path;
}

ReplyServer &ReplyServer::instance()
{
    static ReplyServer *server = new ReplyServer;  // lives as long as the program
    return *server;
}

ReplyServer::ReplyServer() : m_address(ownLoopbackAddress(240)), m_server(new QTcpServer)
{
    setBody("{\"shapes\": []}");
    if (!m_server->listen(QHostAddress(m_address), 8001))
        qWarning("the reply server cannot listen on %s:8001", qPrintable(m_address));
    QObject::connect(m_server, &QTcpServer::newConnection, [this] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in pieces; they are gathered on the socket itself, so
                // connections do not mix and the buffer goes away with its socket.
                QByteArray data = socket->property("data").toByteArray() + socket->readAll();
                socket->setProperty("data", data);
                const int end = data.indexOf("\r\n\r\n");
                if (end < 0 || socket->property("answered").toBool())
                    return;
                qint64 length = 0;
                for (const QByteArray &line : data.left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n": with the header end at 100 and a length of
                // 20, the answer waits for 124 bytes.
                if (data.size() - end - 4 < length)
                    return;
                // Later bytes on this connection then neither count as a request nor bring a
                // second answer.
                socket->setProperty("answered", true);
                ++m_requests;
                socket->write(m_answer);
                socket->disconnectFromHost();
            });
        }
    });
}

void ReplyServer::setBody(const QByteArray &body, qint64 announcedLength, bool withLength)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    // A body of 2 bytes with announcedLength 10 is sent as a reply that breaks off early.
    if (withLength)
        head += "Content-Length: " + QByteArray::number(announcedLength < 0 ? body.size() : announcedLength) + "\r\n";
    m_answer = head + "Connection: close\r\n\r\n" + body;
}
