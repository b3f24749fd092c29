#pragma once
// Asks the data server on a worker thread (a job queue with its own copy of the client, as the
// saves do), so the window goes on while an answer is awaited: pages of a patient list, or any
// other request of a page. A newer ask supersedes every older one: an older ask not yet sent is
// never sent, one of several requests stops after the request under way, and the answer of one
// already under way is dropped, so only the newest ask is answered.
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "Main/StartUp.h"
#include "Patient/PatientQuery.h"
#include "Records/Patient.h"
#include "SQLService/Service.h"

class JobQueue;

class PatientPageFetch : public QObject
{
    Q_OBJECT
public:
    struct Answer {
        int code = 0;  // the reply's code; 1000 with the page
        Service::PatientPage page;
    };
    using Done = std::function<void(const Answer &)>;
    // True once a newer ask came or the asks were dropped; safe on the worker.
    using Superseded = std::function<bool()>;
    // Runs on the worker with the worker's own copy of the client; it touches no widget and
    // nothing the GUI thread changes, only what it shares with its done.
    using Work = std::function<void(Service &worker, const Superseded &superseded)>;

    explicit PatientPageFetch(QObject *parent = nullptr);
    // Never waits: an ask under way ends on its own and its answer is dropped.
    ~PatientPageFetch() override;

    // One page of the list ("/patient/page" with the query's fields).
    void page(const Service &service, const PatientQuery &query, Done done);
    // The patients a hand-over names ("/patient/cmdline").
    void handOver(const Service &service, const StartUp::PatientQuery &fields, const QString &doctor, Done done);
    // Any other requests; done runs on this object's thread when this is still the newest ask.
    void run(const Service &service, Work work, std::function<void()> done);
    // Drops what was asked: no answer comes.
    void cancel();
    // The newest ask is not answered yet.
    bool loading() const { return loading_; }

signals:
    void loadingChanged(bool loading);

private:
    void setLoading(bool on);

    JobQueue *queue_ = nullptr;
    // The newest ask, read by the worker to skip asks superseded before they were sent.
    std::shared_ptr<std::atomic<quint64>> newest_;
    quint64 ticket_ = 0;
    bool loading_ = false;
};
