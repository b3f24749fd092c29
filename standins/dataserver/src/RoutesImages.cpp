// Image records with their pictures, their processing states and the states' measurements.
#include "Routes.h"

#include <QFile>
#include <algorithm>
#include <utility>
#include <vector>

namespace dataserver {
namespace {

// Builds the form of an image sent to the client. A text member missing from the stored body goes
// out as "", and the image's processing states are nested in "processingList".
QJsonObject imageOut(const StoreContext &s, qint64 id, const QJsonObject &b)
{
    QJsonObject o;
    o.insert("id", double(id));
    for (const QString &k : kImageKeys)
        o.insert(k, b.value(k).toString());
    for (const char *k : {"nLuminance", "measurementFactor", "device", "zoomImage", "smallImage", "originalImage"})
        o.insert(k, b.value(k).toString());
    o.insert("processingList", s.statesOf(id));
    listMark(b, o);
    return o;
}

// Lays the request's members over b and returns the result. Adding passes the default values as b
// and updating passes the stored body, so an absent "nLuminance" keeps the default or the stored
// value.
QJsonObject imageIn(const QJsonObject &o, QJsonObject b)
{
    copyTexts(o, kImageKeys, b);
    // Stored as text because imageOut reads it with toString(), which gives "" for a JSON number.
    if (o.contains("nLuminance"))
        b.insert("nLuminance", QString::number(qint64(numberArg(o, "nLuminance"))));
    copyTexts(o, {"measurementFactor", "device", "createby", "updateby"}, b);
    return b;
}

// Stores an image, its pictures and its first processing states in one transaction. The ids and
// picture paths go back to the client, with "processingIds" in the order of the request's
// "processingList".
Reply addImage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 patientId = idArg(o, "patientId");
    s.row("patient", patientId, true);
    QByteArray original, zoom;
    if (!StoreContext::picture(o, "originalImage", &original) || !StoreContext::picture(o, "zoomImage", &zoom))
        throw BadInput{"originalImage and zoomImage are required"};
    const QJsonValue states = o.value("processingList");
    // A request without the member is accepted and adds no states, since toArray() of an undefined
    // value is empty. A JSON null is not undefined and is refused.
    if (!states.isUndefined() && !states.isArray())
        throw BadInput{"processingList is not an array"};
    Transaction tx(s.db);
    // The row is inserted with an empty body to get the id that the pictures and states need;
    // saveBody fills it in below.
    Statement st(s.db.handle(), "INSERT INTO image(patient_id, body) VALUES(?, '{}')");
    st.bind(1, patientId).run();
    const qint64 id = s.db.lastInsertId();
    QJsonObject b = imageIn(o, QJsonObject{{"nLuminance", "-1"}, {"measurementFactor", "0.02"}});
    if (b.value("imageTime").toString().isEmpty())
        b.insert("imageTime", now());
    keepMark(o, b);
    // Must run before saveBody: it puts the picture paths into b, and a body saved earlier would
    // lack them.
    s.storePictures(id, original, "png", zoom, b);
    s.saveBody("image", id, b);
    QJsonArray ids;
    for (const QJsonValue &v : states.toArray()) {
        QJsonObject w = v.toObject();
        // Each state takes the patient of the image, whatever patient id the element itself
        // carried.
        w.insert("patientId", QString::number(patientId));
        ids.append(double(s.insertState(id, StoreContext::stateIn(w, QJsonObject()))));
    }
    tx.commit();
    Reply r = ok(QJsonObject{{"newImageId", QString::number(id)},
                             {"zoomImage", b.value("zoomImage").toString()},
                             {"smallImage", b.value("smallImage").toString()},
                             {"originalImage", b.value("originalImage").toString()},
                             {"processingIds", ids}});
    r.notices << QString("addImageAndProcessings,%1").arg(patientId);
    return r;
}

// Starts from the stored body, so members the request does not name, such as the picture paths,
// survive the update.
Reply updateImage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    s.saveBody("image", id, imageIn(o, s.liveImage(id)));
    return ok();
}

Reply deleteImage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    text(o, "updateby");
    // Looked up while the image is still live, because imagePatient refuses a deleted image; after
    // the update below the notice could not be built.
    const qint64 patientId = s.imagePatient(id);
    // The row stays and is merely flagged. Queries that must not see it have to test deleted=0, as
    // imagePage does.
    Statement st(s.db.handle(), "UPDATE image SET deleted=1 WHERE id=?");
    st.bind(1, id).run();
    Reply r = ok();
    r.notices << QString("deleteImageLogic,%1").arg(patientId);
    return r;
}

// Answers true for an existing image that is not deleted. An unknown or already deleted id gives
// false, not an error.
Reply deleteImageAsk(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    Statement st(s.db.handle(), "SELECT id FROM image WHERE id=? AND deleted=0");
    st.bind(1, id);
    return ok(QJsonObject{{"isDeleteable", st.step()}});
}

Reply changePatient(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 src = idArg(o, "srcPatientId"), dst = idArg(o, "dstPatientId"), id = idArg(o, "imageId");
    // The caller must name the present owner, so a request based on an outdated view of the image
    // is refused instead of moving it again.
    if (s.imagePatient(id) != src)
        throw BadInput{"the image does not belong to srcPatientId"};
    s.row("patient", dst, true);
    Statement st(s.db.handle(), "UPDATE image SET patient_id=? WHERE id=?");
    st.bind(1, dst).bind(2, id).run();
    // A series holds its own copy of the patient id, which deleteSeries uses for its notice, so it
    // must move with the image. For an image without a series this changes no row.
    Statement fm(s.db.handle(), "UPDATE fullmouth SET patient_id=? WHERE image_id=?");
    fm.bind(1, dst).bind(2, id).run();
    return ok();
}

// Loads the patient's live images, filters and sorts them in memory, then cuts out one page.
// "total" counts all matches, not just those on the page.
Reply imagePage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 patientId = idArg(o, "id");
    // Pages count from 1; zero or a negative value is taken as 1, which also keeps the offset
    // below from going negative.
    const int pageNow = std::max(1, int(numberArg(o, "pageNow")));
    const int pageSize = std::max(1, int(numberArg(o, "pageSize")));
    // Dates come as "yyyy/MM/dd"; stored times are "yyyy-MM-dd hh:mm:ss".
    const QString dateFrom = text(o, "newDateFrom").replace('/', '-'), dateTo = text(o, "newDateTo").replace('/', '-');
    const QString source = text(o, "source"), analysis = text(o, "analysis");
    const QString tooth = text(o, "toothLocation"), patientType = text(o, "patientType");
    // An order without "ASC", an empty one included, lists the newest images first.
    const bool ascending = text(o, "orderType").contains("ASC", Qt::CaseInsensitive);
    std::vector<std::pair<qint64, QJsonObject>> list;
    Statement st(s.db.handle(), "SELECT id, body FROM image WHERE patient_id=? AND deleted=0 ORDER BY id");
    st.bind(1, patientId);
    while (st.step()) {
        const QJsonObject b = parseBody(st.text(1));
        // The first ten characters are the date, and zero-padded dates in this form sort as text
        // in calendar order. Both limits are inclusive: "2024-03-05 09:10:00" passes a "newDateTo"
        // of "2024/03/05".
        const QString day = b.value("imageTime").toString().left(10);
        // An image without a time has an empty day, which sorts before every date, so a start date
        // drops it while an end date alone keeps it.
        if (!dateFrom.isEmpty() && day < dateFrom.left(10))
            continue;
        if (!dateTo.isEmpty() && day > dateTo.left(10))
            continue;
        if (!source.isEmpty() && b.value("source").toString().trimmed() != source.trimmed())
            continue;
        if (!analysis.isEmpty() && b.value("imageAnalysis").toString() != analysis)
            continue;
        if (!patientType.isEmpty() && b.value("patientType").toString() != patientType)
            continue;
        // Tooth "1" asks for every image, "0" for the images without tooth positions.
        if (tooth == "0" && !b.value("toothLocation").toString().isEmpty())
            continue;
        if (!tooth.isEmpty() && tooth != "0" && tooth != "1") {
            const QStringList have = b.value("toothLocation").toString().split('_', Qt::SkipEmptyParts);
            bool hit = false;
            // One shared position is enough: a request for "11_12" finds an image with "12_21".
            // Whole parts are compared, so "2" does not match "12".
            for (const QString &t : tooth.split('_', Qt::SkipEmptyParts))
                hit = hit || have.contains(t);
            if (!hit)
                continue;
        }
        list.emplace_back(st.integer(0), b);
    }
    // Images with the same time are ordered by id in the chosen direction, so the order is fully
    // determined and an image does not move between pages from one request to the next.
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        const QString ta = a.second.value("imageTime").toString(), tb = b.second.value("imageTime").toString();
        if (ta == tb)
            return ascending ? a.first < b.first : a.first > b.first;
        return ascending ? ta < tb : ta > tb;
    });
    QJsonArray out;
    // Page 3 with 20 per page starts at index 40. A page past the end gives an empty list, still
    // with the right total.
    const size_t first = size_t(pageNow - 1) * size_t(pageSize);
    // imageOut looks up an image's states, so it is called for the images of this page and not for
    // every match.
    for (size_t i = first; i < list.size() && i < first + size_t(pageSize); ++i)
        out.append(imageOut(s, list[i].first, list[i].second));
    return ok(QJsonObject{{"total", double(list.size())}, {"list", out}});
}

// A change of an image's record, measurements or calibration: its patient's pages look again.
Reply imageChanged(StoreContext &s, qint64 imageId, Reply r)
{
    // The patient is looked up after the change, so this suits changes that leave the image live.
    // deleteImage cannot use it and reads the patient first.
    r.notices << QString("updateImage,%1").arg(s.imagePatient(imageId));
    return r;
}

// Replaces a single member of the stored body; the rest of the image record stays as it was.
Reply updateMeasureFactor(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    QJsonObject b = s.liveImage(id);
    b.insert("measurementFactor", requiredText(o, "measurementFactor"));
    s.saveBody("image", id, b);
    return imageChanged(s, id, ok());
}

Reply updateZoomImage(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    text(o, "patientId");
    QJsonObject b = s.liveImage(id);
    QByteArray zoom;
    if (!StoreContext::picture(o, "zoomImage", &zoom))
        throw BadInput{"zoomImage is required"};
    copyTexts(o, {"updateby"}, b);
    // The request carries no original picture, so an empty one is passed. The call changes b and
    // therefore comes before saveBody.
    s.storePictures(id, QByteArray(), "png", zoom, b);
    s.saveBody("image", id, b);
    // The image's picture changed (turned, or another state applied): its patient's pages show it again.
    Reply r = ok();
    r.notices << QString("updateImage,%1").arg(s.imagePatient(id));
    return r;
}

// Takes a served path such as write returns, maps it to the local file and sends that file's bytes
// unchanged as base64 text. An empty result from resolve covers a malformed path as well as a file
// that does not exist.
Reply pictureBase64(StoreContext &s, const QJsonValue &body)
{
    const QString local = s.files.resolve(requiredText(object(body), "url"));
    if (local.isEmpty())
        throw BadInput{"url names no stored file"};
    QFile f(local);
    if (!f.open(QIODevice::ReadOnly))
        throw BadInput{"url names no readable file"};
    return ok(QString::fromLatin1(f.readAll().toBase64()));
}

// ---- processing states ----------------------------------------------------------------

Reply batchAddStates(StoreContext &s, const QJsonValue &body)
{
    // Adds states to one or more images, since each element names its own "imageId". The ids
    // return in the order of the elements, and an empty array gives an empty list.
    if (!body.isArray())
        throw BadInput{"body is not an array"};
    // One transaction spans the whole array: an element that is refused throws before the commit
    // is reached.
    Transaction tx(s.db);
    QJsonArray ids;
    for (const QJsonValue &v : body.toArray()) {
        const QJsonObject w = v.toObject();
        const qint64 imageId = idArg(w, "imageId");
        // Called for its refusal of a deleted image; the patient id it returns is not needed.
        s.imagePatient(imageId);
        ids.append(double(s.insertState(imageId, StoreContext::stateIn(w, QJsonObject()))));
    }
    tx.commit();
    return ok(ids);
}

// Copies a processing state and its measurements into a new state on the same image, with the
// request's "time" in place of the old one. The source state and its measurements stay unchanged.
Reply addTempState(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 from = idArg(o, "id");
    const QString time = requiredText(o, "time");
    Statement src(s.db.handle(), "SELECT image_id, body FROM processing WHERE id=? AND deleted=0");
    src.bind(1, from);
    if (!src.step())
        throw BadInput{"no processing state with that id"};
    const qint64 imageId = src.integer(0);
    // A deleted image takes no new state.
    s.imagePatient(imageId);
    QJsonObject b = parseBody(src.text(1));
    b.insert("time", time);
    // The new state is its own record: it has the mark of this request, not its source's.
    keepMark(o, b);
    Transaction tx(s.db);
    const qint64 id = s.insertState(imageId, b);
    QJsonArray measures;
    // Selects by the source state's id, while the copies are inserted under the new id, so the
    // loop never meets rows it has just added.
    Statement ms(s.db.handle(), "SELECT body FROM measure WHERE processing_id=? ORDER BY id");
    ms.bind(1, from);
    while (ms.step()) {
        QJsonObject copy = parseBody(ms.text(0));
        // The mark belongs to the request that first added the measurement, so the copy must not
        // carry it.
        copy.remove("saveMark");
        Statement ins(s.db.handle(), "INSERT INTO measure(processing_id, body) VALUES(?, ?)");
        ins.bind(1, id).bind(2, compact(copy)).run();
        measures.append(StoreContext::measureOut(s.db.lastInsertId(), copy));
    }
    tx.commit();
    return ok(QJsonObject{{"processing", StoreContext::stateOut(id, b)}, {"measures", measures}});
}

// The reply is an array even though it holds exactly one state.
Reply queryState(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    return ok(QJsonArray{StoreContext::stateOut(id, s.row("processing", id, true))});
}

// Serves two purposes: without an "id" it adds a new state to the image, and with one it changes
// that state.
Reply updateState(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 imageId = idArg(o, "imageId");
    s.imagePatient(imageId);
    if (!o.contains("id")) {
        s.insertState(imageId, StoreContext::stateIn(o, QJsonObject()));
        return ok();
    }
    const qint64 id = idArg(o, "id");
    Statement st(s.db.handle(), "SELECT image_id FROM processing WHERE id=? AND deleted=0");
    st.bind(1, id);
    // The state must be live and belong to the named image, so an id taken from another image is
    // refused.
    if (!st.step() || st.integer(0) != imageId)
        throw BadInput{"no processing state with that id on that image"};
    // The stored body is the base that stateIn works on, where an added state starts from an empty
    // object.
    s.saveBody("processing", id, StoreContext::stateIn(o, s.row("processing", id, true)));
    // The image shows otherwise now: its patient's windows ask again.
    Reply r = ok();
    r.notices << QString("updateImage,%1").arg(s.imagePatient(imageId));
    return r;
}

Reply deleteState(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    text(o, "updateby");
    s.stateImage(id);
    // States are flagged, not removed; addTempState and updateState pass over them by testing
    // deleted=0.
    Statement st(s.db.handle(), "UPDATE processing SET deleted=1 WHERE id=?");
    st.bind(1, id).run();
    return ok();
}

// ---- measurements -----------------------------------------------------------------------

Reply addMeasure(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 processingId = idArg(o, "processingId");
    s.stateImage(processingId);
    QJsonObject b;
    // Every key in kMeasureKeys is written, so a new measurement starts with the complete set of
    // members.
    for (const QString &k : kMeasureKeys)
        b.insert(k, text(o, k));
    keepMark(o, b);
    Statement st(s.db.handle(), "INSERT INTO measure(processing_id, body) VALUES(?, ?)");
    st.bind(1, processingId).bind(2, compact(b)).run();
    // The new id is that of the insert just above; another insert placed between the two would
    // make the reply name the wrong row.
    return imageChanged(s, s.stateImage(processingId), ok(QJsonObject{{"newMeasureId", double(s.db.lastInsertId())}}));
}

Reply updateMeasure(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    // The mere presence of the key is refused, even with the present value, so a client cannot
    // believe it has moved a measurement to another state.
    if (o.contains("processingId"))
        throw BadInput{"a measurement keeps its processing state"};
    const qint64 imageId = s.measureImage(id);
    QJsonObject b = s.row("measure", id, false);
    copyTexts(o, kMeasureKeys, b);
    s.saveBody("measure", id, b);
    return imageChanged(s, imageId, ok());
}

// Unlike images and states, a measurement is really removed. Its image must therefore be found
// before the delete, as the link to it goes with the row.
Reply deleteMeasure(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    const qint64 imageId = s.measureImage(id);
    Statement st(s.db.handle(), "DELETE FROM measure WHERE id=?");
    st.bind(1, id).run();
    return imageChanged(s, imageId, ok());
}

// A state without measurements gives an empty list. Rows come in id order, the same order in which
// addTempState copies them.
Reply listMeasures(StoreContext &s, const QJsonValue &body)
{
    const qint64 processingId = idArg(object(body), "processingId");
    QJsonArray list;
    Statement st(s.db.handle(), "SELECT id, body FROM measure WHERE processing_id=? ORDER BY id");
    st.bind(1, processingId);
    while (st.step())
        list.append(StoreContext::measureOut(st.integer(0), parseBody(st.text(1))));
    return ok(list);
}

// The keys of a written state, prefixed for an element of an array.
QStringList stateKeys(const QString &prefix, const QString &userKey)
{
    QStringList keys;
    for (const QString &k : kStateTextKeys + kStateNumberKeys + QStringList{"patientId", userKey})
        keys << prefix + k;
    return keys;
}

}  // namespace

// Ties the image paths to their handlers. addImage lists its own keys and those of each nested
// state, and it alone names a markScope here, the patient.
std::vector<Route> imageRoutes()
{
    const QStringList texts = kImageKeys + QStringList{"nLuminance", "measurementFactor"};
    return {
        {"/image/addImage", addImage,
         QStringList{"patientId", "originalImage", "zoomImage", "createby", "processingList"} + texts +
             stateKeys("processingList[].", "createby"),
         "patientId"},
        {"/image/update", updateImage, texts + QStringList{"updateby"}},
        {"/image/delete", deleteImage, {"id", "updateby"}},
        {"/image/deleteAsk", deleteImageAsk, {"id"}},
        {"/image/changePatient", changePatient, {"srcPatientId", "dstPatientId", "imageId"}},
        {"/image/queryByPage2", imagePage,
         {"id", "pageNow", "pageSize", "newDateFrom", "newDateTo", "source", "analysis", "toothLocation",
          "patientType", "orderType"}},
        {"/image/updateMeasureFactor", updateMeasureFactor, {"id", "measurementFactor"}},
        {"/image/updateZoomImage", updateZoomImage, {"patientId", "id", "zoomImage", "updateby"}},
        {"/images/base64", pictureBase64, {"url"}},
    };
}

// batchAdd uses the prefix "[]." because its body is the array itself. "/processing/update" does
// not require "id", as updateState takes its absence as a request to add, and "/measure/update"
// leaves out "processingId", which its handler refuses. The mark of a copied state is scoped by
// the source state's "id", that of a measurement by its "processingId".
std::vector<Route> processingRoutes()
{
    return {
        {"/processing/batchAdd", batchAddStates, stateKeys("[].", "createby") + QStringList{"[].imageId"}},
        {"/processing/addTempState", addTempState, {"id", "time"}, "id"},
        {"/processing/query", queryState, {"id"}},
        {"/processing/update", updateState, stateKeys("", "updateby") + QStringList{"imageId"}},
        {"/processing/delete", deleteState, {"id", "updateby"}},
        {"/measure/add", addMeasure, kMeasureKeys + QStringList{"processingId"}, "processingId"},
        {"/measure/update", updateMeasure, kMeasureKeys + QStringList{"id"}},
        {"/measure/delete", deleteMeasure, {"id"}},
        {"/measure/queryList", listMeasures, {"processingId"}},
    };
}

}  // namespace dataserver
