// Full-mouth series on the data server.
#include <array>

#include <QJsonDocument>

#include "FullMouthData.h"
#include "SQLService/Service.h"
#include "Tools/MyLogger.h"
#include "SQLService/ServiceEndpointHelpers.h"

using namespace serviceendpoints;

namespace {

// Slots pos1 to pos30, in order.
template <typename D>
auto slotsOf(D &d)
{
    using T = decltype(&d.pos1);
    // The pointers are const when the record is const, so one list serves both writing the JSON
    // and reading it. The order must follow posKey: index 0 is pos1 and goes under "pos1".
    return std::array<T, 30>{&d.pos1,  &d.pos2,  &d.pos3,  &d.pos4,  &d.pos5,  &d.pos6,  &d.pos7,  &d.pos8,
                             &d.pos9,  &d.pos10, &d.pos11, &d.pos12, &d.pos13, &d.pos14, &d.pos15, &d.pos16,
                             &d.pos17, &d.pos18, &d.pos19, &d.pos20, &d.pos21, &d.pos22, &d.pos23, &d.pos24,
                             &d.pos25, &d.pos26, &d.pos27, &d.pos28, &d.pos29, &d.pos30};
}

QString posKey(size_t index) { return "pos" + QString::number(index + 1); }

}  // namespace

// Builds the body for both add and update. An insert names the patient and the creator, an update
// names the stored ids and the updater, and the rest is common to both. All thirty slots are sent,
// and a null preview goes out as an empty "base64" text.
QString Service::fullMouthJson(QString mode, const FullMouthData &data, QImage preview) const
{
    QJsonObject o;
    if (mode == QLatin1String("insert")) {
        o.insert("patientId", data.patientId);
        o.insert("createby", doctor.name);
    } else if (mode == QLatin1String("update")) {
        o.insert("id", data.id);
        o.insert("imageId", data.imageId);
        o.insert("updateBy", doctor.name);
    }
    o.insert("type", data.type);
    const auto positions = slotsOf(data);
    for (size_t i = 0; i < positions.size(); ++i)
        o.insert(posKey(i), *positions[i]);
    o.insert("base64", preview.isNull() ? QString() : QString::fromLatin1(imageToJpegBase64(preview, -1)));
    return jsonText(o);
}

// Each entry is written into the same record, so the last one stands, and an empty list leaves the
// record as it was. deleteFullMouth relies on the latter. A slot given as JSON null keeps its
// present value.
bool Service::parseFullMouth(const QJsonArray &list, FullMouthData *data) const
{
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        data->id = idText(o.value("id"));
        data->imageId = o.value("imageId").toString();
        data->type = idText(o.value("type"));
        const auto positions = slotsOf(*data);
        for (size_t i = 0; i < positions.size(); ++i) {
            const QJsonValue pos = o.value(posKey(i));
            if (!pos.isNull())
                *positions[i] = idText(pos);
        }
    }
    return true;
}

// The record is both question and answer: its imageId selects the series, and the other fields are
// filled when the code is 1000.
int Service::queryFullMouth(FullMouthData *data)
{
    QJsonValue reply;
    const int code = request("/fullMouth/query", jsonText(QJsonObject{{"imageId", data->imageId}}), &reply);
    if (code == 1000)
        parseFullMouth(reply.toArray(), data);
    return code;
}

int Service::addFullMouth(QImage preview, FullMouthData *data) { return addFullMouthMarked(preview, data, QString()); }

// Adds the series and takes the ids the server gave it into data. A mark is put into the finished
// body by reading it back as JSON. Without success neither data nor held is touched.
int Service::addFullMouthMarked(QImage preview, FullMouthData *data, const QString &mark, bool *held)
{
    QString body = fullMouthJson("insert", *data, preview);
    if (!mark.isEmpty()) {
        QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
        o.insert("saveMark", mark);
        body = jsonText(o);
    }
    QJsonValue reply;
    const int code = request("/fullMouth/add", body, &reply);
    if (code != 1000)
        return code;
    // This must come before the ids are taken, or data would point at a record that is deleted.
    if (heldRecordDeleted(reply))
        return kSavedRecordDeleted;
    const QJsonObject o = reply.toObject();
    data->id = o.value("newFullMouthId").toString();
    data->imageId = o.value("newImageId").toString();
    data->zoomImage = serverUrl(baseUrl, o.value("zoomImage").toString());
    if (held)
        *held = alreadyStored(reply);
    return code;
}

int Service::updateFullMouth(FullMouthData data, QImage preview)
{
    return request("/fullMouth/update", fullMouthJson("update", data, preview));
}

// A delete refused because the series is gone already counts as done. Codes that are no refusal go
// back at once, without a second request.
int Service::deleteFullMouth(QString imageId)
{
    const int code = request("/fullMouth/delete", jsonText(QJsonObject{{"imageId", imageId}}));
    if (!answeredRefusal(code))
        return code;
    // The server's answer for a series it does not hold (deleted on another workstation).
    FullMouthData held;
    // The id of this fresh record stays empty when the query's list has no entry, which tells "not
    // held" from "held but refused". If the query itself fails, the refusal stands.
    held.imageId = imageId;
    if (queryFullMouth(&held) == 1000 && held.id.isEmpty()) {
        MyLogger::log_qInfo("Service", "a refused delete of a full mouth series the server no longer holds: ", imageId);
        return 1000;
    }
    return code;
}
