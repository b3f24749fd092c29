#pragma once
// One simulated Kovo device on one loopback address: takes one connection at a time, answers
// the workstation's frames as its script says and logs every received frame in hex.
#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVector>

class QTcpServer;
class QTcpSocket;

struct DeviceScript {
    QVector<int> version{0, 1, 0, 9};  // language, major, minor, patch
    bool noVersion = false;            // never answer the version inquiry
    bool silent = false;               // never answer anything
    int silentAfter = -1;              // answer only this many frames in all, then nothing
    bool refuse = false;               // do not listen at all
    int openType = 20;                 // 19, 20, or 0 for no image after 18
    int openDelayMs = 50;              // between 17, 18 and the image
    float factor = 0.05f;
    QVector<int> time{2026, 1, 2, 3, 4, 5};
    // Once each: unknown twoinone split negative huge lose (answers to a heartbeat); drop stall
    // headonly oversize (the next image message, also one sent again; oversize: its header claims
    // 500,000,000 bytes); lastrecordlies spoiledrecord (the next stored-image message).
    QStringList faults;
    int dropPauseMs = 1500;
    bool slowSync = false;             // stored images in 1000-byte chunks every 100 ms
    int slowImageBytes = 0;            // image messages in chunks of this many bytes (0: whole)
    int slowImageMs = 0;               // one chunk every this many ms
    bool garbage = false;              // every frame answered with a text that is no message
    bool stallPackage = false;         // no answer to a package frame
    QString packageName;               // expected package name and MD5 (hex); empty: not checked
    QString packageMd5;
    QVector<int> announce;             // sent as 23 right after each connection when set
    QVector<int> want;                 // asked for with 24 after a list frame when set
    // Answers to the next heartbeats, one each: a header of TYPE claiming BYTES, then that many
    // bytes sent in chunks for as long as the connection stays.
    QVector<QPair<int, int>> claims;
};

class Device : public QObject
{
public:
    Device(const DeviceScript &script, const QVector<QByteArray> &images, const QString &logPath);
    bool listen(const QString &address, quint16 port);

private:
    void accept();
    void onRead();
    void handle(int type, const QByteArray &frame);
    void send(const QByteArray &bytes);
    bool takeFault(const QString &name);
    void log(const QByteArray &line);
    QByteArray head(int index) const;
    QByteArray imageMessage() const;
    void sendImage();
    void sendInChunks(const QByteArray &message, int chunk, int everyMs);
    void sendClaim(int type, int length);

    DeviceScript m_script;
    QVector<QByteArray> m_images;
    QFile m_log;
    QTcpServer *m_server;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QByteArray m_dropRest;
    bool m_busy = false;  // sending a long message: frames are logged, not answered
};
