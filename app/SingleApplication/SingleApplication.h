#pragma once
// An application object that detects a second running copy through a named shared-memory
// segment and passes a short message from the second copy to the first by polling.
#include <QApplication>
#include <QObject>
#include <QSharedMemory>
#include <QString>

class QTimer;

// The segment and its message protocol: one flag byte ("0" idle, "1" a message waits) followed
// by the message in UTF-8 and a trailing "0", cut to the segment's size.
class SharedMessageChannel : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultSize = 1024;

    // Attaches to the segment of the key (running: another copy holds it) or creates it with
    // the given size, holding "0".
    explicit SharedMessageChannel(const QString &key, int size = kDefaultSize, QObject *parent = nullptr);

    bool isRunning() const { return running; }
    bool isCreated() const { return created; }
    // False in the first copy; otherwise writes the message and returns true.
    bool sendMessage(const QString &message);
    // The segment's bytes.
    QByteArray contents();

signals:
    void messageAvailable(QString message);

public slots:
    // Polls the segment (first copy): a waiting message is announced and the flag reset.
    void checkForMessage();

private:
    QSharedMemory memory;
    bool running = false;
    bool created = false;
};

class SingleApplication : public QApplication
{
    Q_OBJECT

public:
    SingleApplication(int &argc, char **argv, const QString &key);

    bool isRunning() const;
    bool sendMessage(const QString &message);
    // The notice of the running program for an edition index.
    static QString runningNotice(const QString &edition);
    static QString programName(const QString &edition);

signals:
    void messageAvailable(QString message);

public slots:
    void checkForMessage();
    void receiveMessage(QString &message);

private:
    SharedMessageChannel *channel = nullptr;
    QTimer *timer = nullptr;
};
