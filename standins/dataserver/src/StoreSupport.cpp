/*
 * Checks what clients send and moves records between their JSON form and SQLite rows, where most
 * fields sit in one JSON text column named body. The free readers take one member each and throw
 * BadInput on a bad one, so a handler needs no error path of its own; Store::handle catches the
 * throw and answers with a code. The StoreContext lookups chain: a measurement leads to the image
 * of its state, a state to its image, and both end in imagePatient, which refuses a deleted image
 * or patient. The context takes no lock and shares the store's database and files by reference, so
 * its calls must run under the store's mutex.
 */
#include "StoreSupport.h"

#include <QDateTime>
#include <QJsonDocument>

namespace dataserver {

const QStringList kPatientKeys = {"surname", "name", "sex", "idCard", "age", "birthday", "phone",
                                  "telephone", "fax", "email", "newDate", "logDate", "doctor", "country",
                                  "province", "city", "regions", "address", "caseIllness", "annotation"};

const QStringList kImageKeys = {"toothType", "toothLocation", "voltage", "current", "exposureTime",
                                "dose", "imageTime", "modifyTime", "source", "imageType",
                                "instructions", "annotation", "patientType", "imageAnalysis"};

const QStringList kStateTextKeys = {"reverse", "applyColormap", "rotate", "flip", "contrast",
                                    "luminance", "enhanceEdge", "emboss", "nbegin", "nend",
                                    "gamma", "time", "reference", "measurementL", "measurementA", "unit"};
// Clients send these as strings too and stateIn stores them so; stateOut alone turns them into
// numbers, so "hd":"1" comes in and "hd":1 goes out.
const QStringList kStateNumberKeys = {"hd", "prehandle", "autoContrast", "autoSharpen"};

const QStringList kMeasureKeys = {"type", "color", "value", "unit", "order", "points"};

const QStringList kClinicTextKeys = {"clinicname", "website", "phone", "fax", "address", "city",
                                     "province", "country", "postcode", "logofont", "logotext"};

const QStringList kPageTextKeys = {"time", "imageId", "imageText", "imageBLColor", "imageBGColor", "text",
                                   "fontSize", "textAlign", "textColor", "textBLColor", "textBGColor"};

QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"); }

// Seventeen digits down to the millisecond, for example 20260102080000123, so names made from it
// sort by time.
QString stamp() { return QDateTime::currentDateTime().toString("yyyyMMddhhmmsszzz"); }

QJsonObject object(const QJsonValue &body)
{
    // Store::handle leaves the value null when the request body is blank, so an endpoint without
    // arguments accepts an empty request.
    if (body.isUndefined() || body.isNull())
        return {};
    if (!body.isObject())
        throw BadInput{"body is not an object"};
    return body.toObject();
}

QString text(const QJsonObject &o, const QString &key)
{
    // An explicit null counts as absent, so only a present value of another type is refused.
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        throw BadInput{key + " is not a string"};
    return v.toString();
}

// Unlike text(), this refuses an absent or null member. An empty string still passes, so callers
// that need content check for it themselves.
QString requiredText(const QJsonObject &o, const QString &key)
{
    if (!o.value(key).isString())
        throw BadInput{key + " is missing or not a string"};
    return o.value(key).toString();
}

qint64 idArg(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw BadInput{key + " is missing or not a string"};
    bool okId = false;
    // Blanks around the digits are accepted, so " 12 " gives 12. "12a", "", "0", "-3" and a number
    // too large for 64 bits are refused.
    const qint64 id = v.toString().trimmed().toLongLong(&okId);
    if (!okId || id <= 0)
        throw BadInput{key + " is not an id"};
    return id;
}

double numberArg(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    // A number written as a string, such as "5", is refused here, the reverse of idArg.
    if (!v.isDouble())
        throw BadInput{key + " is missing or not a number"};
    return v.toDouble();
}

void copyTexts(const QJsonObject &src, const QStringList &keys, QJsonObject &dst)
{
    // Keys absent from src leave dst as it was, which is what lets an update send only some
    // members. A null member is copied as "". A member of another type throws after earlier keys
    // were already copied, so dst must not be stored then.
    for (const QString &k : keys) {
        if (src.contains(k))
            dst.insert(k, text(src, k));
    }
}

// Text that is not a JSON object gives an empty object, not an error.
QJsonObject parseBody(const QString &json) { return QJsonDocument::fromJson(json.toUtf8()).object(); }

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // The fraction is cut off, so 3.7 reads as "3".
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}

qint64 numberOf(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    // Text that is not a whole number gives 0, the same as an absent value.
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

Reply ok(const QJsonValue &data)
{
    Reply r;
    r.data = data;
    return r;
}

void keepMark(const QJsonObject &request, QJsonObject &stored)
{
    // The old mark goes first because stored may be a copy of another record; a mark must name
    // only the request that made this record.
    stored.remove("saveMark");
    const QString mark = text(request, "saveMark");
    if (!mark.isEmpty())
        stored.insert("saveMark", mark);
}

void listMark(const QJsonObject &stored, QJsonObject &listed)
{
    const QString mark = stored.value("saveMark").toString();
    if (!mark.isEmpty())
        listed.insert("saveMark", mark);
}

QString StoreContext::setting(const QString &key) const
{
    Statement st(db.handle(), "SELECT value FROM setting WHERE key=?");
    st.bind(1, key);
    // An unknown key gives an empty string, so callers cannot tell it from a stored empty value.
    return st.step() ? st.text(0) : QString();
}

void StoreContext::setSetting(const QString &key, const QString &value)
{
    Statement st(db.handle(), "INSERT OR REPLACE INTO setting(key, value) VALUES(?, ?)");
    st.bind(1, key).bind(2, value).run();
}

// The table name becomes part of the SQL text, because SQLite cannot bind a name, so pass only
// fixed names. Of the tables only patient, image and processing have a deleted column; logical
// must be false for the others or the statement is invalid.
QJsonObject StoreContext::row(const char *table, qint64 id, bool logical) const
{
    const QString sql = QString("SELECT body FROM %1 WHERE id=?%2").arg(table, logical ? " AND deleted=0" : "");
    Statement st(db.handle(), sql.toUtf8().constData());
    st.bind(1, id);
    if (!st.step())
        throw BadInput{QString("no %1 with id %2").arg(table).arg(id)};
    return parseBody(st.text(0));
}

// Replaces the whole body, so callers read the row, change it and write all of it back. An id
// without a row changes nothing.
void StoreContext::saveBody(const char *table, qint64 id, const QJsonObject &body)
{
    const QString sql = QString("UPDATE %1 SET body=? WHERE id=?").arg(table);
    Statement st(db.handle(), sql.toUtf8().constData());
    st.bind(1, compact(body)).bind(2, id).run();
}

// The LEFT JOIN with IFNULL keeps an image whose patient row does not exist: its deleted flag
// reads as 0 and the image counts as live.
qint64 StoreContext::imagePatient(qint64 imageId) const
{
    // An image of a deleted patient is gone with the patient.
    Statement st(db.handle(),
                 "SELECT image.patient_id, image.deleted OR IFNULL(patient.deleted, 0) FROM image"
                 " LEFT JOIN patient ON patient.id=image.patient_id WHERE image.id=?");
    st.bind(1, imageId);
    if (!st.step())
        throw BadInput{QString("no image with id %1").arg(imageId)};
    if (st.integer(1) != 0)
        throw ImageDeleted{imageId};
    return st.integer(0);
}

QJsonObject StoreContext::liveImage(qint64 imageId) const
{
    // Called first for its refusal: row() alone would report a deleted image as BadInput, not as
    // ImageDeleted.
    imagePatient(imageId);
    return row("image", imageId, true);
}

qint64 StoreContext::stateImage(qint64 stateId) const
{
    Statement st(db.handle(), "SELECT image_id FROM processing WHERE id=? AND deleted=0");
    st.bind(1, stateId);
    if (!st.step())
        throw BadInput{QString("no processing with id %1").arg(stateId)};
    const qint64 imageId = st.integer(0);
    // The patient is not needed here; the call is made because it throws when the image or its
    // patient is deleted.
    imagePatient(imageId);
    return imageId;
}

qint64 StoreContext::measureImage(qint64 measureId) const
{
    Statement st(db.handle(),
                 "SELECT processing.image_id FROM measure JOIN processing ON processing.id = measure.processing_id"
                 " WHERE measure.id=?");
    st.bind(1, measureId);
    if (!st.step())
        throw BadInput{QString("no measure with id %1").arg(measureId)};
    const qint64 imageId = st.integer(0);
    imagePatient(imageId);
    return imageId;
}

bool StoreContext::picture(const QJsonObject &o, const QString &key, QByteArray *bytes)
{
    const QString b64 = text(o, key);
    // An absent or empty picture leaves bytes untouched, which lets an update keep the stored
    // picture.
    if (b64.isEmpty())
        return false;
    if (!FileStore::decodePicture(b64, bytes))
        throw BadInput{key + " is not a base64 picture"};
    return true;
}

void StoreContext::storePictures(qint64 imageId, const QByteArray &original, const QString &originalExt,
                                 const QByteArray &zoom, QJsonObject &body)
{
    // One stamp serves the whole set, as in 12_20260102080000123_zoom.png. A later picture of the
    // same image gets a new name, so the path in the record changes with it.
    const QString base = QString::number(imageId) + "_" + stamp();
    if (!original.isEmpty())
        body.insert("originalImage", files.write("img", base + "_original." + originalExt, original));
    if (!zoom.isEmpty()) {
        body.insert("zoomImage", files.write("img", base + "_zoom." + originalExt, zoom));
        const QByteArray small = FileStore::makeSmall(zoom);
        // The small picture is made from the zoom picture and is a PNG whatever originalExt says.
        // If none can be made, the body keeps its former smallImage.
        if (!small.isEmpty())
            body.insert("smallImage", files.write("img", base + "_small.png", small));
    }
}

QJsonObject StoreContext::stateIn(const QJsonObject &w, QJsonObject base)
{
    // An empty base means a new state, which starts from these defaults; an update passes the
    // stored state and only the sent members change.
    if (base.isEmpty()) {
        base = QJsonObject{{"reverse", "False"}, {"applyColormap", "False"}, {"rotate", "0"}, {"flip", "0"},
                           {"contrast", "50"}, {"luminance", "50"}, {"enhanceEdge", "0"}, {"emboss", "0"},
                           {"nbegin", "0"}, {"nend", "255"}, {"gamma", "1"}, {"hd", "0"}, {"prehandle", "0"},
                           {"autoContrast", "2"}, {"autoSharpen", "1"}};
    }
    copyTexts(w, kStateTextKeys, base);
    copyTexts(w, kStateNumberKeys, base);
    copyTexts(w, {"patientId", "createby", "updateby"}, base);
    return base;
}

QJsonObject StoreContext::stateOut(qint64 id, const QJsonObject &b)
{
    QJsonObject o;
    // JSON numbers are doubles, which hold ids exactly up to 2^53.
    o.insert("id", double(id));
    for (const QString &k : kStateTextKeys)
        o.insert(k, b.value(k).toString());
    for (const QString &k : kStateNumberKeys)
        o.insert(k, double(b.value(k).toString().trimmed().toLongLong()));
    listMark(b, o);
    return o;
}

qint64 StoreContext::insertState(qint64 imageId, const QJsonObject &body)
{
    Statement st(db.handle(), "INSERT INTO processing(image_id, body) VALUES(?, ?)");
    st.bind(1, imageId).bind(2, compact(body)).run();
    // Must directly follow the insert, since another insert on this connection would change the
    // answer.
    return db.lastInsertId();
}

QJsonArray StoreContext::statesOf(qint64 imageId) const
{
    QJsonArray list;
    // Ordering by id lists the states in the order they were added.
    Statement st(db.handle(), "SELECT id, body FROM processing WHERE image_id=? AND deleted=0 ORDER BY id");
    st.bind(1, imageId);
    while (st.step())
        list.append(stateOut(st.integer(0), parseBody(st.text(1))));
    return list;
}

QJsonObject StoreContext::measureOut(qint64 id, const QJsonObject &b)
{
    QJsonObject o;
    o.insert("id", double(id));
    // A key the stored body lacks goes out as "", so the reply has the full set of keys.
    for (const QString &k : kMeasureKeys)
        o.insert(k, b.value(k).toString());
    listMark(b, o);
    return o;
}

}  // namespace dataserver
