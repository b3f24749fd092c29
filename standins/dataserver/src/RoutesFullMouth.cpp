// Full-mouth series: the slots of a layout and the composite picture, kept as an image record.
#include "Routes.h"

namespace dataserver {
namespace {

QString posKey(int k) { return QString("pos%1").arg(k); }

// Lays the request's type and thirty slots over b and returns the result. Members of b that it
// does not name survive, which is how an update keeps the stored "createby".
QJsonObject seriesIn(const QJsonObject &o, QJsonObject b)
{
    const QString type = requiredText(o, "type").trimmed();
    bool okType = false;
    // The number serves only as a test; the trimmed text is what gets stored.
    type.toInt(&okType);
    if (!okType)
        throw BadInput{"type is not a decimal text"};
    b.insert("type", type);
    for (int k = 1; k <= 30; ++k) {
        // Blank text is an empty slot. " 12 " is stored as "12", while "a12" is refused.
        const QString v = text(o, posKey(k)).trimmed();
        bool okPos = v.isEmpty();
        if (!okPos)
            v.toLongLong(&okPos);
        if (!okPos)
            throw BadInput{posKey(k) + " is not an image id"};
        b.insert(posKey(k), v);
    }
    return b;
}

// A series names only images the server still holds: a slot of an image held as deleted is
// refused with the deletion code and the image's id.
void refuseDeletedImages(const StoreContext &s, const QJsonObject &series)
{
    // Throws at the first such slot in slot order, so one request reports one deleted image.
    for (int k = 1; k <= 30; ++k) {
        const QString v = series.value(posKey(k)).toString();
        if (v.isEmpty())
            continue;
        Statement st(s.db.handle(), "SELECT deleted FROM image WHERE id=?");
        st.bind(1, v.toLongLong());
        if (st.step() && st.integer(0) != 0)
            throw ImageDeleted{v.toLongLong()};
    }
}

// Creates two linked rows: an image holding the composite, and a series pointing to it by
// image_id. The request is checked before the transaction begins, so a refusal there writes
// nothing.
Reply addSeries(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 patientId = idArg(o, "patientId");
    s.row("patient", patientId, true);
    const QString createby = text(o, "createby");
    QJsonObject series = seriesIn(o, QJsonObject{{"createby", createby}});
    refuseDeletedImages(s, series);
    keepMark(o, series);
    // The series is listed as an image of the patient: without its picture that image
    // could never be shown or reopened.
    QByteArray composite;
    if (!StoreContext::picture(o, "base64", &composite))
        throw BadInput{"base64 is empty: a series is stored with its composite picture"};
    Transaction tx(s.db);
    // The row starts with an empty body because storePictures needs the image id; the real body
    // follows through saveBody.
    Statement st(s.db.handle(), "INSERT INTO image(patient_id, body) VALUES(?, '{}')");
    st.bind(1, patientId).run();
    // Must be read before the fullmouth insert below, which replaces the last insert id with the
    // series' own.
    const qint64 imageId = s.db.lastInsertId();
    QJsonObject image{{"source", "Full Mouth"}, {"imageTime", now()}, {"modifyTime", now()},
                      {"nLuminance", "-1"}, {"measurementFactor", "0.02"}, {"createby", createby}};
    // The composite serves as both the original and the zoom picture. This call comes before
    // saveBody because it adds members to image, such as the "zoomImage" path that the reply
    // reads.
    s.storePictures(imageId, composite, "jpg", composite, image);
    s.saveBody("image", imageId, image);
    Statement fs(s.db.handle(), "INSERT INTO fullmouth(image_id, patient_id, body) VALUES(?, ?, ?)");
    fs.bind(1, imageId).bind(2, patientId).bind(3, compact(series)).run();
    const qint64 id = s.db.lastInsertId();
    tx.commit();
    Reply r = ok(QJsonObject{{"newFullMouthId", QString::number(id)},
                             {"newImageId", QString::number(imageId)},
                             {"zoomImage", image.value("zoomImage").toString()}});
    r.notices << QString("addFullMouthImage,%1").arg(patientId);
    return r;
}

// Changes the series and, when a picture is sent, the image record that shows it, within one
// transaction.
Reply updateSeries(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id"), imageId = idArg(o, "imageId");
    Statement st(s.db.handle(), "SELECT image_id FROM fullmouth WHERE id=?");
    st.bind(1, id);
    // Both ids must name the same series, or the new composite would be put on an image that
    // belongs to another one.
    if (!st.step() || st.integer(0) != imageId)
        throw BadInput{"no full-mouth series with that id and image"};
    QJsonObject series = seriesIn(o, s.row("fullmouth", id, false));
    refuseDeletedImages(s, series);
    series.insert("updateBy", text(o, "updateBy"));
    Transaction tx(s.db);
    s.saveBody("fullmouth", id, series);
    // An empty picture keeps the stored composite.
    QByteArray composite;
    if (StoreContext::picture(o, "base64", &composite)) {
        // Starting from the stored body keeps members such as "source" and "imageTime"; the
        // pictures and "modifyTime" are renewed.
        QJsonObject image = s.row("image", imageId, true);
        s.storePictures(imageId, composite, "jpg", composite, image);
        image.insert("modifyTime", now());
        s.saveBody("image", imageId, image);
    }
    tx.commit();
    return ok();
}

// An image without a series gives an empty list, not an error.
Reply querySeries(StoreContext &s, const QJsonValue &body)
{
    const qint64 imageId = idArg(object(body), "imageId");
    QJsonArray list;
    Statement st(s.db.handle(), "SELECT id, body FROM fullmouth WHERE image_id=? ORDER BY id");
    st.bind(1, imageId);
    while (st.step()) {
        const QJsonObject b = parseBody(st.text(1));
        QJsonObject e{{"id", double(st.integer(0))}, {"imageId", QString::number(imageId)},
                      {"type", double(b.value("type").toString().toLongLong())}};
        for (int k = 1; k <= 30; ++k) {
            const QString v = b.value(posKey(k)).toString();
            // Slots are stored as text but sent as numbers: "12" becomes 12 and "" becomes null.
            e.insert(posKey(k), v.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(double(v.toLongLong())));
        }
        listMark(b, e);
        list.append(e);
    }
    return ok(list);
}

// Removes the series row for good but merely flags its image, which then drops out of imagePage.
Reply deleteSeries(StoreContext &s, const QJsonValue &body)
{
    const qint64 imageId = idArg(object(body), "imageId");
    // Both values are read before the delete: the series id selects the row, and the patient id is
    // needed for the notice once the row is gone.
    qint64 seriesId = 0, patientId = 0;
    {
        Statement find(s.db.handle(), "SELECT id, patient_id FROM fullmouth WHERE image_id=?");
        find.bind(1, imageId);
        if (!find.step())
            throw BadInput{"no full-mouth series for that image"};
        seriesId = find.integer(0);
        patientId = find.integer(1);
    }
    Transaction tx(s.db);
    Statement del(s.db.handle(), "DELETE FROM fullmouth WHERE id=?");
    del.bind(1, seriesId).run();
    Statement img(s.db.handle(), "UPDATE image SET deleted=1 WHERE id=?");
    img.bind(1, imageId).run();
    tx.commit();
    Reply r = ok();
    r.notices << QString("deleteFullMouthImage,%1").arg(patientId);
    return r;
}

}  // namespace

// The add and update routes share the keys in written: "type", "base64" and pos1 to pos30, 32 in
// all. Only the add route sets a markScope; the others leave it null.
std::vector<Route> fullMouthRoutes()
{
    QStringList written{"type", "base64"};
    for (int k = 1; k <= 30; ++k)
        written << posKey(k);
    return {
        {"/fullMouth/add", addSeries, written + QStringList{"patientId", "createby"}, "patientId"},
        {"/fullMouth/update", updateSeries, written + QStringList{"id", "imageId", "updateBy"}},
        {"/fullMouth/query", querySeries, {"imageId"}},
        {"/fullMouth/delete", deleteSeries, {"imageId"}},
    };
}

}  // namespace dataserver
