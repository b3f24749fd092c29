// Processing states of an image and the measurements of a state.
#include <QJsonDocument>

#include "Diagnose/DiagnoseAnnotation.h"
#include "Diagnose/SImageStatus.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

using namespace serviceendpoints;

namespace {
QString flagText(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }
// A stored flag is false for "False" in any letter case and for JSON false.
bool flagFromJson(const QJsonValue &v)
{
    if (v.isBool())
        return v.toBool();
    return v.toString().compare(QLatin1String("False"), Qt::CaseInsensitive) != 0;
}
}  // namespace

QJsonObject Service::statusToJsonObject(const SImageStatus &s, const QString &patientId, const QString &imageId,
                                        const QString &userKey, bool withIds) const
{
    QJsonObject o;
    o.insert("reverse", flagText(s.reverse));
    o.insert("applyColormap", flagText(s.applyColormap));
    const std::pair<const char *, int> numbers[] = {
        {"rotate", s.rotate},   {"flip", s.flip},     {"contrast", s.contrast},         {"luminance", s.luminance},
        {"enhanceEdge", s.enhanceEdge}, {"emboss", s.emboss}, {"nbegin", s.nbegin},      {"nend", s.nend},
        {"hd", s.hd},           {"prehandle", s.prehandle}, {"autoContrast", s.autoContrast},
        {"autoSharpen", s.autoSharpen}};
    for (const auto &n : numbers)
        o.insert(n.first, QString::number(n.second));
    o.insert("gamma", numberText(double(s.gamma)));
    o.insert("time", s.time);
    o.insert("reference", s.reference);
    o.insert("measurementL", s.measurementL);
    o.insert("measurementA", s.measurementA);
    o.insert("unit", s.unit);
    o.insert("patientId", patientId);
    o.insert(userKey, doctor.name);
    if (withIds) {
        if (!s.id.isEmpty())
            o.insert("id", s.id);
        o.insert("imageId", imageId);
    }
    return o;
}

QString Service::sImageStatusSQLStr(const SImageStatus *status, QString patientId, QString imageId,
                                    QString userKey) const
{
    MyLogger::log_qDebug("Service", "sImageStatus->AUTOCONTRAST = ", status->autoContrast);
    MyLogger::log_qDebug("Service", "sImageStatus->AUTOSHARPEN = ", status->autoSharpen);
    return jsonText(statusToJsonObject(*status, patientId, imageId, userKey, true));
}

QString Service::sImageStatusListSQLStr(const std::vector<SImageStatus> *statuses, QString patientId,
                                        QString imageId, QString userKey) const
{
    QJsonArray list;
    for (const SImageStatus &s : *statuses)
        list.append(statusToJsonObject(s, patientId, imageId, userKey, true));
    return jsonText(list);
}

bool Service::statusFromJson(const QJsonObject &o, SImageStatus *s) const
{
    s->reverse = flagFromJson(o.value("reverse"));
    s->applyColormap = flagFromJson(o.value("applyColormap"));
    s->rotate = intFromText(o.value("rotate"));
    s->flip = intFromText(o.value("flip"));
    s->contrast = intFromText(o.value("contrast"));
    s->luminance = intFromText(o.value("luminance"));
    s->enhanceEdge = intFromText(o.value("enhanceEdge"));
    s->emboss = intFromText(o.value("emboss"));
    s->nbegin = intFromText(o.value("nbegin"));
    s->nend = intFromText(o.value("nend"));
    s->gamma = o.value("gamma").toString().trimmed().toFloat();
    s->id = idText(o.value("id"));
    s->time = o.value("time").toString();
    s->reference = o.value("reference").toString();
    s->measurementL = o.value("measurementL").toString();
    s->measurementA = o.value("measurementA").toString();
    s->unit = o.value("unit").toString();
    s->hd = o.value("hd").toInt();
    s->prehandle = o.value("prehandle").toInt();
    s->autoContrast = o.value("autoContrast").toInt();
    s->autoSharpen = o.value("autoSharpen").toInt();
    return true;
}

bool Service::sameStoredProcessing(const SImageStatus &a, const SImageStatus &b) const
{
    // Written, read back and written again: what the server's text form keeps.
    const auto kept = [this](const SImageStatus &state) {
        SImageStatus read;
        statusFromJson(statusToJsonObject(state, QString(), QString(), "by", false), &read);
        QJsonObject o = statusToJsonObject(read, QString(), QString(), "by", false);
        for (const char *key : {"time", "reference", "measurementL", "measurementA", "unit", "by"})
            o.remove(key);
        return o;
    };
    return kept(a) == kept(b);
}

int Service::updataProInformation(SImageStatus *status, QString patientId, QString imageId)
{
    const int code = request("/processing/update", sImageStatusSQLStr(status, patientId, imageId, "updateby"));
    MyLogger::log_qDebug("Service", "updataProInformation = ", code);
    return code;
}

int Service::addTempState(QString id, SImageStatus *status) { return addTempStateMarked(id, status, QString()); }

int Service::addTempStateMarked(QString id, SImageStatus *status, const QString &mark, bool *held)
{
    QJsonObject body{{"id", id}, {"time", status->time}};
    if (!mark.isEmpty())
        body.insert("saveMark", mark);
    QJsonValue data;
    const int code = request("/processing/addTempState", jsonText(body), &data);
    if (code != 1000)
        return code;
    if (heldRecordDeleted(data))
        return kSavedRecordDeleted;
    const QJsonObject o = data.toObject();
    statusFromJson(o.value("processing").toObject(), status);
    parseMeasures(status->measures, o.value("measures"));
    if (held)
        *held = alreadyStored(data);
    return code;
}

int Service::deleteProcessing(QString id)
{
    return request("/processing/delete", jsonText(QJsonObject{{"id", id}, {"updateby", doctor.name}}));
}

int Service::batchAddProcessing(std::vector<SImageStatus> *statuses, QString patientId, QString imageId)
{
    QJsonValue data;
    const int code =
        request("/processing/batchAdd", sImageStatusListSQLStr(statuses, patientId, imageId, "createby"), &data);
    if (code != 1000)
        return code;
    const QJsonArray ids = data.toArray();
    for (int i = 0; i < ids.size() && size_t(i) < statuses->size(); ++i)
        (*statuses)[size_t(i)].id = idText(ids.at(i));
    return code;
}

int Service::queryProcessing(SImageStatus *status)
{
    QJsonValue data;
    const int code = request("/processing/query", jsonText(QJsonObject{{"id", status->id}}), &data);
    if (code == 1000)
        statusFromJson(data.toArray().at(0).toObject(), status);
    return code;
}

// ---- measurements ---------------------------------------------------------------------------

QString Service::pointsToString(const QVector<QPoint> &points)
{
    QString text;
    for (const QPoint &p : points)
        text += QString::number(p.x()) + "_" + QString::number(p.y()) + "+";
    return text;
}

QString Service::measureJson(const DiagnoseAnnotation *m, QString mode) const
{
    return measureJson(m->fields(), mode);
}

QString Service::measureJson(const MeasureFields &m, QString mode) const
{
    QJsonObject o;
    if (mode == QLatin1String("update"))
        o.insert("id", m.id);
    o.insert("type", m.type);
    o.insert("color", QTools::colorToString(m.color, "RGB"));
    o.insert("points", pointsToString(m.points));
    o.insert("value", numberText(m.value));
    o.insert("unit", m.unit);
    o.insert("order", QString::number(m.order));
    if (mode == QLatin1String("add"))
        o.insert("processingId", m.processingId);
    return jsonText(o);
}

bool Service::parseMeasures(QVector<QStringList> &list, const QJsonValue &data)
{
    for (const QJsonValue &v : data.toArray()) {
        const QJsonObject o = v.toObject();
        QStringList record{idText(o.value("id"))};
        for (const char *key : {"type", "color", "value", "unit", "order", "points"})
            record << o.value(key).toString();
        list.append(record);
    }
    return true;
}

int Service::addMeasure(DiagnoseAnnotation *measure)
{
    MeasureFields fields = measure->fields();
    const int code = addMeasureMarked(&fields, QString());
    measure->id = fields.id;
    return code;
}

int Service::addMeasureMarked(MeasureFields *measure, const QString &mark, bool *held)
{
    QString body = measureJson(*measure, "add");
    if (!mark.isEmpty()) {
        QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
        o.insert("saveMark", mark);
        body = jsonText(o);
    }
    QJsonValue data;
    const int code = request("/measure/add", body, &data);
    if (code == 1000 && heldRecordDeleted(data))
        return kSavedRecordDeleted;
    if (code == 1000)
        measure->id = idText(data.toObject().value("newMeasureId"));
    if (code == 1000 && held)
        *held = alreadyStored(data);
    return code;
}

int Service::updateMeasure(DiagnoseAnnotation *measure) { return updateMeasure(measure->fields()); }

int Service::updateMeasure(const MeasureFields &measure)
{
    return request("/measure/update", measureJson(measure, "update"));
}

int Service::deleteMeasure(QString id) { return request("/measure/delete", jsonText(QJsonObject{{"id", id}})); }

int Service::queryMeasureList(QString processingId, QVector<QStringList> &list)
{
    QJsonValue data;
    const int code = request("/measure/queryList", jsonText(QJsonObject{{"processingId", processingId}}, true), &data);
    if (code == 1000)
        parseMeasures(list, data);
    return code;
}
