#pragma once
// The data-server client: the server address and connection settings, the logged-in staff
// member, the clinic cache and one operation per endpoint. Every operation posts one JSON body
// through its own HTTPJSON and returns the reply's "code" (1000 success, 800 no answer, 0 no
// numeric code).
#include <QByteArray>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

#include "Records/Clinic.h"
#include "Records/Doctor.h"
#include "Records/KovoVersion.h"

class Patients;
class QWidget;

// Security-question answers: (question number, answer) in order.
using QuestionList = QList<QPair<int, QString>>;

class Service
{
public:
    explicit Service(QWidget *parent = nullptr);
    explicit Service(std::nullptr_t) : Service(static_cast<QWidget *>(nullptr)) {}
    // With the patient cache that the patient queries fill.
    explicit Service(Patients *patients, QWidget *parent = nullptr);

    // ---- address and reachability --------------------------------------------------------
    void loadServerAddress();
    void setServerAddress(QString ip, QString port);
    bool connectServer(QString ip, QString port, bool adopt);
    bool isConnected();
    QString rediscoverByMac(QString oldIp);

    // Finds the address that now carries a MAC: (last known ip, port, mac) -> ip or "".
    // Installed by the MAC-to-IP helper; without one a moved server is not found.
    using MacLookup = std::function<QString(const QString &, const QString &, const QString &)>;
    static void setMacLookup(MacLookup lookup);

    // ---- pictures inside bodies ----------------------------------------------------------
    static QByteArray imageToJpegBase64(QImage image, int quality);
    static QByteArray imageToPngBase64(QImage image, int quality);

    // ---- request/reply pattern -----------------------------------------------------------
    // Posts body to path and returns the code; on 1000 *data gets "data" (undefined when
    // missing). Any other code is logged as a failure with the redacted body and the reply.
    int request(const QString &path, const QString &body, QJsonValue *data = nullptr);
    static QString jsonText(const QJsonObject &object, bool compact = false);
    static QString jsonText(const QJsonArray &array, bool compact = false);
    // The reply's code: a numeric "code", else 0.
    static int replyCode(const QJsonObject &reply);
    // A body text with every "password" and "answer" member (at any depth) blanked.
    static QString redactForLog(const QString &body);
    void logFailure(const QString &path, const QString &body, const QJsonObject &reply) const;

    // ---- small endpoints -----------------------------------------------------------------
    bool addClientInfo();
    int queryClinic(Clinic &clinic);
    int updateClinic(Clinic clinic);
    static QString questionListJson(const QuestionList &list);
    int addQuestion(const QuestionList &list, int *state);
    int checkQuestion(const QuestionList &list, bool *ok);
    int queryQuestion(QuestionList &out);
    int getDcfState(QString &state);
    int setDcfState(QString state);
    int checkDisk(qint64 *freeBytes);
    int getQrcode(QString &url);
    int checkKovoVersion(std::vector<KovoVersion> &out);
    bool versionAnalysis(QJsonArray list, std::vector<KovoVersion> &out);
    bool addKovoCount(int id);

    // ---- state ---------------------------------------------------------------------------
    QString mode;          // "httpCommunication": "2" selects Postwire
    int connectTime = 3;   // seconds, at least 3
    QString ip;
    QString port;
    QString baseUrl;       // "http://" + ip + ":" + port
    Doctor doctor;         // the logged-in staff member
    QWidget *parent = nullptr;
    Clinic clinic;         // cache, valid when clinic.queried
    Patients *patients = nullptr;

private:
    void rebuildBaseUrl();
    QString post(const QString &path, const QString &body, const QString &toIp, const QString &toPort) const;
};
