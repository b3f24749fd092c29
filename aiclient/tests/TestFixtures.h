#pragma once
// Shared set-up of the client's tests: resources, a fresh store and parameters, the program
// folder with the shipped client files, and the analysis server stand-in on its own address.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <quillon/testing/TestProcess.h>

class QTcpServer;

// Registers resources and gives the application the client's style sheet (once), resets the
// store, the display parameters and the translation, and
// makes a temporary folder the program folder holding a copy of the shipped client files.
class ClientFolder
{
public:
    explicit ClientFolder(const QString &language = QStringLiteral("en_us"), bool withTranslation = true);
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Folder of the shipped client files in the build (bin/AIrelease).
QString shippedClientFolder();

// A loopback address of this process alone, so that tests on the fixed port run side by side.
QString ownLoopbackAddress(int index);

// The stand-in on address:8001 with extra arguments; records what it prints. It ends with the
// test, and an end other than exit code 0 fails it.
class AiServer
{
public:
    AiServer(const QString &address, const QStringList &arguments = {});
    bool started() const { return m_started; }
    QString address() const { return m_address; }
    // The "request {...}" lines printed so far, without the word "request".
    QStringList requests();

private:
    QString m_address;
    std::unique_ptr<quillon::testing::TestProcess> m_process;
    QByteArray m_output;
    bool m_started = false;
};

// The test program's own analysis server, in this process on port 8001 of an address of its own:
// every request is read whole and answered with the bytes last set, then the connection closes.
class ReplyServer
{
public:
    // The one server of the test program, started on first use.
    static ReplyServer &instance();
    QString address() const { return m_address; }
    // The whole answer: status line, headers and body as they go on the wire.
    void setAnswer(const QByteArray &answer) { m_answer = answer; }
    // A 200 answer with a JSON body; announcedLength < 0 announces the body's own length, and
    // withLength false sends none (the body then ends where the connection closes).
    void setBody(const QByteArray &body, qint64 announcedLength = -1, bool withLength = true);
    int requests() const { return m_requests; }

private:
    ReplyServer();
    QString m_address;
    QByteArray m_answer;
    int m_requests = 0;
    QTcpServer *m_server;
};

// Points the client at address through a settings file of its own.
class ServerSetting
{
public:
    explicit ServerSetting(const QString &address);
    ~ServerSetting();

private:
    QTemporaryDir m_dir;
};

// A film of the given size written as PNG into folder; returns its path.
QString writeFilm(const QString &folder, int width, int height);
