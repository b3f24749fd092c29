#include "Report/PrintingQueue.h"

#include <cups/cups.h>

#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QSysInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PrintQueue {
namespace {

// The queue's state and its message, asked of the scheduler.
void readState(http_t *http, const QByteArray &queue, Submission &into)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.constData());
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char *const wanted[] = {"printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/");
    if (!response)
        return;
    if (ipp_attribute_t *state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
        into.stopped = ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t *message = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT)) {
        // The scheduler's defaults are English words for what the program says in its own language.
        const QString text = QString::fromUtf8(ippGetString(message, 0, nullptr)).trimmed();
        if (text != QLatin1String("Paused") && text != QLatin1String("Rejecting Jobs"))
            into.state = text;
    }
    ippDelete(response);
}

QString lastError() { return QString::fromUtf8(cupsLastErrorString()).trimmed(); }

// Every job is recorded before it is asked for (one file each, "<host>-<pid>-<token>" holding the
// scheduler, the queue, the job's name carrying the token, the job's number once the scheduler
// answered (0 before), and the machine and the boot it was made in) until it is released or
// cancelled, so that a start after a program ended in between finds it at the scheduler, by its
// number or by its name, and cancels it. Workstations sharing a home folder judge only their own
// records, also where they have the same name (a cloned installation keeps its host name).
QString heldFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/quillon/held-print-jobs";
}
QString heldFile(const QByteArray &token)
{
    return heldFolder() + QStringLiteral("/%1-%2-%3").arg(QSysInfo::machineHostName()).arg(::getpid()).arg(
                              QString::fromLatin1(token));
}

QByteArray newToken()
{
    const quint64 value = QRandomGenerator::system()->generate64();
    return "q" + QByteArray::number(value, 16).rightJustified(16, '0');
}

// The job's name at the scheduler: the title and the token, which no other job has.
QByteArray markedName(const QString &title, const QByteArray &token) { return title.toUtf8() + " [" + token + ']'; }

// Whole or not at all: a program killed while writing leaves the record before. Not synced: it is
// for a program that ends, not a machine, and a wait for the disk would hold the hand-over.
bool rememberHeld(const QByteArray &token, const QByteArray &queue, const QByteArray &name, int job)
{
    if (QDir().mkpath(heldFolder()))
        ::chmod(QFile::encodeName(heldFolder()).constData(), 0700);  // the reports' names are no one else's
    const QString path = heldFile(token);
    QFile file(path + ".part");
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QByteArray(cupsServer()) + '\n' + queue + '\n' + name + '\n' + QByteArray::number(job) +
                            '\n' + QSysInfo::machineUniqueId() + '\n' + QSysInfo::bootUniqueId();
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    if (!written || std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        file.remove();
        return false;
    }
    return true;
}

void forgetHeld(const QByteArray &token) { QFile::remove(heldFile(token)); }

// The queues of the scheduler on this connection.
Destinations destinationsOn(http_t *http)
{
    Destinations result;
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char *const wanted[] = {"printer-name", "printer-type"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/");
    if (!response) {
        result.error = lastError();
        return result;
    }
    result.reached = true;
    // One group of attributes for each queue: its name, and its type telling the default.
    QString name;
    bool preferred = false;
    const auto take = [&] {
        if (name.isEmpty())
            return;
        result.names << name;
        if (preferred && result.preferred.isEmpty())
            result.preferred = name;
        name.clear();
        preferred = false;
    };
    for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
        const char *attribute = ippGetName(a);
        if (!attribute) {
            take();
            continue;
        }
        if (!strcmp(attribute, "printer-name") && ippGetValueTag(a) == IPP_TAG_NAME)
            name = QString::fromUtf8(ippGetString(a, 0, nullptr));
        else if (!strcmp(attribute, "printer-type") && ippGetValueTag(a) == IPP_TAG_ENUM)
            preferred = (ippGetInteger(a, 0) & CUPS_PRINTER_DEFAULT) != 0;
    }
    take();
    ippDelete(response);
    return result;
}

// A connection to the scheduler whose every wait ends after stallMs without progress (the
// scheduler stopped while the job is handed over); *stalled tells that it did.
http_t *boundedConnection(int stallMs, bool *stalled)
{
    http_t *http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, stallMs, nullptr);
    if (!http)
        return nullptr;
    httpSetTimeout(
        http, stallMs / 1000.0,
        [](http_t *, void *data) {
            *static_cast<bool *>(data) = true;
            return 0;  // give up
        },
        stalled);
    return http;
}

// A request on a connection of its own, on a thread that waits for the scheduler's answer up to
// kLingerMs, so a scheduler that goes on later still gets it whole (one given up by its client
// is dropped); the caller may wait for the answer up to a bound of its own.
constexpr int kLingerMs = 10 * 60 * 1000;
struct Lingering {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    bool ok = false;
    QString error;
};
std::shared_ptr<Lingering> lingering(std::function<bool(http_t *)> request)
{
    auto state = std::make_shared<Lingering>();
    std::thread([state, request] {
        bool stalled = false;
        bool ok = false;
        QString error;
        if (http_t *http = boundedConnection(kLingerMs, &stalled)) {
            ok = request(http) && !stalled;
            error = lastError();
            httpClose(http);
        } else {
            error = QString::fromLocal8Bit(strerror(errno));
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->done = true;
        state->ok = ok;
        state->error = error;
        state->answered.notify_all();
    }).detach();
    return state;
}

// Create-Job on a connection of its own that waits for the answer up to kLingerMs, the caller up
// to stallMs: a job the scheduler makes after the caller gave up gets no document, so it is
// cancelled as soon as its number comes. answered is false when the caller gave up. The job's
// record is written before the ask and gets its number with the answer; asked is called on the
// asking thread once the request is sent, if the caller still waits.
struct Created {
    bool answered = false;
    int job = 0;
    ipp_status_t status = IPP_STATUS_OK;
    QString error;
};
Created createJob(ipp_t *request, const QByteArray &resource, const QByteArray &queue, const QByteArray &name,
                  const QByteArray &token, int stallMs, std::function<void()> asked)
{
    struct State {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool abandoned = false;
        Created created;
    };
    // Without a record (a full or read-only data folder) the report is still printed; only a
    // program killed before the release would then leave its job held.
    if (!rememberHeld(token, queue, name, 0))
        qWarning("Printing: the print job could not be recorded in %s", qPrintable(heldFolder()));
    auto state = std::make_shared<State>();
    std::thread([state, request, resource, queue, name, token, asked] {
        Created created;
        created.answered = true;
        bool stalled = false;
        http_t *http = boundedConnection(kLingerMs, &stalled);
        if (http) {
            bool sent = cupsSendRequest(http, request, resource.constData(), ippLength(request)) == HTTP_STATUS_CONTINUE;
            if (sent && asked) {
                // Under the lock the caller is still waiting, with all it passed.
                const std::lock_guard<std::mutex> lock(state->mutex);
                if (!state->abandoned)
                    asked();
            }
            if (ipp_t *response = sent ? cupsGetResponse(http, resource.constData()) : nullptr) {
                if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE)
                    if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
                        created.job = ippGetInteger(id, 0);
                ippDelete(response);
            }
            ippDelete(request);
            if (created.job > 0)
                rememberHeld(token, queue, name, created.job);
            else if (!stalled)
                forgetHeld(token);  // refused: no job was made
            created.status = stalled ? IPP_STATUS_ERROR_SERVICE_UNAVAILABLE : cupsLastError();
            created.error = lastError();
        } else {
            ippDelete(request);
            forgetHeld(token);
            created.status = IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
            created.error = QString::fromLocal8Bit(strerror(errno));
        }
        bool abandoned = false;
        {
            const std::lock_guard<std::mutex> lock(state->mutex);
            state->done = true;
            state->created = created;
            abandoned = state->abandoned;
            state->answered.notify_all();
        }
        if (abandoned && created.job > 0 && cupsCancelJob2(http, queue.constData(), created.job, 0) == IPP_STATUS_OK)
            forgetHeld(token);
        if (http)
            httpClose(http);
    }).detach();
    std::unique_lock<std::mutex> lock(state->mutex);
    if (!state->answered.wait_for(lock, std::chrono::milliseconds(stallMs), [&] { return state->done; })) {
        state->abandoned = true;
        return {};
    }
    return state->created;
}

// Asks the scheduler to cancel the job, whenever it answers.
void cancelLater(const QByteArray &queue, int job, const QByteArray &token)
{
    lingering([queue, job, token](http_t *http) {
        if (cupsCancelJob2(http, queue.constData(), job, 0) != IPP_STATUS_OK)
            return false;
        forgetHeld(token);
        return true;
    });
}

}  // namespace

Options jobOptions(const Choice &choice, const QPageLayout &layout)
{
    Options options;
    const auto add = [&options](const QByteArray &name, const QByteArray &value) { options.append({name, value}); };
    add("media", layout.pageSize().key().toUtf8());
    if (choice.copies > 1) {
        add("copies", QByteArray::number(choice.copies));
        add("multiple-document-handling", choice.collate ? "separate-documents-collated-copies"
                                                         : "separate-documents-uncollated-copies");
        add("Collate", choice.collate ? "True" : "False");
    }
    add("sides", "one-sided");
    if (layout.orientation() == QPageLayout::Landscape)
        add("landscape", "");
    if (!choice.pageList.isEmpty())
        add("page-ranges", choice.pageList.toUtf8());
    return options;
}

QVector<int> chosenPages(const Choice &choice, int pageCount)
{
    int first = 0, last = pageCount - 1;
    if (choice.from > 0) {
        first = choice.from - 1;
        last = std::min(last, std::max(choice.to, choice.from) - 1);
    }
    QVector<int> pages;
    for (int i = first; i <= last; ++i)
        pages.append(i);
    if (choice.reverse)
        std::reverse(pages.begin(), pages.end());
    return pages;
}

bool isPageList(const QString &text)
{
    static const QRegularExpression list(QStringLiteral("^[1-9][0-9]*(-[1-9][0-9]*)?(,[1-9][0-9]*(-[1-9][0-9]*)?)*$"));
    if (!list.match(text).hasMatch())
        return false;
    for (const QString &part : text.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char('-'));
        if (ends.size() == 2 && ends[0].toInt() > ends[1].toInt())
            return false;
    }
    return true;
}

std::unique_ptr<QPrinter> filePrinter()
{
    const QByteArray server = cupsServer();
    cupsSetServer("/nonexistent/quillon-no-scheduler");
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    cupsSetServer(server.constData());
    return printer;
}

// After a refusal: whether the queue went (missing) or the scheduler did (unreachable), as its list
// of queues tells; true when the queue is not there.
static bool queueWent(http_t *http, const bool &stalled, const QByteArray &queue, Submission &result)
{
    const Destinations now = destinationsOn(http);
    if (stalled)
        return false;
    if (!now.reached) {
        result.unreachable = true;
        result.error = now.error;
        return false;
    }
    if (now.names.contains(QString::fromUtf8(queue)))
        return false;
    result.missing = true;
    return true;
}

// Hands the document over on the connection; past a stall nothing more is asked of it. The job
// is created held and released only once the scheduler took its whole document, so a stall before
// the release leaves a job that never prints. *releasing tells that the release was asked,
// *releaseSilent that it was not answered within stallMs.
static void submitOn(http_t *http, bool &stalled, const QString &printer, const QString &title,
                     const QByteArray &token, const QByteArray &pdf, const Options &options, int stallMs, const StageHook &atStage,
                     Submission &result, bool *releasing, bool *releaseSilent)
{
    const auto reached = [&atStage, &result](Stage stage) {
        if (atStage)
            atStage(stage, result.job);
    };
    // An instance ("name/instance") only chooses settings; the job goes to the queue.
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray name = markedName(title, token);
    cups_option_t *list = nullptr;
    int count = 0;
    for (const auto &option : options)
        count = cupsAddOption(option.first.constData(), option.second.constData(), count, &list);
    // Create-Job asked directly (cupsCreateJob looks the queue up on connections of its own, which
    // wait on a stopped scheduler without a bound).
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.constData());
    ipp_t *request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.constData());
    cupsEncodeOptions2(request, count, list, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, count, list, IPP_TAG_JOB);
    cupsFreeOptions(count, list);
    ippDeleteAttribute(request, ippFindAttribute(request, "job-hold-until", IPP_TAG_ZERO));
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    const QByteArray resource = "/printers/" + queue;
    const Created created = createJob(request, resource, queue, name, token, stallMs, [&reached] {
        reached(Stage::Asked);
    });
    result.job = created.job;
    if (!created.answered) {
        stalled = true;
        return;
    }
    if (result.job <= 0) {
        result.job = 0;
        result.unreachable = created.status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        result.refusing = created.status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
        result.error = created.error;
        if (!result.unreachable && !result.refusing && !stalled && queueWent(http, stalled, queue, result))
            return;
        if (!stalled)
            readState(http, queue, result);
        return;
    }
    reached(Stage::Created);
    const bool started = cupsStartDocument(http, queue.constData(), result.job, name.constData(), CUPS_FORMAT_PDF,
                                           1) == HTTP_STATUS_CONTINUE;
    bool written = started;
    constexpr int kChunk = 64 * 1024;
    for (int at = 0; written && !stalled && at < pdf.size(); at += kChunk)
        written = cupsWriteRequestData(http, pdf.constData() + at, size_t(std::min(kChunk, pdf.size() - at))) ==
                  HTTP_STATUS_CONTINUE;
    if (stalled)
        return;
    reached(Stage::Sent);
    // The answer is read also after a failed write: it holds the reason.
    const ipp_status_t status = started ? cupsFinishDocument(http, queue.constData()) : cupsLastError();
    if (stalled)
        return;
    if (!written || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        result.refusing = status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
        result.error = lastError();
        if (cupsCancelJob2(http, queue.constData(), result.job, 0) == IPP_STATUS_OK)
            forgetHeld(token);
        result.job = 0;
        if (!stalled && !result.refusing && queueWent(http, stalled, queue, result))
            return;
        if (!stalled)
            readState(http, queue, result);
        return;
    }
    reached(Stage::Finished);
    // Released on a connection that outlives a stall: a release the scheduler takes later prints.
    const int job = result.job;
    *releasing = true;
    const auto release = lingering([uri = QByteArray(uri), resource, job, token](http_t *connection) {
        ipp_t *request = ippNewRequest(IPP_OP_RELEASE_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippDelete(cupsDoRequest(connection, request, resource.constData()));
        if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            return false;
        forgetHeld(token);
        return true;
    });
    {
        std::unique_lock<std::mutex> lock(release->mutex);
        if (!release->answered.wait_for(lock, std::chrono::milliseconds(stallMs), [&] { return release->done; })) {
            *releaseSilent = true;
            return;
        }
        if (!release->ok) {
            result.error = release->error;
            cancelLater(queue, result.job, token);
            result.job = 0;
        }
    }
    if (result.job == 0 && !stalled && queueWent(http, stalled, queue, result))
        return;
    if (!stalled)
        readState(http, queue, result);
}

Submission submit(const QString &printer, const QString &title, const QByteArray &pdf, const Options &options,
                  int stallMs, const StageHook &atStage)
{
    Submission result;
    bool stalled = false;
    http_t *http = boundedConnection(stallMs, &stalled);
    if (!http) {
        result.unreachable = true;
        result.error = QString::fromLocal8Bit(strerror(errno));
        return result;
    }
    bool releasing = false, releaseSilent = false;
    const QByteArray token = newToken();
    submitOn(http, stalled, printer, title, token, pdf, options, stallMs, atStage, result, &releasing, &releaseSilent);
    httpClose(http);
    if (releaseSilent) {
        // The release is with the scheduler, which may still take it and print.
        result.silent = true;
        result.unconfirmed = true;
        return result;
    }
    // An answered release stands, whatever became of the queue's state asked after it.
    if (releasing || !stalled)
        return result;
    result.silent = true;
    // Held, the job never prints; it is to go when the scheduler goes on.
    if (result.job > 0)
        cancelLater(printer.section(QLatin1Char('/'), 0, 0).toUtf8(), result.job, token);
    result.job = 0;
    return result;
}

Destinations destinations() { return destinationsOn(CUPS_HTTP_DEFAULT); }

namespace {

// The job at the scheduler: its state (0 when it is gone), name, queue and making time;
// answered false when the scheduler did not answer.
struct JobSeen {
    int state = 0;
    QByteArray name;
    QByteArray printer;
    qint64 made = 0;
    bool answered = false;
};
JobSeen jobState(http_t *http, const bool &stalled, int job)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    static const char *const wanted[] = {"job-state", "job-name", "job-printer-uri", "time-at-creation"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    JobSeen seen;
    ipp_t *response = cupsDoRequest(http, request, "/");
    const bool gone = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    seen.answered = !stalled && (response || gone);
    if (response) {
        if (ipp_attribute_t *a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
            seen.state = ippGetInteger(a, 0);
        if (ipp_attribute_t *a = ippFindAttribute(response, "job-name", IPP_TAG_ZERO))
            seen.name = ippGetString(a, 0, nullptr);
        if (ipp_attribute_t *a = ippFindAttribute(response, "job-printer-uri", IPP_TAG_URI))
            seen.printer = ippGetString(a, 0, nullptr);
        if (ipp_attribute_t *a = ippFindAttribute(response, "time-at-creation", IPP_TAG_INTEGER))
            seen.made = ippGetInteger(a, 0);
    }
    ippDelete(response);
    return seen;
}

// A record's text as this user's program wrote it: a plain file of the folder, the user's own
// and small; a link is not followed, nothing else is read.
bool readRecord(int folder, const QString &entry, QByteArray *text, qint64 *modified)
{
    const int fd = ::openat(folder, QFile::encodeName(entry).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr qint64 kMost = 4096;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kMost;
    if (ok) {
        text->resize(int(kMost) + 1);
        const ssize_t got = ::read(fd, text->data(), size_t(text->size()));
        ok = got >= 0 && got <= kMost;
        text->resize(ok ? int(got) : 0);
        *modified = st.st_mtim.tv_sec;
    }
    ::close(fd);
    return ok;
}

// The numbers of this user's unfinished jobs of the queue named name, and whether each is held;
// *answered false when the scheduler did not answer.
QVector<QPair<int, bool>> jobsNamed(http_t *http, const bool &stalled, const QByteArray &queue,
                                    const QByteArray &name, bool *answered)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
    static const char *const wanted[] = {"job-id", "job-name", "job-state"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t *response = cupsDoRequest(http, request, "/");
    const bool gone = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;  // the queue, with its jobs
    *answered = !stalled && (response || gone);
    QVector<QPair<int, bool>> found;
    int job = 0, state = 0;
    bool named = false;
    const auto take = [&] {
        if (named && job > 0)
            found.append({job, state == IPP_JSTATE_HELD});
        job = state = 0;
        named = false;
    };
    for (ipp_attribute_t *a = response ? ippFirstAttribute(response) : nullptr; a; a = ippNextAttribute(response)) {
        const char *attribute = ippGetName(a);
        if (!attribute)
            take();
        else if (!strcmp(attribute, "job-id") && ippGetValueTag(a) == IPP_TAG_INTEGER)
            job = ippGetInteger(a, 0);
        else if (!strcmp(attribute, "job-state") && ippGetValueTag(a) == IPP_TAG_ENUM)
            state = ippGetInteger(a, 0);
        else if (!strcmp(attribute, "job-name"))
            named = name == ippGetString(a, 0, nullptr);
    }
    take();
    ippDelete(response);
    return found;
}

}  // namespace

int cancelLeftHeldJobs(int stallMs, QStringList *queues)
{
    // One look at a time: the start's and a print's may overlap.
    static std::mutex looking;
    const std::lock_guard<std::mutex> one(looking);
    const QByteArray server = cupsServer();
    int cancelled = 0;
    // The records are opened and removed in the folder as opened here.
    const int folder = ::open(QFile::encodeName(heldFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    const auto closeFolder = qScopeGuard([folder] { ::close(folder); });
    static const QRegularExpression tokenForm(QStringLiteral("^q[0-9a-f]{16}$"));
    // The whole look within the bound, each ask within what is left of it: the records of a slow
    // scheduler not looked at by then stay for the next start.
    QElapsedTimer look;
    look.start();
    for (const QString &entry : QDir(heldFolder()).entryList(QDir::Files)) {
        if (entry.endsWith(QLatin1String(".part")))
            continue;  // being written, or left half written
        if (entry.section(QLatin1Char('-'), 0, -3) != QSysInfo::machineHostName())
            continue;  // another workstation's, whose programs this one cannot see
        const qint64 pid = entry.section(QLatin1Char('-'), -2, -2).toLongLong();
        if (pid <= 0 || pid == ::getpid())
            continue;
        QByteArray text;
        qint64 modified = 0;
        if (!readRecord(folder, entry, &text, &modified))
            continue;
        // Six lines (see rememberHeld), or two of an earlier form: the scheduler and the queue, the
        // number being the file name's last part.
        const QList<QByteArray> record = text.split('\n');
        if ((record.size() != 2 && record.size() != 6) || record[0] != server)
            continue;  // of another scheduler, or being written
        if (record.size() == 6 && record[4] != QSysInfo::machineUniqueId())
            continue;  // another workstation's of the same name
        // The job's name carries the token of the record's file name.
        const QString token = entry.section(QLatin1Char('-'), -1, -1);
        if (record.size() == 6 &&
            (!tokenForm.match(token).hasMatch() || !record[2].endsWith(" [" + token.toLatin1() + ']')))
            continue;
        // A program still running holds its own; one of an earlier boot ended.
        const bool thisBoot = record.size() == 2 || record[5] == QSysInfo::bootUniqueId();
        if (thisBoot && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        const QByteArray &queue = record[1];
        bool numbered = false;
        const int job = record.size() == 2 ? token.toInt(&numbered) : record[3].toInt(&numbered);
        if (!numbered || job < 0 || (record.size() == 2 && job == 0))
            continue;
        const int left = stallMs - int(look.elapsed());
        if (left <= 0)
            break;
        bool stalled = false;
        http_t *http = boundedConnection(left, &stalled);
        if (!http)
            break;
        bool answered = false;
        QVector<QPair<int, bool>> jobs;
        if (job > 0) {
            // The number alone may be another job's, of a scheduler that started again: the job is
            // the recorded one only on the recorded queue, under the recorded name (the earlier
            // form, without a name: made before the record was).
            const JobSeen seen = jobState(http, stalled, job);
            answered = seen.answered;
            const bool same = seen.printer.endsWith("/printers/" + queue) &&
                              (record.size() == 6 ? seen.name == record[2] : seen.made <= modified + 1);
            if (same)
                jobs.append({job, seen.state == IPP_JSTATE_HELD});
        } else {
            jobs = jobsNamed(http, stalled, queue, record[2], &answered);  // asked, its answer never read
        }
        // Never released: its document may be partial, and no one waits for it. Released, ended or
        // gone: nothing to do.
        bool settled = answered;
        for (const auto &found : jobs) {
            if (!answered || !found.second)
                continue;
            const bool ok = cupsCancelJob2(http, queue.constData(), found.first, 0) == IPP_STATUS_OK && !stalled;
            cancelled += ok ? 1 : 0;
            if (ok && queues)
                queues->append(QString::fromUtf8(queue));
            settled = settled && ok;
        }
        // A job asked for and not there may still come from a scheduler that was stopped meanwhile:
        // its record stays as long as its answer could.
        if (answered && job <= 0 && jobs.isEmpty())
            settled = QDateTime::fromSecsSinceEpoch(modified).msecsTo(QDateTime::currentDateTime()) > kLingerMs;
        httpClose(http);
        if (stalled)
            break;
        if (settled)
            ::unlinkat(folder, QFile::encodeName(entry).constData(), 0);
    }
    return cancelled;
}

}  // namespace PrintQueue
