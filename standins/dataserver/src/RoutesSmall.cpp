// Reachability and the small resources: client info, clinic, security questions, consent,
// free storage, the address card and the Kovo firmware list.
#include "Routes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>
#include <QStorageInfo>

namespace dataserver {
namespace {

// Answers with a default Reply and touches neither body nor store, so it shows just that the
// server can be reached.
Reply connect(StoreContext &, const QJsonValue &) { return Reply(); }

// Adds a row on each call instead of updating an earlier one, so a client that reports again has
// several rows. The time is the server's own, not one from the request.
Reply addClientInfo(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    QJsonObject stored;
    for (const char *k : {"clientId", "clientLang", "ypjParams", "imageHandleType", "oem"})
        stored.insert(k, requiredText(o, k));
    stored.insert("time", now());
    Statement st(s.db.handle(), "INSERT INTO client_info(body) VALUES(?)");
    st.bind(1, compact(stored)).run();
    return ok();
}

QJsonObject clinicOut(const StoreContext &s)
{
    const QJsonObject b = parseBody(s.setting("clinic"));
    QJsonObject o;
    // A stored clinic without an id is shown with id 1; other missing members go out as "" or 0.
    o.insert("id", b.contains("id") ? b.value("id").toDouble() : 1.0);
    for (const QString &k : kClinicTextKeys)
        o.insert(k, b.value(k).toString());
    o.insert("judge", b.value("judge").toDouble());
    o.insert("logo", b.value("logo").toString());
    return o;
}

Reply queryClinic(StoreContext &s, const QJsonValue &body)
{
    object(body);
    return ok(clinicOut(s));
}

// Merges the request into the one JSON text under the setting "clinic" and writes it back whole.
Reply updateClinic(StoreContext &s, const QJsonValue &body)
{
    const QJsonObject o = object(body);
    QJsonObject b = parseBody(s.setting("clinic"));
    b.insert("id", numberArg(o, "id"));
    b.insert("judge", numberArg(o, "judge"));
    copyTexts(o, kClinicTextKeys, b);
    QByteArray logo;
    // Three cases: a picture is written to a file and its path stored; a logo member without a
    // picture clears the path; without the member the stored path stays.
    if (StoreContext::picture(o, "logo", &logo))
        b.insert("logo", s.files.write("clinic", "logo_" + stamp() + ".jpg", logo));
    else if (o.contains("logo"))
        b.insert("logo", QString());
    s.setSetting("clinic", compact(b));
    return ok();
}

// Question lists: pairs of (question number, answer).
QList<QPair<qint64, QString>> questionList(const QJsonObject &o)
{
    // Unlike reportPages, a missing list is an error here.
    const QJsonValue list = o.value("questionList");
    if (!list.isArray())
        throw BadInput{"questionList is missing or not an array"};
    QList<QPair<qint64, QString>> pairs;
    for (const QJsonValue &v : list.toArray()) {
        const QJsonObject q = v.toObject();
        bool okNum = false;
        // The number arrives as text: " 3 " is read as 3, while "3a" fails the conversion and is
        // refused.
        const qint64 n = requiredText(q, "question").trimmed().toLongLong(&okNum);
        if (!okNum)
            throw BadInput{"question is not a decimal text"};
        pairs.append({n, requiredText(q, "answer")});
    }
    // Thanks to this check, checkQuestion cannot answer true for a list in which nothing was
    // compared.
    if (pairs.isEmpty())
        throw BadInput{"questionList is empty"};
    return pairs;
}

// Stores the questions once, as a set. A refusal is a normal reply with a negative state, which
// keeps it apart from the positive count on success.
Reply addQuestion(StoreContext &s, const QJsonValue &body)
{
    const auto pairs = questionList(object(body));
    QSet<qint64> seen;
    for (const auto &p : pairs) {
        // A question number given twice, as in 1, 2, 1, ends with -2 before the table is read.
        if (seen.contains(p.first))
            return ok(QJsonObject{{"state", -2}});
        seen.insert(p.first);
    }
    Statement count(s.db.handle(), "SELECT COUNT(*) FROM question");
    count.step();
    // If even one question is stored, nothing is added or replaced.
    if (count.integer(0) > 0)
        return ok(QJsonObject{{"state", -1}});
    // One transaction around all inserts, so that a failure halfway does not leave part of a set,
    // which would make later calls answer -1.
    Transaction tx(s.db);
    for (const auto &p : pairs) {
        Statement st(s.db.handle(), "INSERT INTO question(question, answer) VALUES(?, ?)");
        st.bind(1, p.first).bind(2, p.second).run();
    }
    tx.commit();
    // A positive state: the number of questions stored.
    return ok(QJsonObject{{"state", double(pairs.size())}});
}

Reply checkQuestion(StoreContext &s, const QJsonValue &body)
{
    const auto pairs = questionList(object(body));
    bool match = true;
    for (const auto &p : pairs) {
        Statement st(s.db.handle(), "SELECT answer FROM question WHERE question=?");
        st.bind(1, p.first);
        // A single unknown question or differing answer makes the whole result false. Answers are
        // compared exactly, letter case included.
        if (!st.step() || st.text(0) != p.second)
            match = false;
    }
    return ok(QJsonValue(match));
}

Reply queryQuestion(StoreContext &s, const QJsonValue &body)
{
    object(body);
    QJsonArray list;
    Statement st(s.db.handle(), "SELECT question, answer FROM question ORDER BY rowid");
    while (st.step())
        list.append(QJsonObject{{"question", double(st.integer(0))}, {"answer", st.text(1)}});
    return ok(list);
}

Reply getDcf(StoreContext &s, const QJsonValue &body)
{
    object(body);
    const QString state = s.setting("dcf");
    // The code inside the data tells whether a state was ever set: 0 with "" before the first
    // setDcf, 1 with the stored letter after it.
    if (state.isEmpty())
        return ok(QJsonObject{{"code", 0}, {"state", ""}});
    return ok(QJsonObject{{"code", 1}, {"state", state}});
}

Reply setDcf(StoreContext &s, const QJsonValue &body)
{
    const QString state = requiredText(object(body), "state").trimmed();
    // Only these two letters are stored, so an empty setting can stand for "not set yet" in
    // getDcf.
    if (state != "y" && state != "n")
        throw BadInput{"state is neither y nor n"};
    s.setSetting("dcf", state);
    return ok();
}

Reply checkDisk(StoreContext &s, const QJsonValue &body)
{
    object(body);
    // Measures the volume that holds the data directory. Qt gives -1 if it cannot determine the
    // volume.
    const QStorageInfo info(s.dataDir);
    return ok(double(info.bytesAvailable()));
}

Reply getQrcode(StoreContext &s, const QJsonValue &body)
{
    object(body);
    QString path = "/files/qrcode/server.png";
    // The picture is made on the first request and found again on later ones. If write() gives no
    // path, the answer is the text "0".
    if (s.files.resolve(path).isEmpty())
        path = s.files.write("qrcode", "server.png", FileStore::textPicture(s.address));
    return ok(path.isEmpty() ? QString("0") : path);
}

Reply checkKovo(StoreContext &s, const QJsonValue &body)
{
    object(body);
    // Packages are listed by the operator in <data>/kovo/packages.json.
    QFile f(QDir(s.dataDir).absoluteFilePath("kovo/packages.json"));
    // Without a readable list the reply still has code 1000, but its data is null. A file that is
    // there but holds no JSON array gives an empty list instead.
    if (!f.open(QIODevice::ReadOnly))
        return ok(QJsonObject{{"code", 1000}, {"data", QJsonValue::Null}});
    const QJsonArray in = QJsonDocument::fromJson(f.readAll()).array();
    const QJsonObject counts = parseBody(s.setting("kovoCounts"));
    QJsonArray out;
    for (const QJsonValue &v : in) {
        const QJsonObject p = v.toObject();
        QJsonObject e;
        const qint64 id = numberOf(p.value("id"));
        e.insert("id", double(id));
        for (const char *k : {"version", "filename", "bucket", "downloadUrl", "createTime", "md5", "endpoint"})
            e.insert(k, textOf(p.value(k)));
        // Adds the downloads counted by addKovoCount to the number in the operator's file, which
        // is not changed: 5 in the file and 3 in the setting give 8.
        e.insert("downloadCount",
                 double(numberOf(p.value("downloadCount")) + numberOf(counts.value(QString::number(id)))));
        e.insert("releaseState", double(numberOf(p.value("releaseState"))));
        e.insert("latestFlag", double(numberOf(p.value("latestFlag"))));
        QJsonArray infos;
        for (const QJsonValue &iv : p.value("upgradeInfoList").toArray()) {
            const QJsonObject io = iv.toObject();
            infos.append(QJsonObject{{"lang", textOf(io.value("lang"))}, {"info", textOf(io.value("info"))}});
        }
        e.insert("upgradeInfoList", infos);
        out.append(e);
    }
    return ok(QJsonObject{{"code", 1000}, {"data", out}});
}

Reply addKovoCount(StoreContext &s, const QJsonValue &body)
{
    const qint64 id = qint64(numberArg(object(body), "id"));
    // The counts of all packages share one setting, an object keyed by the id as text, so package
    // 7 is under "7". The object is read, changed and written back whole; checkKovo must build its
    // key the same way.
    QJsonObject counts = parseBody(s.setting("kovoCounts"));
    const QString key = QString::number(id);
    counts.insert(key, double(numberOf(counts.value(key)) + 1));
    s.setSetting("kovoCounts", compact(counts));
    return ok();
}

}  // namespace

std::vector<Route> smallRoutes()
{
    // Adding and checking take the same list, as both read it through questionList.
    const QStringList questions{"questionList", "questionList[].question", "questionList[].answer"};
    return {
        {"/connect", connect, {}},
        {"/clientInfo/add", addClientInfo, {"clientId", "clientLang", "ypjParams", "imageHandleType", "oem"}},
        {"/clinic/query", queryClinic, {"clinic"}},
        {"/clinic/update", updateClinic, QStringList{"id", "judge", "logo"} + kClinicTextKeys},
        {"/question/add", addQuestion, questions},
        {"/question/check", checkQuestion, questions},
        {"/question/query", queryQuestion, {}},
        {"/dcf/get", getDcf, {}},
        {"/dcf/set", setDcf, {"state"}},
        {"/disk/check", checkDisk, {}},
        {"/qrcode/get", getQrcode, {}},
        {"/kovo/check", checkKovo, {}},
        {"/kovo/addCount", addKovoCount, {"id"}},
    };
}

}  // namespace dataserver
