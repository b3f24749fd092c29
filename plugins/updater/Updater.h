#pragma once
// Checks the update list for a new AI client and installs it.
#include "UpdaterSettings.h"

#include <QObject>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

class Updater : public QObject
{
    Q_OBJECT

public:
    Updater(const QString &clientFolder, const QString &installedVersion,
            const UpdaterSettings &settings = UpdaterSettings::load(), QObject *parent = nullptr);
    ~Updater() override;

    // Asks the server for the update list and runs the whole check; returns when done.
    void checkUpdate();
    // Downloads the archive of version from url into the staging folder and installs it.
    void downloadUpdate(const QString &url, const QString &version);
    // The most of a download held in memory at once.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;

public slots:
    void onCheckUpdateFinished();

private:
    // A GET bounded by the transfer time-out and the whole-request bound of the settings.
    QNetworkReply *get(const QString &url);
    // The text of a failed request: its bound or its network error.
    QString failureText(const QNetworkReply *reply) const;
    void showUpdateResult(const QString &text, bool success);
    static QString listProblemText(int problem);

    QNetworkAccessManager *m_network;
    QString m_installedVersion;
    QString m_clientFolder;
    UpdaterSettings m_settings;
};
