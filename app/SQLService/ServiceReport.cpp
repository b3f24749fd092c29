// Reports of a patient on the data server.
#include "Report/ReportRecord.h"
#include "SQLService/Service.h"
#include "Tools/MyLogger.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/QTools.h"

using namespace serviceendpoints;

namespace {

QString colorText(const QColor &color) { return QTools::colorToString(color, "RGB"); }

// A border type sent back as text; any other JSON type reads as 0.
int typeFromText(const QJsonValue &value) { return value.isString() ? value.toString().trimmed().toInt() : 0; }

}  // namespace

// Builds the body for both the add and the update. The pages refer to their pictures by imageId;
// of the pictures, just the cover travels inside the body, as base64 text, and a report without a
// cover sends an empty string under the same key.
QString Service::reportToJson(QString patientGuid, const Report &report, QString mode) const
{
    QJsonObject o;
    o.insert("patientId", patientGuid);
    o.insert("cover", report.cover.isNull() ? QString()
                                            : QString::fromLatin1(imageToJpegBase64(report.cover.toImage(), -1)));
    o.insert("name", report.name);
    o.insert("time", report.time);
    o.insert("comment", report.comment);
    // An update names the stored report by its id. In any other mode the id is left out and a
    // non-empty save mark goes instead, which is what findReportByMark later compares to recognise
    // the record.
    if (mode == QLatin1String("update"))
        o.insert("id", report.id);
    else if (!report.saveMark.isEmpty())
        o.insert("saveMark", report.saveMark);
    QJsonArray pages;
    for (const Page &p : report.pages) {
        pages.append(QJsonObject{{"time", p.time},
                                 {"imageId", p.imageId},
                                 {"imageText", p.imageText},
                                 {"imageBLType", p.imageBLType},
                                 {"imageBLColor", colorText(p.imageBLColor)},
                                 {"imageBGColor", colorText(p.imageBGColor)},
                                 {"text", p.text},
                                 {"fontSize", p.fontSize},
                                 {"textAlign", p.textAlign},
                                 {"textColor", colorText(p.textColor)},
                                 {"textBLType", p.textBLType},
                                 {"textBLColor", colorText(p.textBLColor)},
                                 {"textBGColor", colorText(p.textBGColor)}});
    }
    o.insert("reportPages", pages);
    return jsonText(o);
}

// Fills the given report in place from a full answer. Nothing here resets it first, so a caller
// that wants just the server's content passes a fresh Report, as deleteReport does.
void Service::reportFromJson(const QJsonObject &o, Report &report) const
{
    report.id = idText(o.value("id"));
    const QString cover = o.value("cover").toString();
    // With no base URL or no cover in the answer, coverPath keeps the value it had.
    if (!baseUrl.isEmpty() && !cover.isEmpty())
        report.coverPath = serverUrl(baseUrl, cover);
    report.name = o.value("name").toString();
    report.time = o.value("time").toString();
    report.comment = o.value("comment").toString();
    report.saveMark = o.value("saveMark").toString();
    for (const QJsonValue &v : o.value("reportPages").toArray()) {
        // A missing key or a value of another type reads as an empty string, so an incomplete page
        // is still added and the later pages keep their order.
        const QJsonObject po = v.toObject();
        Page p;
        p.time = po.value("time").toString();
        const QString image = po.value("image").toString();
        if (!baseUrl.isEmpty() && !image.isEmpty())
            p.image = serverUrl(baseUrl, image);
        p.imageId = po.value("imageId").toString();
        p.imageText = po.value("imageText").toString();
        p.text = po.value("text").toString();
        p.fontSize = po.value("fontSize").toString();
        p.textAlign = po.value("textAlign").toString();
        // The text " 2 " gives 2, and text that is no whole number gives 0.
        p.imageBLType = typeFromText(po.value("imageBLType"));
        p.textBLType = typeFromText(po.value("textBLType"));
        p.imageBLColor = QTools::stringToColor(po.value("imageBLColor").toString());
        p.imageBGColor = QTools::stringToColor(po.value("imageBGColor").toString());
        p.textColor = QTools::stringToColor(po.value("textColor").toString());
        p.textBLColor = QTools::stringToColor(po.value("textBLColor").toString());
        p.textBGColor = QTools::stringToColor(po.value("textBGColor").toString());
        report.addPage(p);
    }
}

// Reads the list form of reports: the pages are not read, so these entries cannot stand in for a
// full queryReport. Entries are appended and the vector is not cleared.
void Service::reportSummariesFromJson(const QJsonArray &list, std::vector<Report> &reports) const
{
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        Report r;
        r.id = idText(o.value("id"));
        const QString cover = o.value("cover").toString();
        if (!baseUrl.isEmpty() && !cover.isEmpty())
            r.coverPath = serverUrl(baseUrl, cover);
        r.name = o.value("name").toString();
        r.time = o.value("time").toString();
        r.comment = o.value("comment").toString();
        // findReportByMark searches this list, so the mark must be carried over here too.
        r.saveMark = o.value("saveMark").toString();
        reports.push_back(r);
    }
}

int Service::addReport(QString patientGuid, Report &report) { return addReportMarked(patientGuid, report, nullptr); }

// Adds the report and, on success, writes the server's id into it. held may be null; it is written
// on code 1000 alone, so the caller sets it to false beforehand.
int Service::addReportMarked(QString patientGuid, Report &report, bool *held)
{
    QJsonValue data;
    const int code = request("/report/add", reportToJson(patientGuid, report, "insert"), &data);
    // This test comes before the id is taken: when the server reports the marked record as
    // deleted, the report keeps its old id and the caller gets a code of its own instead of 1000.
    if (code == 1000 && heldRecordDeleted(data))
        return kSavedRecordDeleted;
    if (code == 1000)
        report.id = idText(data.toObject().value("newReportId"));
    if (code == 1000 && held)
        *held = alreadyStored(data);
    return code;
}

// The report must already carry its server id, since the update body identifies the record by it.
int Service::updateReport(QString patientGuid, Report report)
{
    return request("/report/update", reportToJson(patientGuid, report, "update"));
}

// Deleting a report that is already gone counts as success, so a repeated delete does not fail.
// After a refusal the server is asked for the report itself.
int Service::deleteReport(QString id)
{
    const int code = request("/report/delete", jsonText(QJsonObject{{"id", id}}));
    if (!answeredRefusal(code))
        return code;
    // The server's answer for a report it does not hold, or one without it.
    Report held;
    const int asked = queryReport(id, held);
    // If the query gives 1002, or 1000 with an empty id, the delete returns 1000. If it gives 1000
    // with an id, or fails in another way such as 800, the first refusal code is returned.
    if (asked == 1002 || (asked == 1000 && held.id.isEmpty())) {
        MyLogger::log_qInfo("Service", "a refused delete of a report the server no longer holds: ", id);
        return 1000;
    }
    return code;
}

// The report is touched only on code 1000; on other codes the caller's object stays as it was.
int Service::queryReport(QString id, Report &report)
{
    QJsonValue data;
    const int code = request("/report/query", jsonText(QJsonObject{{"id", id}}), &data);
    if (code == 1000)
        reportFromJson(data.toObject(), report);
    return code;
}

// Appends summaries without pages to the vector; on a code other than 1000 the vector is
// unchanged.
int Service::queryReportByPatientId(QString patientGuid, std::vector<Report> &reports)
{
    QJsonValue data;
    const int code = request("/report/queryByPatientId", jsonText(QJsonObject{{"patientId", patientGuid}}), &data);
    if (code == 1000)
        reportSummariesFromJson(data.toArray(), reports);
    return code;
}
