#pragma once
// Shared set-up of the client's tests: resources, a fresh store and parameters, the program
// folder with the shipped client files, and the analysis server stand-in on its own address.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <quillon/testing/TestProcess.h>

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
