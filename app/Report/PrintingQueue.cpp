#include "Report/PrintingQueue.h"

#include <cups/cups.h>

#include <QPageLayout>
#include <QPrintEngine>
#include <QPrinter>
#include <QStringList>
#include <algorithm>

namespace PrintQueue {
namespace {

// The print dialog keeps the queue options it offers (name, value, name, value, ...) in this
// property of the printer's CUPS engine.
constexpr QPrintEngine::PrintEnginePropertyKey kDialogOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The queue's state and its message, asked of the scheduler.
void readState(const QByteArray &queue, Submission &into)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     queue.constData());
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char *const wanted[] = {"printer-state", "printer-state-message"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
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

}  // namespace

Options jobOptions(QPrinter &printer)
{
    Options options;
    const auto add = [&options](const QByteArray &name, const QByteArray &value) { options.append({name, value}); };
    const QPageLayout layout = printer.pageLayout();
    add("media", layout.pageSize().key().toUtf8());
    const int copies = printer.copyCount();
    if (copies > 1) {
        add("copies", QByteArray::number(copies));
        const bool collate = printer.collateCopies();
        add("multiple-document-handling", collate ? "separate-documents-collated-copies"
                                                              : "separate-documents-uncollated-copies");
        add("Collate", collate ? "True" : "False");
    }
    switch (printer.duplex()) {
    case QPrinter::DuplexNone:
        add("sides", "one-sided");
        break;
    case QPrinter::DuplexAuto:
        add("sides", layout.orientation() == QPageLayout::Portrait ? "two-sided-long-edge"
                                                                               : "two-sided-short-edge");
        break;
    case QPrinter::DuplexLongSide:
        add("sides", "two-sided-long-edge");
        break;
    case QPrinter::DuplexShortSide:
        add("sides", "two-sided-short-edge");
        break;
    }
    if (layout.orientation() == QPageLayout::Landscape)
        add("landscape", "");
    if (printer.colorMode() == QPrinter::GrayScale)
        add("print-color-mode", "monochrome");
    if (QPrintEngine *engine = printer.printEngine()) {
        const QStringList chosen = engine->property(kDialogOptions).toStringList();
        for (int i = 0; i + 1 < chosen.size(); i += 2)
            add(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
    }
    return options;
}

QVector<int> chosenPages(const QPrinter &printer, int pageCount)
{
    int first = 0, last = pageCount - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, std::max(printer.toPage(), printer.fromPage()) - 1);
    }
    QVector<int> pages;
    for (int i = first; i <= last; ++i)
        pages.append(i);
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(pages.begin(), pages.end());
    return pages;
}

Submission submit(const QString &printer, const QString &title, const QByteArray &pdf, const Options &options)
{
    Submission result;
    // An instance ("name/instance") only chooses settings; the job goes to the queue.
    const QByteArray queue = printer.section(QLatin1Char('/'), 0, 0).toUtf8();
    const QByteArray name = title.toUtf8();
    cups_option_t *list = nullptr;
    int count = 0;
    for (const auto &option : options)
        count = cupsAddOption(option.first.constData(), option.second.constData(), count, &list);
    result.job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), name.constData(), count, list);
    cupsFreeOptions(count, list);
    if (result.job <= 0) {
        result.job = 0;
        result.unreachable = cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        result.refusing = cupsLastError() == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
        result.error = lastError();
        if (!result.unreachable && !result.refusing) {
            // libcups gives a file error for a queue it cannot find: the scheduler's list tells
            // whether the queue went or the scheduler did.
            const Destinations now = destinations();
            if (!now.reached) {
                result.unreachable = true;
                result.error = now.error;
            } else if (!now.names.contains(QString::fromUtf8(queue))) {
                result.missing = true;
                return result;
            }
        }
        readState(queue, result);
        return result;
    }
    const bool started = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), result.job, name.constData(),
                                           CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    bool written = started;
    constexpr int kChunk = 64 * 1024;
    for (int at = 0; written && at < pdf.size(); at += kChunk)
        written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData() + at,
                                       size_t(std::min(kChunk, pdf.size() - at))) == HTTP_STATUS_CONTINUE;
    // The answer is read also after a failed write: it holds the reason.
    const ipp_status_t status = started ? cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) : cupsLastError();
    if (!written || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        result.refusing = status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS;
        result.error = lastError();
        cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), result.job, 0);
        result.job = 0;
    }
    readState(queue, result);
    return result;
}

Destinations destinations()
{
    Destinations result;
    ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    static const char *const wanted[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    ipp_t *response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response) {
        result.error = lastError();
        return result;
    }
    result.reached = true;
    for (ipp_attribute_t *a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
         a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        result.names << QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
    return result;
}

}  // namespace PrintQueue
