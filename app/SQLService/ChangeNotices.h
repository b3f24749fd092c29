#pragma once
// The data server's change notices (a kind and a value) as the notice socket of one client
// hears them, for the pages that act on them themselves (the diagnosis page and the report
// editor follow images deleted on another workstation). GUI thread.
#include <QHash>
#include <QObject>
#include <QString>

class ChangeNotices : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void relay(const QString &kind, const QString &value)
    {
        if (kind == QLatin1String("deletePatientLogic") || kind == QLatin1String("deleteImageLogic"))
            ++deletions_[value];
        emit notice(kind, value);
    }
    // How many deletion notices (of the patient or one of its images) were heard for the patient:
    // an answer asked before the count changed may tell of a record deleted since.
    quint64 deletions(const QString &patientGuid) const { return deletions_.value(patientGuid); }
    // The notice socket is connected (again): notices sent while it was down were missed.
    void relayConnected() { emit connected(); }

signals:
    void notice(QString kind, QString value);
    void connected();

private:
    QHash<QString, quint64> deletions_;
};
