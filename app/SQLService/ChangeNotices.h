#pragma once
// The data server's change notices (a kind and a value) as the notice socket of one client
// hears them, for the pages that act on them themselves (the diagnosis page and the report
// editor follow images deleted on another workstation). GUI thread.
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <memory>

// Notices heard, by patient; read on any thread (a worker's check of a record asks the server
// again when the count changed while its answer was on its way).
class NoticeCounts
{
public:
    quint64 of(const QString &patientGuid) const
    {
        QMutexLocker hold(&lock_);
        return counts_.value(patientGuid);
    }
    void add(const QString &patientGuid)
    {
        QMutexLocker hold(&lock_);
        ++counts_[patientGuid];
    }

private:
    mutable QMutex lock_;
    QHash<QString, quint64> counts_;
};

class ChangeNotices : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void relay(const QString &kind, const QString &value)
    {
        if (kind == QLatin1String("deletePatientLogic") || kind == QLatin1String("deleteImageLogic"))
            counts_->add(value);
        else if (kind == QLatin1String("updateImage"))
            changes_->add(value);
        emit notice(kind, value);
    }
    // How many deletion notices (of the patient or one of its images) were heard for the patient:
    // an answer asked before the count changed may tell of a record deleted since.
    quint64 deletions(const QString &patientGuid) const { return counts_->of(patientGuid); }
    std::shared_ptr<const NoticeCounts> deletionCounts() const { return counts_; }
    // The image change notices ("updateImage") heard, by patient.
    std::shared_ptr<const NoticeCounts> changeCounts() const { return changes_; }
    // The notice socket is connected (again): notices sent while it was down were missed.
    void relayConnected() { emit connected(); }

signals:
    void notice(QString kind, QString value);
    void connected();

private:
    std::shared_ptr<NoticeCounts> counts_ = std::make_shared<NoticeCounts>();
    std::shared_ptr<NoticeCounts> changes_ = std::make_shared<NoticeCounts>();
};
