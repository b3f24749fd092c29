/*
 * Runs each server request as a job on a queue created at the first ask, and uses a rising ticket
 * number to decide whose answer still counts. The owner's side keeps the number in ticket_, while
 * newest_ is a shared atomic copy that jobs read on the worker and that can outlive this object.
 * page() and handOver() both go through run(), which checks the ticket before the work and again
 * before done.
 */
#include "Patient/PatientPageFetch.h"

#include <QPointer>

#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"

PatientPageFetch::PatientPageFetch(QObject *parent)
    : QObject(parent), newest_(std::make_shared<std::atomic<quint64>>(0))
{
}

PatientPageFetch::~PatientPageFetch()
{
    newest_->store(++ticket_);
    if (!queue_)
        return;
    if (queue_->pending() == 0) {
        delete queue_;
        return;
    }
    // A request under way may wait on a server that does not answer: the queue goes once it
    // has ended, and nothing of its answer reaches this object.
    queue_->setParent(nullptr);
    // The queue is its own receiver, so this connection survives the object; without the detaching
    // above, QObject would delete the queue as a child.
    connect(queue_, &JobQueue::drained, queue_, &QObject::deleteLater);
}

void PatientPageFetch::setLoading(bool on)
{
    if (loading_ == on)
        return;
    loading_ = on;
    emit loadingChanged(on);
}

void PatientPageFetch::cancel()
{
    newest_->store(++ticket_);
    setLoading(false);
}

void PatientPageFetch::run(const Service &service, Work work, std::function<void()> done)
{
    // With ticket 3 under way, a new ask takes 4: job 3 then finds 4 in newest_ and counts as
    // superseded.
    const quint64 ticket = ++ticket_;
    newest_->store(ticket);
    if (!queue_)
        queue_ = new JobQueue(this);
    QPointer<PatientPageFetch> self(this);
    queue_->post(
        [worker = service.forWorker(), work = std::move(work), ticket, newest = newest_]() mutable {
            const Superseded superseded = [ticket, newest] { return newest->load() != ticket; };
            if (!superseded())
                work(worker, superseded);
            return QVariant();
        },
        [self, ticket, done = std::move(done)](const QVariant &) {
            if (!self)
                return;
            // Loading stays untouched here, since it belongs to the newer ask or cancel() has
            // already cleared it.
            if (ticket != self->ticket_) {
                MyLogger::log_qInfo("PatientPageFetch", "answer of a superseded ask dropped", int(ticket));
                return;
            }
            // Cleared before done, so that an ask started inside done keeps its own loading state.
            self->setLoading(false);
            if (done)
                done();
        });
    setLoading(true);
}

void PatientPageFetch::page(const Service &service, const PatientQuery &q, Done done)
{
    // Shared by both lambdas: the worker fills it before done reads it, so it needs no lock.
    auto answer = std::make_shared<Answer>();
    run(
        service,
        [q, answer](Service &worker, const Superseded &) {
            answer->code = worker.fetchPatientPage(&answer->page, q.doctor, q.content, q.sortName, q.sortType,
                                                   q.searchType, q.newDateFrom, q.newDateTo, q.ageFrom, q.ageTo,
                                                   q.sex, q.pageNow, q.pageSize);
        },
        [answer, done = std::move(done)] {
            if (done)
                done(*answer);
        });
}

void PatientPageFetch::handOver(const Service &service, const StartUp::PatientQuery &f, const QString &doctor,
                                Done done)
{
    auto answer = std::make_shared<Answer>();
    run(
        service,
        [f, doctor, answer](Service &worker, const Superseded &) {
            answer->code = worker.fetchPatientCmdline(&answer->page, doctor, f.firstName, f.lastName, f.patientId,
                                                      f.sex, f.accessionNumber, f.birthday);
        },
        [answer, done = std::move(done)] {
            if (done)
                done(*answer);
        });
}
