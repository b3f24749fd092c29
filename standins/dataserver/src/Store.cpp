#include "Store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>
#include <algorithm>

namespace dataserver {
namespace {

// Invalid input: answered with code 1002.
struct BadInput {
    QString what;
};

const QStringList kPatientKeys = {"surname", "name", "sex", "idCard", "age", "birthday", "phone",
                                  "telephone", "fax", "email", "newDate", "logDate", "doctor", "country",
                                  "province", "city", "regions", "address", "caseIllness", "annotation"};

const QStringList kImageKeys = {"toothType", "toothLocation", "voltage", "current", "exposureTime",
                                "dose", "imageTime", "modifyTime", "source", "imageType",
                                "instructions", "annotation", "patientType", "imageAnalysis"};

// State members held as text and sent back as text.
const QStringList kStateTextKeys = {"reverse", "applyColormap", "rotate", "flip", "contrast",
                                    "luminance", "enhanceEdge", "emboss", "nbegin", "nend",
                                    "gamma", "time", "reference", "measurementL", "measurementA", "unit"};
// State members written as text and sent back as numbers.
const QStringList kStateNumberKeys = {"hd", "prehandle", "autoContrast", "autoSharpen"};

const QStringList kMeasureKeys = {"type", "color", "value", "unit", "order", "points"};

const QStringList kClinicTextKeys = {"clinicname", "website", "phone", "fax", "address", "city",
                                     "province", "country", "postcode", "logofont", "logotext"};

const QStringList kPageTextKeys = {"time", "imageId", "imageText", "imageBLColor", "imageBGColor", "text",
                                   "fontSize", "textAlign", "textColor", "textBLColor", "textBGColor"};

QString now() { return QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"); }

QJsonObject object(const QJsonValue &body)
{
    if (body.isUndefined() || body.isNull())
        return {};
    if (!body.isObject())
        throw BadInput{"body is not an object"};
    return body.toObject();
}

// A text member: absent gives "", another type is invalid input.
QString text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return QString();
    if (!v.isString())
        throw BadInput{key + " is not a string"};
    return v.toString();
}

QString requiredText(const QJsonObject &o, const QString &key)
{
    if (!o.value(key).isString())
        throw BadInput{key + " is missing or not a string"};
    return o.value(key).toString();
}

// An id sent by a client: a JSON string holding a positive decimal number.
qint64 idArg(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        throw BadInput{key + " is missing or not a string"};
    bool ok = false;
    const qint64 id = v.toString().trimmed().toLongLong(&ok);
    if (!ok || id <= 0)
        throw BadInput{key + " is not an id"};
    return id;
}

double numberArg(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isDouble())
        throw BadInput{key + " is missing or not a number"};
    return v.toDouble();
}

// Copies the text members of keys that are present in src into dst.
void copyTexts(const QJsonObject &src, const QStringList &keys, QJsonObject &dst)
{
    for (const QString &k : keys) {
        if (src.contains(k))
            dst.insert(k, text(src, k));
    }
}

QJsonObject parseBody(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QString compact(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return QString();
}

qint64 numberOf(const QJsonValue &v)
{
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

Reply ok(const QJsonValue &data = QJsonObject())
{
    Reply r;
    r.data = data;
    return r;
}

}  // namespace

Store::Store(const QString &dataDir, const QString &address)
    : dataDir_(dataDir), address_(address),
      db_((QDir().mkpath(dataDir), QDir(dataDir).absoluteFilePath("dataserver.sqlite").toStdString())),
      files_(dataDir)
{
    createSchema();
    registerHandlers();
}

void Store::createSchema()
{
    db_.exec(
        "CREATE TABLE IF NOT EXISTS patient(id INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL DEFAULT 0,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS image(id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL,"
        " deleted INTEGER NOT NULL DEFAULT 0, body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS image_patient ON image(patient_id);"
        "CREATE TABLE IF NOT EXISTS processing(id INTEGER PRIMARY KEY AUTOINCREMENT, image_id INTEGER NOT NULL,"
        " deleted INTEGER NOT NULL DEFAULT 0, body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS processing_image ON processing(image_id);"
        "CREATE TABLE IF NOT EXISTS measure(id INTEGER PRIMARY KEY AUTOINCREMENT, processing_id INTEGER NOT NULL,"
        " body TEXT NOT NULL);"
        "CREATE INDEX IF NOT EXISTS measure_processing ON measure(processing_id);"
        "CREATE TABLE IF NOT EXISTS doctor(id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS question(question INTEGER PRIMARY KEY, answer TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS report(id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id INTEGER NOT NULL,"
        " body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS fullmouth(id INTEGER PRIMARY KEY AUTOINCREMENT, image_id INTEGER NOT NULL,"
        " patient_id INTEGER NOT NULL, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS client_info(id INTEGER PRIMARY KEY AUTOINCREMENT, body TEXT NOT NULL);"
        "CREATE TABLE IF NOT EXISTS setting(key TEXT PRIMARY KEY, value TEXT NOT NULL);");
}

Reply Store::handle(const QString &path, const QByteArray &body)
{
    const auto it = handlers_.find(path);
    if (it == handlers_.end()) {
        Reply r;
        r.code = 1002;
        r.message = "unknown path";
        return r;
    }
    QJsonValue value;
    if (!body.trimmed().isEmpty()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
        if (err.error != QJsonParseError::NoError) {
            Reply r;
            r.code = 1002;
            r.message = "body is not JSON";
            return r;
        }
        value = doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    try {
        return it->second(value);
    } catch (const BadInput &bad) {
        Reply r;
        r.code = 1002;
        r.message = bad.what;
        return r;
    } catch (const std::exception &e) {
        Reply r;
        r.code = 700;
        r.message = QString::fromUtf8(e.what());
        return r;
    }
}

void Store::registerHandlers()
{
    Database &db = db_;
    FileStore &files = files_;

    // ---- small helpers over the tables -------------------------------------------------
    auto setting = [&db](const QString &key) {
        Statement st(db.handle(), "SELECT value FROM setting WHERE key=?");
        st.bind(1, key);
        return st.step() ? st.text(0) : QString();
    };
    auto setSetting = [&db](const QString &key, const QString &value) {
        Statement st(db.handle(), "INSERT OR REPLACE INTO setting(key, value) VALUES(?, ?)");
        st.bind(1, key).bind(2, value).run();
    };
    // Body of a live row, or throws invalid input.
    auto row = [&db](const char *table, qint64 id, bool logical) {
        const QString sql = QString("SELECT body FROM %1 WHERE id=?%2").arg(table, logical ? " AND deleted=0" : "");
        Statement st(db.handle(), sql.toUtf8().constData());
        st.bind(1, id);
        if (!st.step())
            throw BadInput{QString("no %1 with id %2").arg(table).arg(id)};
        return parseBody(st.text(0));
    };
    auto saveBody = [&db](const char *table, qint64 id, const QJsonObject &body) {
        const QString sql = QString("UPDATE %1 SET body=? WHERE id=?").arg(table);
        Statement st(db.handle(), sql.toUtf8().constData());
        st.bind(1, compact(body)).bind(2, id).run();
    };
    auto imagePatient = [&db](qint64 imageId) {
        Statement st(db.handle(), "SELECT patient_id FROM image WHERE id=? AND deleted=0");
        st.bind(1, imageId);
        if (!st.step())
            throw BadInput{QString("no image with id %1").arg(imageId)};
        return st.integer(0);
    };
    // A picture member: "" keeps nothing, otherwise decodable base64 of a picture.
    auto picture = [](const QJsonObject &o, const QString &key, QByteArray *bytes) {
        const QString b64 = text(o, key);
        if (b64.isEmpty())
            return false;
        if (!FileStore::decodePicture(b64, bytes))
            throw BadInput{key + " is not a base64 picture"};
        return true;
    };
    auto stamp = []() { return QDateTime::currentDateTime().toString("yyyyMMddhhmmsszzz"); };

    // ---- record forms sent back ---------------------------------------------------------
    auto patientOut = [](qint64 id, const QJsonObject &b) {
        QJsonObject o;
        for (const QString &k : kPatientKeys)
            o.insert(k, b.value(k).toString());
        o.insert("headPortrait", b.value("headPortrait").toString());
        o.insert("id", double(id));
        o.insert("patientId", b.value("patientId").toString());
        o.insert("accessionNumber", b.value("accessionNumber").toString());
        return o;
    };
    auto stateOut = [](qint64 id, const QJsonObject &b) {
        QJsonObject o;
        o.insert("id", double(id));
        for (const QString &k : kStateTextKeys)
            o.insert(k, b.value(k).toString());
        for (const QString &k : kStateNumberKeys)
            o.insert(k, double(b.value(k).toString().trimmed().toLongLong()));
        return o;
    };
    auto measureOut = [](qint64 id, const QJsonObject &b) {
        QJsonObject o;
        o.insert("id", double(id));
        for (const QString &k : kMeasureKeys)
            o.insert(k, b.value(k).toString());
        return o;
    };
    auto statesOf = [&db, stateOut](qint64 imageId) {
        QJsonArray list;
        Statement st(db.handle(), "SELECT id, body FROM processing WHERE image_id=? AND deleted=0 ORDER BY id");
        st.bind(1, imageId);
        while (st.step())
            list.append(stateOut(st.integer(0), parseBody(st.text(1))));
        return list;
    };
    auto imageOut = [statesOf](qint64 id, const QJsonObject &b) {
        QJsonObject o;
        o.insert("id", double(id));
        for (const QString &k : kImageKeys)
            o.insert(k, b.value(k).toString());
        for (const char *k : {"nLuminance", "measurementFactor", "device", "zoomImage", "smallImage", "originalImage"})
            o.insert(k, b.value(k).toString());
        o.insert("processingList", statesOf(id));
        return o;
    };
    auto doctorOut = [](qint64 id, const QJsonObject &b) {
        QJsonObject o;
        o.insert("id", double(id));
        for (const char *k : {"name", "jobNumber", "phone", "position", "department", "password"})
            o.insert(k, b.value(k).toString());
        o.insert("sex", b.value("sex").toDouble());
        o.insert("userType", b.value("userType").toDouble());
        return o;
    };

    // State write form W (and the add form inside an image) into a stored body.
    auto stateIn = [](const QJsonObject &w, QJsonObject base) {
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
    };
    auto insertState = [&db](qint64 imageId, const QJsonObject &body) {
        Statement st(db.handle(), "INSERT INTO processing(image_id, body) VALUES(?, ?)");
        st.bind(1, imageId).bind(2, compact(body)).run();
        return db.lastInsertId();
    };

    // Writes the original, zoom and small picture of an image record.
    auto storePictures = [&files, stamp](qint64 imageId, const QByteArray &original, const QString &originalExt,
                                         const QByteArray &zoom, QJsonObject &body) {
        const QString base = QString::number(imageId) + "_" + stamp();
        if (!original.isEmpty())
            body.insert("originalImage", files.write("img", base + "_original." + originalExt, original));
        if (!zoom.isEmpty()) {
            body.insert("zoomImage", files.write("img", base + "_zoom." + originalExt, zoom));
            const QByteArray small = FileStore::makeSmall(zoom);
            if (!small.isEmpty())
                body.insert("smallImage", files.write("img", base + "_small.png", small));
        }
    };

    // ---- reachability and small resources ------------------------------------------------
    handlers_["/connect"] = [](const QJsonValue &) {
        Reply r;
        return r;
    };
    handlers_["/clientInfo/add"] = [&db](const QJsonValue &body) {
        const QJsonObject o = object(body);
        QJsonObject stored;
        for (const char *k : {"clientId", "clientLang", "ypjParams", "imageHandleType", "oem"})
            stored.insert(k, requiredText(o, k));
        stored.insert("time", now());
        Statement st(db.handle(), "INSERT INTO client_info(body) VALUES(?)");
        st.bind(1, compact(stored)).run();
        return ok();
    };
    auto clinicOut = [setting]() {
        QJsonObject b = parseBody(setting("clinic"));
        QJsonObject o;
        o.insert("id", b.contains("id") ? b.value("id").toDouble() : 1.0);
        for (const QString &k : kClinicTextKeys)
            o.insert(k, b.value(k).toString());
        o.insert("judge", b.value("judge").toDouble());
        o.insert("logo", b.value("logo").toString());
        return o;
    };
    handlers_["/clinic/query"] = [clinicOut](const QJsonValue &body) {
        object(body);
        return ok(clinicOut());
    };
    handlers_["/clinic/update"] = [setting, setSetting, picture, &files, stamp](const QJsonValue &body) {
        const QJsonObject o = object(body);
        QJsonObject b = parseBody(setting("clinic"));
        b.insert("id", numberArg(o, "id"));
        b.insert("judge", numberArg(o, "judge"));
        copyTexts(o, kClinicTextKeys, b);
        QByteArray logo;
        if (picture(o, "logo", &logo))
            b.insert("logo", files.write("clinic", "logo_" + stamp() + ".jpg", logo));
        else if (o.contains("logo"))
            b.insert("logo", QString());
        setSetting("clinic", compact(b));
        return ok();
    };

    // Question lists: pairs of (question number, answer).
    auto questionList = [](const QJsonObject &o) {
        const QJsonValue list = o.value("questionList");
        if (!list.isArray())
            throw BadInput{"questionList is missing or not an array"};
        QList<QPair<qint64, QString>> pairs;
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject q = v.toObject();
            bool okNum = false;
            const qint64 n = requiredText(q, "question").trimmed().toLongLong(&okNum);
            if (!okNum)
                throw BadInput{"question is not a decimal text"};
            pairs.append({n, requiredText(q, "answer")});
        }
        if (pairs.isEmpty())
            throw BadInput{"questionList is empty"};
        return pairs;
    };
    handlers_["/question/add"] = [&db, questionList](const QJsonValue &body) {
        const auto pairs = questionList(object(body));
        QSet<qint64> seen;
        for (const auto &p : pairs) {
            if (seen.contains(p.first))
                return ok(QJsonObject{{"state", -2}});
            seen.insert(p.first);
        }
        Statement count(db.handle(), "SELECT COUNT(*) FROM question");
        count.step();
        if (count.integer(0) > 0)
            return ok(QJsonObject{{"state", -1}});
        Transaction tx(db);
        for (const auto &p : pairs) {
            Statement st(db.handle(), "INSERT INTO question(question, answer) VALUES(?, ?)");
            st.bind(1, p.first).bind(2, p.second).run();
        }
        tx.commit();
        // A positive state: the number of questions stored.
        return ok(QJsonObject{{"state", double(pairs.size())}});
    };
    handlers_["/question/check"] = [&db, questionList](const QJsonValue &body) {
        const auto pairs = questionList(object(body));
        bool match = true;
        for (const auto &p : pairs) {
            Statement st(db.handle(), "SELECT answer FROM question WHERE question=?");
            st.bind(1, p.first);
            if (!st.step() || st.text(0) != p.second)
                match = false;
        }
        return ok(QJsonValue(match));
    };
    handlers_["/question/query"] = [&db](const QJsonValue &body) {
        object(body);
        QJsonArray list;
        Statement st(db.handle(), "SELECT question, answer FROM question ORDER BY rowid");
        while (st.step())
            list.append(QJsonObject{{"question", double(st.integer(0))}, {"answer", st.text(1)}});
        return ok(list);
    };
    handlers_["/dcf/get"] = [setting](const QJsonValue &body) {
        object(body);
        const QString state = setting("dcf");
        if (state.isEmpty())
            return ok(QJsonObject{{"code", 0}, {"state", ""}});
        return ok(QJsonObject{{"code", 1}, {"state", state}});
    };
    handlers_["/dcf/set"] = [setSetting](const QJsonValue &body) {
        const QString state = requiredText(object(body), "state").trimmed();
        if (state != "y" && state != "n")
            throw BadInput{"state is neither y nor n"};
        setSetting("dcf", state);
        return ok();
    };
    handlers_["/disk/check"] = [this](const QJsonValue &body) {
        object(body);
        const QStorageInfo info(dataDir_);
        return ok(double(info.bytesAvailable()));
    };
    handlers_["/qrcode/get"] = [this, &files](const QJsonValue &body) {
        object(body);
        QString path = "/files/qrcode/server.png";
        if (files.resolve(path).isEmpty())
            path = files.write("qrcode", "server.png", FileStore::textPicture(address_));
        return ok(path.isEmpty() ? QString("0") : path);
    };
    handlers_["/kovo/check"] = [this, setting](const QJsonValue &body) {
        object(body);
        // Packages are listed by the operator in <data>/kovo/packages.json.
        QFile f(QDir(dataDir_).absoluteFilePath("kovo/packages.json"));
        if (!f.open(QIODevice::ReadOnly))
            return ok(QJsonObject{{"code", 1000}, {"data", QJsonValue::Null}});
        const QJsonArray in = QJsonDocument::fromJson(f.readAll()).array();
        const QJsonObject counts = parseBody(setting("kovoCounts"));
        QJsonArray out;
        for (const QJsonValue &v : in) {
            const QJsonObject p = v.toObject();
            QJsonObject e;
            const qint64 id = numberOf(p.value("id"));
            e.insert("id", double(id));
            for (const char *k : {"version", "filename", "bucket", "downloadUrl", "createTime", "md5", "endpoint"})
                e.insert(k, textOf(p.value(k)));
            e.insert("downloadCount", double(numberOf(p.value("downloadCount")) +
                                             numberOf(counts.value(QString::number(id)))));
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
    };
    handlers_["/kovo/addCount"] = [setting, setSetting](const QJsonValue &body) {
        const qint64 id = qint64(numberArg(object(body), "id"));
        QJsonObject counts = parseBody(setting("kovoCounts"));
        const QString key = QString::number(id);
        counts.insert(key, double(numberOf(counts.value(key)) + 1));
        setSetting("kovoCounts", compact(counts));
        return ok();
    };

    // ---- patients -----------------------------------------------------------------------
    auto patientIn = [picture, &files, stamp](const QJsonObject &o, QJsonObject b, qint64 id) {
        copyTexts(o, kPatientKeys, b);
        copyTexts(o, {"patientId", "accessionNumber"}, b);
        QByteArray portrait;
        if (picture(o, "headPortrait", &portrait))
            b.insert("headPortrait",
                     files.write("portrait", QString::number(id) + "_" + stamp() + ".jpg", portrait));
        return b;
    };
    auto insertPatient = [&db, patientIn, saveBody](const QJsonObject &o) {
        Statement st(db.handle(), "INSERT INTO patient(body) VALUES('{}')");
        st.run();
        const qint64 id = db.lastInsertId();
        QJsonObject b = patientIn(o, QJsonObject(), id);
        if (b.value("newDate").toString().isEmpty())
            b.insert("newDate", now());
        if (b.value("logDate").toString().isEmpty())
            b.insert("logDate", b.value("newDate"));
        saveBody("patient", id, b);
        return id;
    };
    handlers_["/patient/add"] = [&db, insertPatient](const QJsonValue &body) {
        const QJsonObject o = object(body);
        if (o.contains("id"))
            throw BadInput{"a new patient has no id"};
        Transaction tx(db);
        const qint64 id = insertPatient(o);
        tx.commit();
        Reply r = ok(QJsonObject{{"newPatientId", double(id)}});
        r.notices << QString("addPatient,%1").arg(id);
        return r;
    };
    handlers_["/patient/update"] = [row, saveBody, patientIn](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        saveBody("patient", id, patientIn(o, row("patient", id, true), id));
        return ok();
    };
    handlers_["/patient/delete"] = [&db, row](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        text(o, "doctor");
        row("patient", id, true);
        Statement st(db.handle(), "UPDATE patient SET deleted=1 WHERE id=?");
        st.bind(1, id).run();
        Reply r = ok();
        r.notices << QString("deletePatientLogic,%1").arg(id);
        return r;
    };
    handlers_["/patient/query/id"] = [row, patientOut](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        return ok(patientOut(id, row("patient", id, true)));
    };
    handlers_["/patient/updateLogDate"] = [row, saveBody](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        QJsonObject b = row("patient", id, true);
        b.insert("logDate", now());
        saveBody("patient", id, b);
        return ok();
    };
    auto allPatients = [&db]() {
        std::vector<std::pair<qint64, QJsonObject>> list;
        Statement st(db.handle(), "SELECT id, body FROM patient WHERE deleted=0 ORDER BY id");
        while (st.step())
            list.emplace_back(st.integer(0), parseBody(st.text(1)));
        return list;
    };
    handlers_["/patient/page"] = [allPatients, patientOut](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const QString content = text(o, "content").trimmed();
        const QString sortName = text(o, "sortName");
        const bool ascending = text(o, "sortType").compare("ASC", Qt::CaseInsensitive) == 0;
        text(o, "searchType");
        text(o, "doctor");
        const QString dateFrom = text(o, "newDateFrom"), dateTo = text(o, "newDateTo");
        const QString ageFrom = text(o, "ageFrom"), ageTo = text(o, "ageTo"), sex = text(o, "sex");
        const int pageNow = std::max(1, int(numberArg(o, "pageNow")));
        const int pageSize = std::max(1, int(numberArg(o, "pageSize")));

        auto list = allPatients();
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const std::pair<qint64, QJsonObject> &p) {
                                      const QJsonObject &b = p.second;
                                      if (!content.isEmpty()) {
                                          bool hit = false;
                                          for (const char *k : {"surname", "name", "phone", "telephone", "idCard",
                                                                   "patientId", "caseIllness", "annotation"})
                                              hit = hit || b.value(k).toString().contains(content, Qt::CaseInsensitive);
                                          hit = hit || (b.value("surname").toString() + b.value("name").toString())
                                                           .contains(content, Qt::CaseInsensitive);
                                          if (!hit)
                                              return true;
                                      }
                                      if (!sex.isEmpty() && b.value("sex").toString() != sex)
                                          return true;
                                      const QString day = b.value("newDate").toString().left(10);
                                      if (!dateFrom.isEmpty() && day < dateFrom.left(10))
                                          return true;
                                      if (!dateTo.isEmpty() && day > dateTo.left(10))
                                          return true;
                                      const int age = b.value("age").toString().toInt();
                                      if (!ageFrom.isEmpty() && age < ageFrom.toInt())
                                          return true;
                                      if (!ageTo.isEmpty() && age > ageTo.toInt())
                                          return true;
                                      return false;
                                  }),
                   list.end());
        auto key = [&](const std::pair<qint64, QJsonObject> &p) {
            const QJsonObject &b = p.second;
            if (sortName == "name")
                return b.value("surname").toString() + " " + b.value("name").toString();
            if (sortName == "age")
                return QString("%1").arg(b.value("age").toString().toInt(), 6, 10, QChar('0'));
            if (sortName == "newDate")
                return b.value("newDate").toString();
            return b.value("logDate").toString();
        };
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            const QString ka = key(a), kb = key(b);
            if (ka == kb)
                return ascending ? a.first < b.first : a.first > b.first;
            return ascending ? ka < kb : ka > kb;
        });
        QJsonArray out;
        const size_t first = size_t(pageNow - 1) * size_t(pageSize);
        for (size_t i = first; i < list.size() && i < first + size_t(pageSize); ++i)
            out.append(patientOut(list[i].first, list[i].second));
        const bool next = list.size() > first + size_t(pageSize);
        return ok(QJsonObject{{"hasNextPage", next}, {"list", out}});
    };
    handlers_["/patient/cmdline"] = [&db, allPatients, patientOut, insertPatient](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const QString patientId = text(o, "patientId").trimmed();
        const QString accession = text(o, "accessionNumber");
        const QString last = text(o, "lastName"), first = text(o, "firstName");
        const QString birthday = text(o, "birthday"), sex = text(o, "sex"), doctor = text(o, "doctor");
        QJsonArray out;
        for (const auto &p : allPatients()) {
            const QJsonObject &b = p.second;
            const bool hit = !patientId.isEmpty()
                                 ? b.value("patientId").toString() == patientId
                                 : (b.value("surname").toString() == last && b.value("name").toString() == first &&
                                    b.value("birthday").toString() == birthday);
            if (hit)
                out.append(patientOut(p.first, b));
        }
        Reply r;
        if (out.isEmpty()) {
            if (patientId.isEmpty() && last.isEmpty() && first.isEmpty())
                throw BadInput{"no patient data"};
            Transaction tx(db);
            const qint64 id = insertPatient(QJsonObject{{"surname", last}, {"name", first}, {"sex", sex},
                                                        {"birthday", birthday}, {"doctor", doctor},
                                                        {"patientId", patientId}, {"accessionNumber", accession}});
            tx.commit();
            Statement st(db.handle(), "SELECT body FROM patient WHERE id=?");
            st.bind(1, id);
            st.step();
            out.append(patientOut(id, parseBody(st.text(0))));
            r.notices << QString("cmdAddPatient,%1").arg(id);
        }
        r.data = QJsonObject{{"hasNextPage", false}, {"list", out}};
        return r;
    };

    // ---- staff --------------------------------------------------------------------------
    auto doctorIn = [](const QJsonObject &o, QJsonObject b) {
        copyTexts(o, {"jobNumber", "phone", "position", "department", "password"}, b);
        for (const char *k : {"sex", "userType"}) {
            if (o.contains(k))
                b.insert(k, numberArg(o, k));
        }
        return b;
    };
    auto nameTaken = [&db](const QString &name, qint64 exceptId) {
        Statement st(db.handle(), "SELECT id FROM doctor WHERE name=? AND id<>?");
        st.bind(1, name).bind(2, exceptId);
        return st.step();
    };
    handlers_["/doctor/add"] = [&db, doctorIn, nameTaken, doctorOut](const QJsonValue &body) {
        const QJsonObject o = object(body);
        text(o, "id");
        const QString name = requiredText(o, "name").trimmed();
        if (name.isEmpty())
            throw BadInput{"name is empty"};
        if (nameTaken(name, 0))
            return ok(QJsonObject{{"flag", 2}, {"doctor", QJsonObject()}});
        QJsonObject b = doctorIn(o, QJsonObject{{"sex", 0}, {"userType", 0}});
        b.insert("name", name);
        Statement st(db.handle(), "INSERT INTO doctor(name, body) VALUES(?, ?)");
        st.bind(1, name).bind(2, compact(b)).run();
        const qint64 id = db.lastInsertId();
        return ok(QJsonObject{{"flag", 0}, {"doctor", doctorOut(id, b)}});
    };
    handlers_["/doctor/update"] = [&db, row, doctorIn, nameTaken](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        QJsonObject b = doctorIn(o, row("doctor", id, false));
        if (o.contains("name")) {
            const QString name = requiredText(o, "name").trimmed();
            if (name.isEmpty())
                throw BadInput{"name is empty"};
            if (nameTaken(name, id))
                return ok(-1);
            b.insert("name", name);
        }
        Statement st(db.handle(), "UPDATE doctor SET name=?, body=? WHERE id=?");
        st.bind(1, b.value("name").toString()).bind(2, compact(b)).bind(3, id).run();
        Reply r = ok(1);
        r.notices << QString("updateDoctorInfo,%1#%2").arg(id).arg(qint64(b.value("userType").toDouble()));
        return r;
    };
    handlers_["/doctor/delete"] = [&db, row](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        row("doctor", id, false);
        Statement st(db.handle(), "DELETE FROM doctor WHERE id=?");
        st.bind(1, id).run();
        return ok();
    };
    handlers_["/doctor/queryById"] = [row, doctorOut](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        return ok(doctorOut(id, row("doctor", id, false)));
    };
    handlers_["/doctor/queryList"] = [&db, doctorOut](const QJsonValue &body) {
        object(body);
        QJsonArray list;
        Statement st(db.handle(), "SELECT id, body FROM doctor ORDER BY id");
        while (st.step())
            list.append(doctorOut(st.integer(0), parseBody(st.text(1))));
        return ok(list);
    };

    // ---- reports ------------------------------------------------------------------------
    auto pagesIn = [](const QJsonObject &o) {
        const QJsonValue pages = o.value("reportPages");
        if (!pages.isUndefined() && !pages.isArray())
            throw BadInput{"reportPages is not an array"};
        QJsonArray stored;
        for (const QJsonValue &v : pages.toArray()) {
            const QJsonObject p = v.toObject();
            QJsonObject s;
            copyTexts(p, kPageTextKeys, s);
            for (const char *k : {"imageBLType", "textBLType"}) {
                const QJsonValue t = p.value(k);
                s.insert(k, t.isDouble() ? QString::number(qint64(t.toDouble())) : textOf(t));
            }
            stored.append(s);
        }
        return stored;
    };
    auto reportIn = [picture, pagesIn, &files, stamp](const QJsonObject &o, QJsonObject b, qint64 id) {
        copyTexts(o, {"name", "time", "comment"}, b);
        if (o.contains("reportPages"))
            b.insert("reportPages", pagesIn(o));
        QByteArray cover;
        if (picture(o, "cover", &cover))
            b.insert("cover", files.write("report", QString::number(id) + "_" + stamp() + ".jpg", cover));
        return b;
    };
    auto reportOut = [&db](qint64 id, const QJsonObject &b, bool full) {
        QJsonObject o;
        o.insert("id", double(id));
        for (const char *k : {"cover", "name", "time", "comment"})
            o.insert(k, b.value(k).toString());
        if (full) {
            QJsonArray pages;
            for (const QJsonValue &v : b.value("reportPages").toArray()) {
                QJsonObject p;
                const QJsonObject s = v.toObject();
                for (const QString &k : kPageTextKeys)
                    p.insert(k, s.value(k).toString());
                p.insert("imageBLType", s.value("imageBLType").toString());
                p.insert("textBLType", s.value("textBLType").toString());
                QString image;
                const qint64 imageId = s.value("imageId").toString().toLongLong();
                if (imageId > 0) {
                    Statement st(db.handle(), "SELECT body FROM image WHERE id=? AND deleted=0");
                    st.bind(1, imageId);
                    if (st.step())
                        image = parseBody(st.text(0)).value("originalImage").toString();
                }
                p.insert("image", image);
                pages.append(p);
            }
            o.insert("reportPages", pages);
        }
        return o;
    };
    handlers_["/report/add"] = [&db, row, reportIn, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 patientId = idArg(o, "patientId");
        row("patient", patientId, true);
        Transaction tx(db);
        Statement st(db.handle(), "INSERT INTO report(patient_id, body) VALUES(?, '{}')");
        st.bind(1, patientId).run();
        const qint64 id = db.lastInsertId();
        saveBody("report", id, reportIn(o, QJsonObject{{"cover", ""}, {"reportPages", QJsonArray()}}, id));
        tx.commit();
        return ok(QJsonObject{{"newReportId", double(id)}});
    };
    handlers_["/report/update"] = [row, reportIn, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        text(o, "patientId");
        saveBody("report", id, reportIn(o, row("report", id, false), id));
        return ok();
    };
    handlers_["/report/delete"] = [&db, row](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        row("report", id, false);
        Statement st(db.handle(), "DELETE FROM report WHERE id=?");
        st.bind(1, id).run();
        return ok();
    };
    handlers_["/report/query"] = [row, reportOut](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        return ok(reportOut(id, row("report", id, false), true));
    };
    handlers_["/report/queryByPatientId"] = [&db, reportOut](const QJsonValue &body) {
        const qint64 patientId = idArg(object(body), "patientId");
        QJsonArray list;
        Statement st(db.handle(), "SELECT id, body FROM report WHERE patient_id=? ORDER BY id");
        st.bind(1, patientId);
        while (st.step())
            list.append(reportOut(st.integer(0), parseBody(st.text(1)), false));
        return ok(list);
    };

    // ---- images -------------------------------------------------------------------------
    auto imageIn = [](const QJsonObject &o, QJsonObject b) {
        copyTexts(o, kImageKeys, b);
        if (o.contains("nLuminance"))
            b.insert("nLuminance", QString::number(qint64(numberArg(o, "nLuminance"))));
        copyTexts(o, {"measurementFactor", "device", "createby", "updateby"}, b);
        return b;
    };
    handlers_["/image/addImage"] = [&db, row, imageIn, picture, storePictures, insertState, stateIn,
                                    saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 patientId = idArg(o, "patientId");
        row("patient", patientId, true);
        QByteArray original, zoom;
        if (!picture(o, "originalImage", &original) || !picture(o, "zoomImage", &zoom))
            throw BadInput{"originalImage and zoomImage are required"};
        const QJsonValue states = o.value("processingList");
        if (!states.isUndefined() && !states.isArray())
            throw BadInput{"processingList is not an array"};
        Transaction tx(db);
        Statement st(db.handle(), "INSERT INTO image(patient_id, body) VALUES(?, '{}')");
        st.bind(1, patientId).run();
        const qint64 id = db.lastInsertId();
        QJsonObject b = imageIn(o, QJsonObject{{"nLuminance", "-1"}, {"measurementFactor", "0.02"}});
        if (b.value("imageTime").toString().isEmpty())
            b.insert("imageTime", now());
        storePictures(id, original, "png", zoom, b);
        saveBody("image", id, b);
        QJsonArray ids;
        for (const QJsonValue &v : states.toArray()) {
            QJsonObject w = v.toObject();
            w.insert("patientId", QString::number(patientId));
            ids.append(double(insertState(id, stateIn(w, QJsonObject()))));
        }
        tx.commit();
        Reply r = ok(QJsonObject{{"newImageId", QString::number(id)},
                                 {"zoomImage", b.value("zoomImage").toString()},
                                 {"smallImage", b.value("smallImage").toString()},
                                 {"originalImage", b.value("originalImage").toString()},
                                 {"processingIds", ids}});
        r.notices << QString("addImageAndProcessings,%1").arg(patientId);
        return r;
    };
    handlers_["/image/update"] = [row, imageIn, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        saveBody("image", id, imageIn(o, row("image", id, true)));
        return ok();
    };
    handlers_["/image/delete"] = [&db, imagePatient](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        text(o, "updateby");
        const qint64 patientId = imagePatient(id);
        Statement st(db.handle(), "UPDATE image SET deleted=1 WHERE id=?");
        st.bind(1, id).run();
        Reply r = ok();
        r.notices << QString("deleteImageLogic,%1").arg(patientId);
        return r;
    };
    handlers_["/image/deleteAsk"] = [&db](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        Statement st(db.handle(), "SELECT id FROM image WHERE id=? AND deleted=0");
        st.bind(1, id);
        return ok(QJsonObject{{"isDeleteable", st.step()}});
    };
    handlers_["/image/changePatient"] = [&db, row, imagePatient](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 src = idArg(o, "srcPatientId"), dst = idArg(o, "dstPatientId"), id = idArg(o, "imageId");
        if (imagePatient(id) != src)
            throw BadInput{"the image does not belong to srcPatientId"};
        row("patient", dst, true);
        Statement st(db.handle(), "UPDATE image SET patient_id=? WHERE id=?");
        st.bind(1, dst).bind(2, id).run();
        Statement fm(db.handle(), "UPDATE fullmouth SET patient_id=? WHERE image_id=?");
        fm.bind(1, dst).bind(2, id).run();
        return ok();
    };
    handlers_["/image/queryByPage2"] = [&db, imageOut](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 patientId = idArg(o, "id");
        const int pageNow = std::max(1, int(numberArg(o, "pageNow")));
        const int pageSize = std::max(1, int(numberArg(o, "pageSize")));
        const QString dateFrom = text(o, "newDateFrom"), dateTo = text(o, "newDateTo");
        const QString source = text(o, "source"), analysis = text(o, "analysis");
        const QString tooth = text(o, "toothLocation"), patientType = text(o, "patientType");
        const bool ascending = text(o, "orderType").contains("ASC", Qt::CaseInsensitive);
        std::vector<std::pair<qint64, QJsonObject>> list;
        Statement st(db.handle(), "SELECT id, body FROM image WHERE patient_id=? AND deleted=0 ORDER BY id");
        st.bind(1, patientId);
        while (st.step()) {
            const QJsonObject b = parseBody(st.text(1));
            const QString day = b.value("imageTime").toString().left(10);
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
            if (!tooth.isEmpty()) {
                const QStringList have = b.value("toothLocation").toString().split('_', Qt::SkipEmptyParts);
                bool hit = false;
                for (const QString &t : tooth.split('_', Qt::SkipEmptyParts))
                    hit = hit || have.contains(t);
                if (!hit)
                    continue;
            }
            list.emplace_back(st.integer(0), b);
        }
        std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
            const QString ta = a.second.value("imageTime").toString(), tb = b.second.value("imageTime").toString();
            if (ta == tb)
                return ascending ? a.first < b.first : a.first > b.first;
            return ascending ? ta < tb : ta > tb;
        });
        QJsonArray out;
        const size_t first = size_t(pageNow - 1) * size_t(pageSize);
        for (size_t i = first; i < list.size() && i < first + size_t(pageSize); ++i)
            out.append(imageOut(list[i].first, list[i].second));
        return ok(QJsonObject{{"total", double(list.size())}, {"list", out}});
    };
    handlers_["/image/updateMeasureFactor"] = [row, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        QJsonObject b = row("image", id, true);
        b.insert("measurementFactor", requiredText(o, "measurementFactor"));
        saveBody("image", id, b);
        return ok();
    };
    handlers_["/image/updateZoomImage"] = [row, picture, storePictures, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        text(o, "patientId");
        QJsonObject b = row("image", id, true);
        QByteArray zoom;
        if (!picture(o, "zoomImage", &zoom))
            throw BadInput{"zoomImage is required"};
        copyTexts(o, {"updateby"}, b);
        storePictures(id, QByteArray(), "png", zoom, b);
        saveBody("image", id, b);
        return ok();
    };
    handlers_["/images/base64"] = [&files](const QJsonValue &body) {
        const QString local = files.resolve(requiredText(object(body), "url"));
        if (local.isEmpty())
            throw BadInput{"url names no stored file"};
        QFile f(local);
        if (!f.open(QIODevice::ReadOnly))
            throw BadInput{"url names no readable file"};
        return ok(QString::fromLatin1(f.readAll().toBase64()));
    };

    // ---- processing states --------------------------------------------------------------
    handlers_["/processing/batchAdd"] = [&db, imagePatient, stateIn, insertState](const QJsonValue &body) {
        if (!body.isArray())
            throw BadInput{"body is not an array"};
        Transaction tx(db);
        QJsonArray ids;
        for (const QJsonValue &v : body.toArray()) {
            const QJsonObject w = v.toObject();
            const qint64 imageId = idArg(w, "imageId");
            imagePatient(imageId);
            ids.append(double(insertState(imageId, stateIn(w, QJsonObject()))));
        }
        tx.commit();
        return ok(ids);
    };
    handlers_["/processing/addTempState"] = [&db, row, insertState, stateOut, measureOut](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 from = idArg(o, "id");
        const QString time = requiredText(o, "time");
        Statement src(db.handle(), "SELECT image_id, body FROM processing WHERE id=? AND deleted=0");
        src.bind(1, from);
        if (!src.step())
            throw BadInput{"no processing state with that id"};
        const qint64 imageId = src.integer(0);
        QJsonObject b = parseBody(src.text(1));
        b.insert("time", time);
        Transaction tx(db);
        const qint64 id = insertState(imageId, b);
        QJsonArray measures;
        Statement ms(db.handle(), "SELECT body FROM measure WHERE processing_id=? ORDER BY id");
        ms.bind(1, from);
        while (ms.step()) {
            Statement ins(db.handle(), "INSERT INTO measure(processing_id, body) VALUES(?, ?)");
            ins.bind(1, id).bind(2, ms.text(0)).run();
            measures.append(measureOut(db.lastInsertId(), parseBody(ms.text(0))));
        }
        tx.commit();
        return ok(QJsonObject{{"processing", stateOut(id, b)}, {"measures", measures}});
    };
    handlers_["/processing/query"] = [row, stateOut](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        return ok(QJsonArray{stateOut(id, row("processing", id, true))});
    };
    handlers_["/processing/update"] = [&db, row, imagePatient, stateIn, insertState, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 imageId = idArg(o, "imageId");
        imagePatient(imageId);
        if (!o.contains("id")) {
            insertState(imageId, stateIn(o, QJsonObject()));
            return ok();
        }
        const qint64 id = idArg(o, "id");
        Statement st(db.handle(), "SELECT image_id FROM processing WHERE id=? AND deleted=0");
        st.bind(1, id);
        if (!st.step() || st.integer(0) != imageId)
            throw BadInput{"no processing state with that id on that image"};
        saveBody("processing", id, stateIn(o, row("processing", id, true)));
        return ok();
    };
    handlers_["/processing/delete"] = [&db, row](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        text(o, "updateby");
        row("processing", id, true);
        Statement st(db.handle(), "UPDATE processing SET deleted=1 WHERE id=?");
        st.bind(1, id).run();
        return ok();
    };

    // ---- measurements -------------------------------------------------------------------
    handlers_["/measure/add"] = [&db, row](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 processingId = idArg(o, "processingId");
        row("processing", processingId, true);
        QJsonObject b;
        for (const QString &k : kMeasureKeys)
            b.insert(k, text(o, k));
        Statement st(db.handle(), "INSERT INTO measure(processing_id, body) VALUES(?, ?)");
        st.bind(1, processingId).bind(2, compact(b)).run();
        return ok(QJsonObject{{"newMeasureId", double(db.lastInsertId())}});
    };
    handlers_["/measure/update"] = [row, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id");
        if (o.contains("processingId"))
            throw BadInput{"a measurement keeps its processing state"};
        QJsonObject b = row("measure", id, false);
        copyTexts(o, kMeasureKeys, b);
        saveBody("measure", id, b);
        return ok();
    };
    handlers_["/measure/delete"] = [&db, row](const QJsonValue &body) {
        const qint64 id = idArg(object(body), "id");
        row("measure", id, false);
        Statement st(db.handle(), "DELETE FROM measure WHERE id=?");
        st.bind(1, id).run();
        return ok();
    };
    handlers_["/measure/queryList"] = [&db, measureOut](const QJsonValue &body) {
        const qint64 processingId = idArg(object(body), "processingId");
        QJsonArray list;
        Statement st(db.handle(), "SELECT id, body FROM measure WHERE processing_id=? ORDER BY id");
        st.bind(1, processingId);
        while (st.step())
            list.append(measureOut(st.integer(0), parseBody(st.text(1))));
        return ok(list);
    };

    // ---- full-mouth series --------------------------------------------------------------
    auto seriesIn = [](const QJsonObject &o, QJsonObject b) {
        const QString type = requiredText(o, "type").trimmed();
        bool okType = false;
        type.toInt(&okType);
        if (!okType)
            throw BadInput{"type is not a decimal text"};
        b.insert("type", type);
        for (int k = 1; k <= 30; ++k) {
            const QString key = QString("pos%1").arg(k);
            const QString v = text(o, key).trimmed();
            bool okPos = v.isEmpty();
            if (!okPos)
                v.toLongLong(&okPos);
            if (!okPos)
                throw BadInput{key + " is not an image id"};
            b.insert(key, v);
        }
        return b;
    };
    auto fullMouthBySeriesImage = [&db](qint64 imageId, qint64 *seriesId, qint64 *patientId) {
        Statement st(db.handle(), "SELECT id, patient_id FROM fullmouth WHERE image_id=?");
        st.bind(1, imageId);
        if (!st.step())
            throw BadInput{"no full-mouth series for that image"};
        *seriesId = st.integer(0);
        *patientId = st.integer(1);
    };
    handlers_["/fullMouth/add"] = [&db, row, seriesIn, picture, storePictures, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 patientId = idArg(o, "patientId");
        row("patient", patientId, true);
        const QString createby = text(o, "createby");
        const QJsonObject series = seriesIn(o, QJsonObject{{"createby", createby}});
        QByteArray composite;
        picture(o, "base64", &composite);
        Transaction tx(db);
        Statement st(db.handle(), "INSERT INTO image(patient_id, body) VALUES(?, '{}')");
        st.bind(1, patientId).run();
        const qint64 imageId = db.lastInsertId();
        QJsonObject image{{"source", "Full Mouth"}, {"imageTime", now()}, {"modifyTime", now()},
                          {"nLuminance", "-1"}, {"measurementFactor", "0.02"}, {"createby", createby}};
        storePictures(imageId, composite, "jpg", composite, image);
        saveBody("image", imageId, image);
        Statement fs(db.handle(), "INSERT INTO fullmouth(image_id, patient_id, body) VALUES(?, ?, ?)");
        fs.bind(1, imageId).bind(2, patientId).bind(3, compact(series)).run();
        const qint64 id = db.lastInsertId();
        tx.commit();
        Reply r = ok(QJsonObject{{"newFullMouthId", QString::number(id)},
                                 {"newImageId", QString::number(imageId)},
                                 {"zoomImage", image.value("zoomImage").toString()}});
        r.notices << QString("addFullMouthImage,%1").arg(patientId);
        return r;
    };
    handlers_["/fullMouth/update"] = [&db, row, seriesIn, picture, storePictures, saveBody](const QJsonValue &body) {
        const QJsonObject o = object(body);
        const qint64 id = idArg(o, "id"), imageId = idArg(o, "imageId");
        Statement st(db.handle(), "SELECT image_id FROM fullmouth WHERE id=?");
        st.bind(1, id);
        if (!st.step() || st.integer(0) != imageId)
            throw BadInput{"no full-mouth series with that id and image"};
        QJsonObject series = seriesIn(o, row("fullmouth", id, false));
        series.insert("updateBy", text(o, "updateBy"));
        Transaction tx(db);
        saveBody("fullmouth", id, series);
        QByteArray composite;
        if (picture(o, "base64", &composite)) {
            QJsonObject image = row("image", imageId, true);
            storePictures(imageId, composite, "jpg", composite, image);
            image.insert("modifyTime", now());
            saveBody("image", imageId, image);
        }
        tx.commit();
        return ok();
    };
    handlers_["/fullMouth/query"] = [&db](const QJsonValue &body) {
        const qint64 imageId = idArg(object(body), "imageId");
        QJsonArray list;
        Statement st(db.handle(), "SELECT id, body FROM fullmouth WHERE image_id=? ORDER BY id");
        st.bind(1, imageId);
        while (st.step()) {
            const QJsonObject b = parseBody(st.text(1));
            QJsonObject e{{"id", double(st.integer(0))}, {"imageId", QString::number(imageId)},
                          {"type", double(b.value("type").toString().toLongLong())}};
            for (int k = 1; k <= 30; ++k) {
                const QString key = QString("pos%1").arg(k);
                const QString v = b.value(key).toString();
                e.insert(key, v.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(double(v.toLongLong())));
            }
            list.append(e);
        }
        return ok(list);
    };
    handlers_["/fullMouth/delete"] = [&db, fullMouthBySeriesImage](const QJsonValue &body) {
        const qint64 imageId = idArg(object(body), "imageId");
        qint64 seriesId = 0, patientId = 0;
        fullMouthBySeriesImage(imageId, &seriesId, &patientId);
        Transaction tx(db);
        Statement del(db.handle(), "DELETE FROM fullmouth WHERE id=?");
        del.bind(1, seriesId).run();
        Statement img(db.handle(), "UPDATE image SET deleted=1 WHERE id=?");
        img.bind(1, imageId).run();
        tx.commit();
        Reply r = ok();
        r.notices << QString("deleteFullMouthImage,%1").arg(patientId);
        return r;
    };
}

}  // namespace dataserver
