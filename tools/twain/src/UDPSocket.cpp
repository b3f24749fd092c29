#include "UDPSocket.h"

#include <QDebug>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "TwainSettings.h"

UDPSocket::UDPSocket(QObject *parent) : QThread(parent) {}

UDPSocket::~UDPSocket()
{
    wait();
    closeSocket();
}

void UDPSocket::run()
{
    qInfo() << "UDPSocket.cpp" << "run Start ->" << "";
    port_ = twain::settingInt("UDP/Port");
    qInfo() << "UDPSocket.cpp" << "InitUDP Start ->" << port_;
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    qInfo() << "UDPSocket.cpp" << "InitUDP End ->" << "";
}

void UDPSocket::send(const char *payload, const char *what)
{
    // A notice never goes out before the set-up is done.
    if (isRunning())
        wait();
    qInfo() << "UDPSocket.cpp" << QString(what) + " Start " << "";
    if (socket_ >= 0) {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(socket_, payload, 4, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    qInfo() << "UDPSocket.cpp" << QString(what) + " End " << "";
}

void UDPSocket::UDPSendDataScan()
{
    send("1001", "UDPSendDataScan");
}

void UDPSocket::UDPSendDataClose()
{
    send("1000", "UDPSendDataClose");
}

void UDPSocket::closeSocket()
{
    const int fd = socket_.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}
