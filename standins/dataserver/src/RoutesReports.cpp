// Reports with their pages.
#include "Routes.h"

namespace dataserver {
namespace {

// Turns the pages of a request into the form in which they are stored. A missing reportPages gives
// an empty array; any other type than an array is refused.
QJsonArray pagesIn(const QJsonObject &o)
{
    const QJsonValue pages = o.value("reportPages");
    if (!pages.isUndefined() && !pages.isArray())
        throw BadInput{"reportPages is not an array"};
    QJsonArray stored;
    for (const QJsonValue &v : pages.toArray()) {
        const QJsonObject p = v.toObject();
        QJsonObject page;
        copyTexts(p, kPageTextKeys, page);
        for (const char *k : {"imageBLType", "textBLType"}) {
            const QJsonValue t = p.value(k);
            // These two may arrive as number or text and are stored as text: 2 becomes "2".
            // reportOut reads them with toString(), which would yield "" for a stored number.
            page.insert(k, t.isDouble() ? QString::number(qint64(t.toDouble())) : textOf(t));
        }
        stored.append(page);
    }
    return stored;
}

// A report is stored only for a patient the server still holds: one held as deleted is refused
// with the deletion code and the patient's id.
void refuseDeletedPatient(const StoreContext &s, qint64 patientId)
{
    // An id without a row passes here, so this check alone does not prove that the patient exists.
    Statement st(s.db.handle(), "SELECT deleted FROM patient WHERE id=?");
    st.bind(1, patientId);
    if (st.step() && st.integer(0) != 0)
        throw PatientDeleted{patientId};
}

// Lays the request over b, the seed body of a new report or the stored one. The id serves to name
// the cover file.
QJsonObject reportIn(StoreContext &s, const QJsonObject &o, QJsonObject b, qint64 id)
{
    copyTexts(o, {"name", "time", "comment"}, b);
    // Pages are replaced as a whole, not merged one by one. Without the member in the request, the
    // pages in b stay.
    if (o.contains("reportPages"))
        b.insert("reportPages", pagesIn(o));
    QByteArray cover;
    if (StoreContext::picture(o, "cover", &cover))
        b.insert("cover", s.files.write("report", QString::number(id) + "_" + stamp() + ".jpg", cover));
    return b;
}

// Builds the report as clients see it. With full false it stops before the pages, which spares the
// list one image query per page.
QJsonObject reportOut(const StoreContext &s, qint64 id, const QJsonObject &b, bool full)
{
    QJsonObject o;
    o.insert("id", double(id));
    for (const char *k : {"cover", "name", "time", "comment"})
        o.insert(k, b.value(k).toString());
    listMark(b, o);
    if (!full)
        return o;
    QJsonArray pages;
    for (const QJsonValue &v : b.value("reportPages").toArray()) {
        QJsonObject p;
        const QJsonObject stored = v.toObject();
        for (const QString &k : kPageTextKeys)
            p.insert(k, stored.value(k).toString());
        p.insert("imageBLType", stored.value("imageBLType").toString());
        p.insert("textBLType", stored.value("textBLType").toString());
        QString image;
        // The id is kept as text; an empty or non-numeric one converts to 0 and counts as no
        // image.
        const qint64 imageId = stored.value("imageId").toString().toLongLong();
        if (imageId > 0) {
            // The picture is looked up on each read and not copied into the report. Once an image
            // is marked deleted or is gone, the page stays and its image is "".
            Statement st(s.db.handle(), "SELECT body FROM image WHERE id=? AND deleted=0");
            st.bind(1, imageId);
            if (st.step())
                image = parseBody(st.text(0)).value("originalImage").toString();
        }
        p.insert("image", image);
        pages.append(p);
    }
    o.insert("reportPages", pages);
    return o;
}

Reply addReport(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 patientId = idArg(o, "patientId");
    // Comes before the row() call so that a deleted patient is reported as PatientDeleted with its
    // id. An id that was never stored passes through to row().
    refuseDeletedPatient(s, patientId);
    s.row("patient", patientId, true);
    Transaction tx(s.db);
    // The row is inserted with an empty body first, because the cover's file name needs the new
    // id; saveBody fills it in the same transaction.
    Statement st(s.db.handle(), "INSERT INTO report(patient_id, body) VALUES(?, '{}')");
    st.bind(1, patientId).run();
    const qint64 id = s.db.lastInsertId();
    // The seed makes sure that the stored body has a cover and a pages array even if the request
    // brings neither.
    QJsonObject b = reportIn(s, o, QJsonObject{{"cover", ""}, {"reportPages", QJsonArray()}}, id);
    keepMark(o, b);
    s.saveBody("report", id, b);
    tx.commit();
    return ok(QJsonObject{{"newReportId", double(id)}});
}

Reply updateReport(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    const qint64 id = idArg(o, "id");
    text(o, "patientId");
    const QJsonObject stored = s.row("report", id, false);
    // The owner is read from the stored row, and the request's patientId is not used for it. An
    // update therefore cannot move a report to another patient, and a report of a deleted patient
    // is refused whatever the request says.
    Statement owner(s.db.handle(), "SELECT patient_id FROM report WHERE id=?");
    owner.bind(1, id);
    if (owner.step())
        refuseDeletedPatient(s, owner.integer(0));
    s.saveBody("report", id, reportIn(s, o, stored, id));
    return ok();
}

// Removes the report row itself, with no deleted mark as patients have. The images its pages refer
// to are left alone.
Reply deleteReport(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    s.row("report", id, false);
    Statement st(s.db.handle(), "DELETE FROM report WHERE id=?");
    st.bind(1, id).run();
    return ok();
}

Reply queryReport(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = idArg(object(body), "id");
    return ok(reportOut(s, id, s.row("report", id, false), true));
}

Reply reportsOfPatient(StoreContext &s, const QJsonValue &body)
{
    const qint64 patientId = idArg(object(body), "patientId");
    // An id without reports gives an empty list, not an error.
    QJsonArray list;
    Statement st(s.db.handle(), "SELECT id, body FROM report WHERE patient_id=? ORDER BY id");
    st.bind(1, patientId);
    while (st.step())
        list.append(reportOut(s, st.integer(0), parseBody(st.text(1)), false));
    return ok(list);
}

}  // namespace

std::vector<Route> reportRoutes()
{
    // The notation "reportPages[].x" names member x of each array element. The entries for
    // kPageTextKeys are generated below, so a key added there shows up here by itself.
    QStringList written{"patientId", "cover", "name", "time", "comment", "reportPages",
                        "reportPages[].imageBLType", "reportPages[].textBLType"};
    for (const QString &k : kPageTextKeys)
        written << "reportPages[]." + k;
    return {
        {"/report/add", addReport, written, "patientId"},
        {"/report/update", updateReport, written + QStringList{"id"}},
        {"/report/delete", deleteReport, {"id"}},
        {"/report/query", queryReport, {"id"}},
        {"/report/queryByPatientId", reportsOfPatient, {"patientId"}},
    };
}

}  // namespace dataserver
