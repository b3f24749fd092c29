#include "Patient/PatientPageFetch.h"

#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"

PatientPageFetch::PatientPageFetch(QObject *parent)
    : QObject(parent), newest_(std::make_shared<std::atomic<quint64>>(0))
{
}

PatientPageFetch::~PatientPageFetch()
{
    cancel();
    delete queue_;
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

void PatientPageFetch::ask(const Service &service, Request request, Done done)
{
    const quint64 ticket = ++ticket_;
    newest_->store(ticket);
    if (!queue_)
        queue_ = new JobQueue(this);
    auto answer = std::make_shared<Answer>();
    queue_->post(
        [worker = service.forWorker(), request = std::move(request), answer, ticket, newest = newest_]() mutable {
            if (newest->load() != ticket)
                return QVariant();  // superseded before it was sent
            answer->code = request(worker, &answer->page);
            return QVariant();
        },
        [this, answer, ticket, done = std::move(done)](const QVariant &) {
            if (ticket != ticket_) {
                MyLogger::log_qInfo("PatientPageFetch", "answer of a superseded ask dropped", int(answer->code));
                return;
            }
            setLoading(false);
            if (done)
                done(*answer);
        });
    setLoading(true);
}

void PatientPageFetch::page(const Service &service, const PatientQuery &q, Done done)
{
    ask(
        service,
        [q](Service &worker, Service::PatientPage *page) {
            return worker.fetchPatientPage(page, q.doctor, q.content, q.sortName, q.sortType, q.searchType,
                                           q.newDateFrom, q.newDateTo, q.ageFrom, q.ageTo, q.sex, q.pageNow,
                                           q.pageSize);
        },
        std::move(done));
}

void PatientPageFetch::handOver(const Service &service, const StartUp::PatientQuery &f, const QString &doctor,
                                Done done)
{
    ask(
        service,
        [f, doctor](Service &worker, Service::PatientPage *page) {
            return worker.fetchPatientCmdline(page, doctor, f.firstName, f.lastName, f.patientId, f.sex,
                                              f.accessionNumber, f.birthday);
        },
        std::move(done));
}
