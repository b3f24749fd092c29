// The data-server stand-in's wire contract: every endpoint, reply key and value type,
// persistence across a restart, refused path escapes, faults and change notices.
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>
#include <quillon/testing/TestSupport.h>

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <functional>
#include <map>

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// status stays 0 when no HTTP answer came, and code() is -1 when the body is not JSON or its code
// is not a number. Both values lie outside the contract, so a comparison with an expected code
// fails plainly.
struct HttpResult {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    int code() const { return json().value("code").toInt(-1); }
    QJsonValue data() const { return json().value("data"); }
};

// Blocks until the answer is there or the time is up. Each call has its own access manager, so no
// connection is shared between calls; the port test counts on that. Tests that need several
// requests in flight use a manager of their own.
HttpResult send(const QString &url, const QByteArray &body, bool post, int timeoutMs = 10000,
                const QByteArray &contentType = QByteArray())
{
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    if (!contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = post ? nam.post(req, body) : nam.get(req);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort() makes the reply emit finished, which ends the loop, so a silent server cannot hang
    // the test. The reply is the timer's context: once it is deleted the shot does nothing.
    QTimer::singleShot(timeoutMs, reply, &QNetworkReply::abort);
    loop.exec();
    HttpResult r;
    // Without an answer the attribute is invalid and toInt() gives 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    delete reply;
    return r;
}

// An evenly gray PNG. The tests check its size and the paths it is stored under, so the content
// does not matter.
QString pngBase64(int w, int h, int gray)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(gray);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// A JPEG, so that the endpoints taking a single picture are also fed a format other than PNG.
QString jpegBase64(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return QString::fromLatin1(bytes.toBase64());
}

// Expected shape of a JSON value: 's' string, 'n' number, 'b' bool, 'a' array, 'o' object,
// 'z' null, 'x' null or number, '-' no "data" at all is allowed (anything).
using Shape = std::map<QString, char>;

bool hasType(const QJsonValue &v, char t)
{
    // A type letter that is not listed accepts any value. 'x' is for the slots of a full-mouth
    // series, which are null when empty and an image id otherwise.
    switch (t) {
    case 's': return v.isString();
    case 'n': return v.isDouble();
    case 'b': return v.isBool();
    case 'a': return v.isArray();
    case 'o': return v.isObject();
    case 'z': return v.isNull();
    case 'x': return v.isNull() || v.isDouble();
    default: return true;
    }
}

// A failed ASSERT leaves only this function and the calling test goes on. Keys are checked with
// EXPECT, so one run reports them all. Keys beyond the shape are not reported, which lets a record
// carry an optional one such as saveMark.
void expectShape(const QJsonValue &value, const Shape &shape, const QString &where)
{
    ASSERT_TRUE(value.isObject()) << where.toStdString();
    const QJsonObject o = value.toObject();
    for (const auto &[key, type] : shape) {
        EXPECT_TRUE(o.contains(key)) << where.toStdString() << " lacks " << key.toStdString();
        // A missing key fails here as well, since an undefined value has none of the listed types.
        EXPECT_TRUE(hasType(o.value(key), type)) << where.toStdString() << " " << key.toStdString()
                                                 << " is not of type " << type;
    }
}

// Written out here and not taken from the server, so a key dropped or renamed there fails these
// tests.
const QStringList kPatientKeys = {"surname", "name", "sex", "idCard", "age", "birthday", "phone",
                                  "telephone", "fax", "email", "newDate", "logDate", "doctor", "country",
                                  "province", "city", "regions", "address", "caseIllness", "annotation"};
const QStringList kImageKeys = {"toothType", "toothLocation", "voltage", "current", "exposureTime",
                                "dose", "imageTime", "modifyTime", "source", "imageType",
                                "instructions", "annotation", "patientType", "imageAnalysis"};

// The numeric id is the server's own; patientId is a text that comes from outside, as "P-77" does
// in the command line row of the endpoint table.
Shape patientShape()
{
    Shape s;
    for (const QString &k : kPatientKeys)
        s[k] = 's';
    s["headPortrait"] = 's';
    s["id"] = 'n';
    s["patientId"] = 's';
    s["accessionNumber"] = 's';
    return s;
}

Shape stateShape()
{
    Shape s{{"id", 'n'}};
    for (const char *k : {"reverse", "applyColormap", "rotate", "flip", "contrast", "luminance", "enhanceEdge",
                          "emboss", "nbegin", "nend", "gamma", "time", "reference", "measurementL", "measurementA",
                          "unit"})
        s[k] = 's';
    // These four go back as numbers although stateWrite sends them as strings, as clients do.
    for (const char *k : {"hd", "prehandle", "autoContrast", "autoSharpen"})
        s[k] = 'n';
    return s;
}

Shape imageShape()
{
    // nLuminance is a string in the reply although the requests send it as a number.
    Shape s{{"id", 'n'}, {"nLuminance", 's'}, {"measurementFactor", 's'}, {"device", 's'}, {"zoomImage", 's'},
            {"smallImage", 's'}, {"originalImage", 's'}, {"processingList", 'a'}};
    for (const QString &k : kImageKeys)
        s[k] = 's';
    return s;
}

const Shape kMeasureShape{{"id", 'n'}, {"type", 's'}, {"color", 's'}, {"value", 's'},
                          {"unit", 's'}, {"order", 's'}, {"points", 's'}};
// sex and userType are numbers here, while a patient's sex is a string.
const Shape kDoctorShape{{"id", 'n'}, {"name", 's'}, {"jobNumber", 's'}, {"sex", 'n'}, {"phone", 's'},
                         {"position", 's'}, {"department", 's'}, {"password", 's'}, {"userType", 'n'}};
const Shape kReportSummaryShape{{"id", 'n'}, {"cover", 's'}, {"name", 's'}, {"time", 's'}, {"comment", 's'}};

// A full set of state values, all of them strings. Many differ from the server's defaults, such as
// rotate "90" against "0" and contrast "55" against "50", so a value lost on the way shows.
// userKey is "createby" for an add and "updateby" for a change.
QJsonObject stateWrite(const QString &userKey)
{
    QJsonObject w{{"reverse", "True"}, {"applyColormap", "False"}, {"rotate", "90"}, {"flip", "1"},
                  {"contrast", "55"}, {"luminance", "45"}, {"enhanceEdge", "2"}, {"emboss", "0"},
                  {"nbegin", "10"}, {"nend", "240"}, {"hd", "1"}, {"prehandle", "0"},
                  {"autoContrast", "2"}, {"autoSharpen", "1"}, {"gamma", "1.25"}, {"time", "2026.01.02 10:11:12"},
                  {"reference", ""}, {"measurementL", ""}, {"measurementA", ""}, {"unit", "mm"}};
    w.insert(userKey, "admin");
    return w;
}

// Has every patient key, most of them empty, so the strict server accepts it as well; the strict
// test removes one key from it.
QJsonObject patientBody(const QString &surname)
{
    QJsonObject p;
    for (const QString &k : kPatientKeys)
        p.insert(k, "");
    p["surname"] = surname;
    p["name"] = "Ada";
    p["sex"] = "1";
    p["age"] = "36";
    p["birthday"] = "1990-05-06";
    p["newDate"] = "2026-01-02 08:00:00";
    p["logDate"] = "2026-01-02 08:00:00";
    return p;
}

// The 200x150 zoom picture has the 4 to 3 shape that the restart test looks for in the small
// picture. The body brings two states, and tests take their ids from processingIds in this order.
QJsonObject imageAddBody(const QString &patientId)
{
    QJsonObject b{{"patientId", patientId}, {"originalImage", pngBase64(400, 300, 90)},
                  {"zoomImage", pngBase64(200, 150, 90)}, {"createby", "admin"}, {"nLuminance", 50},
                  {"measurementFactor", "0.02"}};
    for (const QString &k : kImageKeys)
        b.insert(k, "");
    b["imageTime"] = "2026-01-02 09:00:00";
    b["source"] = "Sensor";
    b["patientType"] = "Adult";
    b["imageAnalysis"] = "No Analysis";
    QJsonObject s1 = stateWrite("createby");
    s1.insert("patientId", patientId);
    QJsonObject s2 = s1;
    // The second state differs only in rotate, so a mixed up order shows: the first must read back
    // as "90".
    s2["rotate"] = "0";
    b.insert("processingList", QJsonArray{s1, s2});
    return b;
}

// A series has thirty slots, pos1 to pos30, each an image id as text or "" for an empty slot. Pass
// "" as pos1 for a series without images. The JPEG in base64 is the composite picture, which the
// server stores as an image of its own.
QJsonObject fullMouthBody(const QString &patientId, const QString &pos1)
{
    QJsonObject b{{"patientId", patientId}, {"createby", "admin"}, {"type", "3"}, {"base64", jpegBase64(300, 200)}};
    for (int k = 1; k <= 30; ++k)
        b.insert(QString("pos%1").arg(k), "");
    b["pos1"] = pos1;
    return b;
}

// Gives each test its own data folder and server process, so rows, ids and injected faults do not
// leak from one test to the next. Tests talk to it over HTTP alone. Derived fixtures change the
// command line by overriding extraArgs.
class StandinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), extraArgs());
        ASSERT_TRUE(server_->start()) << "DataServerStandin did not start";
    }
    // Called from SetUp and not from a constructor, so the override of a derived fixture is the
    // one that runs. The 200 ms keep-alive keeps the web socket tests short.
    virtual QStringList extraArgs() const { return {"--test-mode", "--keepalive-ms", "200"}; }

    // Adds the "/hvk" prefix and writes the body as JSON. Indented text is the default, so most
    // tests also show that the server accepts white space in a body.
    HttpResult post(const QString &path, const QJsonValue &body, bool indented = true)
    {
        const QJsonDocument doc = body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
        return send(server_->baseUrl() + "/hvk" + path,
                    doc.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact), true);
    }
    // Sends target and bytes as they are. Used for the "/test" hooks, for files fetched with GET
    // and for bodies that are not JSON.
    HttpResult raw(const QString &target, const QByteArray &body, bool isPost = true)
    {
        return send(server_->baseUrl() + target, body, isPost);
    }
    QString newPatient(const QString &surname = "Lovelace")
    {
        const HttpResult r = post("/patient/add", patientBody(surname));
        // EXPECT and not ASSERT, because ASSERT can only be used in a function returning void.
        EXPECT_EQ(r.code(), 1000) << r.body.toStdString();
        // The reply has the id as a number, while the endpoints want ids as strings, so it is
        // converted here once for all callers.
        return QString::number(qint64(r.data().toObject().value("newPatientId").toDouble()));
    }

    // Declared before server_, so it is destroyed after it: the process is gone before its data
    // folder is removed.
    QTemporaryDir dir_;
    std::unique_ptr<dataserver::StandinProcess> server_;
};

// body is a function because it must be built when its row runs: the ids it uses are filled in by
// the checks of earlier rows.
struct Case {
    QString path;
    std::function<QJsonValue()> body;
    std::function<void(const QJsonValue &)> check;  // checks "data"
};

// Walks one set of records through its whole life, from adding over changing and listing to
// deleting, so the order of the rows matters. Each row posts its body, requires code 1000 and
// hands the "data" member to its check.
TEST_F(StandinTest, EveryEndpointAnswersWithTheContractKeysAndTypes)
{
    // Ids gathered while the table runs; later rows use what earlier rows made.
    std::map<QString, QString> id;
    auto num = [](const QJsonValue &v) { return QString::number(qint64(v.toDouble())); };
    auto nothing = [](const QJsonValue &) {};
    // The server is already running when this file appears, so the kovo rows pass only if it is
    // read when they ask.
    QDir(dir_.path()).mkpath("kovo");
    QFile kovo(dir_.path() + "/kovo/packages.json");
    ASSERT_TRUE(kovo.open(QIODevice::WriteOnly));
    // downloadCount is text and lang a number here, the reverse of what the reply must have, so
    // the check proves that both are converted.
    kovo.write(R"([{"id":4,"version":"V2.1","filename":"fw.bin","bucket":"b","downloadUrl":"u","downloadCount":"7",
                   "releaseState":1,"latestFlag":1,"createTime":"2026-01-01","md5":"m","endpoint":"e",
                   "upgradeInfoList":[{"lang":1,"info":"notes"}]}])");
    kovo.close();

    const std::vector<Case> cases = {
        {"/connect", [] { return QJsonValue(); }, nothing},
        {"/clientInfo/add",
         [] {
             return QJsonObject{{"clientId", "ws1"}, {"clientLang", "EN"}, {"ypjParams", "70,6,0.2,1,DC"},
                                {"imageHandleType", "1"}, {"oem", "0"}};
         },
         nothing},
        {"/clinic/update",
         [] {
             // The clinic's id and judge are numbers; the test of wrong types sends the same id as
             // the string "2" and is refused.
             return QJsonObject{{"id", 2}, {"clinicname", "Smile"}, {"website", "w"}, {"phone", "p"}, {"fax", "f"},
                                {"address", "a"}, {"city", "c"}, {"province", "pr"}, {"country", "co"},
                                {"postcode", "pc"}, {"judge", 1}, {"logofont", "Arial"}, {"logotext", "S"},
                                {"logo", jpegBase64(64, 32)}};
         },
         nothing},
        {"/clinic/query", [] { return QJsonObject{{"clinic", ""}}; },
         [](const QJsonValue &d) {
             expectShape(d, {{"id", 'n'}, {"clinicname", 's'}, {"website", 's'}, {"phone", 's'}, {"fax", 's'},
                             {"address", 's'}, {"city", 's'}, {"province", 's'}, {"country", 's'},
                             {"postcode", 's'}, {"judge", 'n'}, {"logofont", 's'}, {"logotext", 's'},
                             {"logo", 's'}},
                         "clinic");
             EXPECT_EQ(d["clinicname"].toString(), "Smile");
             // The picture is sent as base64 and comes back as a path on the server.
             EXPECT_TRUE(d["logo"].toString().startsWith("/"));
         }},
        {"/question/add",
         [] {
             // Question numbers are sent as strings and listed as numbers by /question/query.
             return QJsonObject{{"questionList", QJsonArray{QJsonObject{{"question", "3"}, {"answer", "blue"}},
                                                            QJsonObject{{"question", "7"}, {"answer", "cat"}}}}};
         },
         [](const QJsonValue &d) {
             expectShape(d, {{"state", 'n'}}, "question/add");
             EXPECT_GT(d["state"].toInt(), 0);
         }},
        {"/question/check",
         [] {
             return QJsonObject{{"questionList", QJsonArray{QJsonObject{{"question", "3"}, {"answer", "blue"}},
                                                            QJsonObject{{"question", "7"}, {"answer", "cat"}}}}};
         },
         [](const QJsonValue &d) { EXPECT_TRUE(d.isBool() && d.toBool()); }},
        {"/question/query", [] { return QJsonObject(); },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             ASSERT_EQ(d.toArray().size(), 2);
             expectShape(d.toArray().at(0), {{"question", 'n'}, {"answer", 's'}}, "question");
             // Question 7 was sent second and must be listed second.
             EXPECT_EQ(d.toArray().at(1)["question"].toInt(), 7);
         }},
        {"/dcf/set", [] { return QJsonObject{{"state", "n"}}; }, nothing},
        {"/dcf/get", [] { return QJsonObject(); },
         [](const QJsonValue &d) {
             expectShape(d, {{"code", 'n'}, {"state", 's'}}, "dcf");
             // This code is a member of data, apart from the code of the reply itself.
             EXPECT_EQ(d["code"].toInt(), 1);
             EXPECT_EQ(d["state"].toString(), "n");
         }},
        {"/disk/check", [] { return QJsonObject(); },
         [](const QJsonValue &d) { EXPECT_TRUE(d.isDouble() && d.toDouble() > 0); }},
        {"/qrcode/get", [] { return QJsonObject(); },
         [](const QJsonValue &d) { EXPECT_TRUE(d.isString() && d.toString().startsWith("/")); }},
        {"/kovo/addCount", [] { return QJsonObject{{"id", 4}}; }, nothing},
        {"/kovo/check", [] { return QJsonObject(); },
         [](const QJsonValue &d) {
             expectShape(d, {{"code", 'n'}, {"data", 'a'}}, "kovo");
             const QJsonValue e = d["data"].toArray().at(0);
             expectShape(e, {{"id", 'n'}, {"version", 's'}, {"filename", 's'}, {"bucket", 's'}, {"downloadUrl", 's'},
                             {"downloadCount", 'n'}, {"releaseState", 'n'}, {"latestFlag", 'n'}, {"createTime", 's'},
                             {"md5", 's'}, {"endpoint", 's'}, {"upgradeInfoList", 'a'}},
                         "kovo element");
             // The file says "7" and the row before this one counted one download, so 7 + 1 = 8.
             EXPECT_EQ(e["downloadCount"].toInt(), 8);
             expectShape(e["upgradeInfoList"].toArray().at(0), {{"lang", 's'}, {"info", 's'}}, "upgrade info");
         }},
        {"/patient/add", [] { return patientBody("Lovelace"); },
         [&](const QJsonValue &d) {
             expectShape(d, {{"newPatientId", 'n'}}, "patient/add");
             // Kept as text, since later rows send it as an id.
             id["patient"] = num(d["newPatientId"]);
         }},
        {"/patient/update",
         [&] {
             // Sends the full patient again with two changes: a new annotation, and a portrait
             // that must come back as a path under /files/.
             QJsonObject p = patientBody("Lovelace");
             p["id"] = id["patient"];
             p["annotation"] = "updated";
             p["headPortrait"] = jpegBase64(40, 50);
             return p;
         },
         nothing},
        {"/patient/query/id", [&] { return QJsonObject{{"id", id["patient"]}}; },
         [&](const QJsonValue &d) {
             expectShape(d, patientShape(), "patient");
             EXPECT_EQ(d["annotation"].toString(), "updated");
             EXPECT_TRUE(d["headPortrait"].toString().startsWith("/files/"));
         }},
        {"/patient/updateLogDate", [&] { return QJsonObject{{"id", id["patient"]}}; }, nothing},
        {"/patient/page",
         [] {
             return QJsonObject{{"content", ""}, {"sortName", "logDate"}, {"sortType", "DESC"}, {"searchType", "0"},
                                {"newDateFrom", ""}, {"newDateTo", ""}, {"ageFrom", ""}, {"ageTo", ""},
                                {"sex", ""}, {"doctor", "admin"}, {"pageNow", 1}, {"pageSize", 50}};
         },
         [](const QJsonValue &d) {
             expectShape(d, {{"hasNextPage", 'b'}, {"list", 'a'}}, "patient page");
             // Exactly one patient exists at this point. The command line row, which adds a
             // second, must stay below this one.
             ASSERT_EQ(d["list"].toArray().size(), 1);
             expectShape(d["list"].toArray().at(0), patientShape(), "page patient");
         }},
        {"/patient/cmdline",
         [] {
             return QJsonObject{{"patientId", "P-77"}, {"accessionNumber", "A1"}, {"lastName", "Curie"},
                                {"firstName", "Marie"}, {"birthday", "1967-11-07"}, {"sex", "1"}, {"doctor", "admin"}};
         },
         [&](const QJsonValue &d) {
             expectShape(d, {{"hasNextPage", 'b'}, {"list", 'a'}}, "cmdline");
             // The command line names a patient not stored yet; it is added and listed in the same
             // answer.
             ASSERT_EQ(d["list"].toArray().size(), 1);
             const QJsonValue p = d["list"].toArray().at(0);
             expectShape(p, patientShape(), "cmdline patient");
             EXPECT_EQ(p["patientId"].toString(), "P-77");
             // This second patient is the one /image/changePatient moves the image to.
             id["cmdPatient"] = num(p["id"]);
         }},
        {"/doctor/add",
         [] {
             // An empty id marks a new staff member.
             return QJsonObject{{"id", ""}, {"name", "drwho"}, {"jobNumber", "J1"}, {"sex", 0}, {"phone", ""},
                                {"position", "Doctor"}, {"department", "D"}, {"password", "pw"}, {"userType", 0}};
         },
         [&](const QJsonValue &d) {
             expectShape(d, {{"flag", 'n'}, {"doctor", 'o'}}, "doctor/add");
             // A flag below 2 means the member was stored; 2 or more is the answer for a name
             // already taken, as the staff test shows.
             EXPECT_LT(d["flag"].toInt(), 2);
             expectShape(d["doctor"], kDoctorShape, "added doctor");
             id["doctor"] = num(d["doctor"]["id"]);
         }},
        {"/doctor/update",
         [&] {
             // Carries no name, and the query after it must still give "drwho".
             return QJsonObject{{"id", id["doctor"]}, {"jobNumber", "J2"}, {"sex", 1}, {"phone", "1"},
                                {"position", "Nurse"}, {"department", "D"}, {"password", "pw2"}, {"userType", 1}};
         },
         [](const QJsonValue &d) { EXPECT_TRUE(d.isDouble() && d.toDouble() >= 0); }},
        {"/doctor/queryById", [&] { return QJsonObject{{"id", id["doctor"]}}; },
         [](const QJsonValue &d) {
             expectShape(d, kDoctorShape, "doctor");
             EXPECT_EQ(d["jobNumber"].toString(), "J2");
             EXPECT_EQ(d["name"].toString(), "drwho");
         }},
        {"/doctor/queryList", [] { return QJsonObject(); },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             // Only the member added above is listed, so a new data folder starts without staff.
             ASSERT_EQ(d.toArray().size(), 1);
             expectShape(d.toArray().at(0), kDoctorShape, "doctor list");
         }},
        {"/image/addImage", [&] { return imageAddBody(id["patient"]); },
         [&](const QJsonValue &d) {
             // The image id comes as a string but the state ids as numbers, so the first is kept
             // as it is and the second goes through num().
             expectShape(d, {{"newImageId", 's'}, {"zoomImage", 's'}, {"smallImage", 's'}, {"originalImage", 's'},
                             {"processingIds", 'a'}},
                         "image/addImage");
             ASSERT_EQ(d["processingIds"].toArray().size(), 2);
             EXPECT_TRUE(d["processingIds"].toArray().at(0).isDouble());
             id["image"] = d["newImageId"].toString();
             id["state"] = num(d["processingIds"].toArray().at(0));
             id["zoomPath"] = d["zoomImage"].toString();
             id["smallPath"] = d["smallImage"].toString();
         }},
        {"/image/update",
         [&] {
             // The factor "0.031" is replaced by the next row, so the listing must show "0.05".
             QJsonObject b{{"id", id["image"]}, {"updateby", "admin"}, {"nLuminance", 60},
                           {"measurementFactor", "0.031"}};
             for (const QString &k : kImageKeys)
                 b.insert(k, "");
             b["annotation"] = "note";
             b["toothLocation"] = "u1_u2";
             b["imageTime"] = "2026-01-02 09:00:00";
             b["source"] = "Sensor";
             return b;
         },
         nothing},
        {"/image/updateMeasureFactor", [&] { return QJsonObject{{"id", id["image"]}, {"measurementFactor", "0.05"}}; },
         nothing},
        {"/image/updateZoomImage",
         [&] {
             // A size of its own, 100x80, lets the later /images/base64 row tell this picture from
             // the one sent with the image.
             return QJsonObject{{"patientId", id["patient"]}, {"id", id["image"]}, {"zoomImage", pngBase64(100, 80, 200)},
                                {"updateby", "admin"}};
         },
         nothing},
        {"/image/queryByPage2",
         [&] {
             return QJsonObject{{"id", id["patient"]}, {"pageNow", 1}, {"pageSize", 20}, {"newDateFrom", ""},
                                {"newDateTo", ""}, {"source", ""}, {"analysis", ""}, {"toothLocation", ""},
                                {"patientType", ""}, {"orderType", ""}};
         },
         [&](const QJsonValue &d) {
             expectShape(d, {{"total", 'n'}, {"list", 'a'}}, "image page");
             ASSERT_EQ(d["list"].toArray().size(), 1);
             const QJsonValue img = d["list"].toArray().at(0);
             expectShape(img, imageShape(), "image");
             // Sent as the number 60 and listed as text.
             EXPECT_EQ(img["nLuminance"].toString(), "60");
             EXPECT_EQ(img["measurementFactor"].toString(), "0.05");
             EXPECT_EQ(img["annotation"].toString(), "note");
             ASSERT_EQ(img["processingList"].toArray().size(), 2);
             // States are listed in the order of their ids, so this is the first one sent, with
             // rotate "90" and reverse "True".
             const QJsonValue s = img["processingList"].toArray().at(0);
             expectShape(s, stateShape(), "stored state");
             EXPECT_EQ(s["hd"].toInt(), 1);
             EXPECT_EQ(s["rotate"].toString(), "90");
             EXPECT_EQ(s["reverse"].toString(), "True");
             // The path is read again because the zoom picture was replaced above and stored under
             // a new name; the path from the add would name the former picture.
             id["zoomPath"] = img["zoomImage"].toString();
         }},
        {"/image/deleteAsk", [&] { return QJsonObject{{"id", id["image"]}}; },
         [](const QJsonValue &d) { expectShape(d, {{"isDeleteable", 'b'}}, "deleteAsk"); }},
        {"/images/base64", [&] { return QJsonObject{{"url", id["zoomPath"]}}; },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isString());
             const QImage img = QImage::fromData(QByteArray::fromBase64(d.toString().toLatin1()));
             // The size of the replaced picture, which proves that the path leads to the new one.
             EXPECT_EQ(img.size(), QSize(100, 80));
         }},
        {"/processing/update",
         [&] {
             // Only hd differs from the stored values, and the next row reads it back as the
             // number 2.
             QJsonObject w = stateWrite("updateby");
             w["patientId"] = id["patient"];
             w["imageId"] = id["image"];
             w["id"] = id["state"];
             w["hd"] = "2";
             return w;
         },
         nothing},
        {"/processing/query", [&] { return QJsonObject{{"id", id["state"]}}; },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             expectShape(d.toArray().at(0), stateShape(), "queried state");
             EXPECT_EQ(d.toArray().at(0)["hd"].toInt(), 2);
         }},
        {"/processing/batchAdd",
         [&] {
             // The body of this endpoint is an array, and the answer lists one id for each
             // element.
             QJsonObject w = stateWrite("createby");
             w["patientId"] = id["patient"];
             w["imageId"] = id["image"];
             return QJsonArray{w, w};
         },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             ASSERT_EQ(d.toArray().size(), 2);
             EXPECT_TRUE(d.toArray().at(1).isDouble());
         }},
        {"/measure/add",
         [&] {
             // The measurement hangs on the state whose id was kept above, so the temporary state
             // made from it later has one to copy.
             return QJsonObject{{"type", "L"}, {"color", "255_0_0"}, {"points", "10_20+30_40+"}, {"value", "12.3457"},
                                {"unit", "mm"}, {"order", "1"}, {"processingId", id["state"]}};
         },
         [&](const QJsonValue &d) {
             expectShape(d, {{"newMeasureId", 'n'}}, "measure/add");
             id["measure"] = num(d["newMeasureId"]);
         }},
        {"/measure/update",
         [&] {
             return QJsonObject{{"id", id["measure"]}, {"type", "L"}, {"color", "0_255_0"}, {"points", "1_2+3_4+"},
                                {"value", "2"}, {"unit", "mm"}, {"order", "1"}};
         },
         nothing},
        {"/measure/queryList", [&] { return QJsonObject{{"processingId", id["state"]}}; },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             ASSERT_EQ(d.toArray().size(), 1);
             expectShape(d.toArray().at(0), kMeasureShape, "measure");
             // The colour sent by the update, not the one from the add.
             EXPECT_EQ(d.toArray().at(0)["color"].toString(), "0_255_0");
         }},
        {"/processing/addTempState", [&] { return QJsonObject{{"id", id["state"]}, {"time", "2026.01.03 10:00:00"}}; },
         [&](const QJsonValue &d) {
             expectShape(d, {{"processing", 'o'}, {"measures", 'a'}}, "addTempState");
             expectShape(d["processing"], stateShape(), "temp state");
             EXPECT_EQ(d["processing"]["time"].toString(), "2026.01.03 10:00:00");
             // The temporary state is a new row; the state it was made from stays.
             EXPECT_NE(num(d["processing"]["id"]), id["state"]);
             // The one measurement of the source state was copied along.
             ASSERT_EQ(d["measures"].toArray().size(), 1);
             expectShape(d["measures"].toArray().at(0), kMeasureShape, "temp measure");
         }},
        {"/report/add",
         [&] {
             // The two border types are sent as numbers and must come back as strings.
             const QJsonObject page{{"time", "t"}, {"imageId", id["image"]}, {"imageText", "cap"}, {"imageBLType", 2},
                                    {"imageBLColor", "1_2_3"}, {"imageBGColor", "4_5_6"}, {"text", "body"},
                                    {"fontSize", "12"}, {"textAlign", "left"}, {"textColor", "0_0_0"},
                                    {"textBLType", 1}, {"textBLColor", "7_8_9"}, {"textBGColor", "255_255_255"}};
             return QJsonObject{{"patientId", id["patient"]}, {"cover", jpegBase64(60, 80)}, {"name", "R1"},
                                {"time", "2026/01/02"}, {"comment", "c"}, {"reportPages", QJsonArray{page}}};
         },
         [&](const QJsonValue &d) {
             expectShape(d, {{"newReportId", 'n'}}, "report/add");
             id["report"] = num(d["newReportId"]);
         }},
        {"/report/update",
         [&] {
             // The new page leaves out most of its members, and the query below still expects all
             // keys, as strings. The empty cover leaves the stored cover in place.
             return QJsonObject{{"patientId", id["patient"]}, {"id", id["report"]}, {"cover", ""}, {"name", "R2"},
                                {"time", "2026/01/03"}, {"comment", "c2"},
                                {"reportPages", QJsonArray{QJsonObject{{"imageId", id["image"]}, {"imageBLType", 3},
                                                                       {"textBLType", 0}}}}};
         },
         nothing},
        {"/report/query", [&] { return QJsonObject{{"id", id["report"]}}; },
         [&](const QJsonValue &d) {
             // A full report is the summary plus its pages, so the summary's shape is extended and
             // not written twice.
             Shape s = kReportSummaryShape;
             s["reportPages"] = 'a';
             expectShape(d, s, "report");
             EXPECT_EQ(d["name"].toString(), "R2");
             EXPECT_TRUE(d["cover"].toString().startsWith("/files/"));  // an empty cover keeps the stored one
             const QJsonValue page = d["reportPages"].toArray().at(0);
             expectShape(page, {{"time", 's'}, {"image", 's'}, {"imageId", 's'}, {"imageText", 's'},
                                {"imageBLType", 's'}, {"imageBLColor", 's'}, {"imageBGColor", 's'}, {"text", 's'},
                                {"fontSize", 's'}, {"textAlign", 's'}, {"textColor", 's'}, {"textBLType", 's'},
                                {"textBLColor", 's'}, {"textBGColor", 's'}},
                         "report page");
             EXPECT_EQ(page["imageBLType"].toString(), "3");
             // The request names only the image's id; the server adds the path of its picture.
             EXPECT_TRUE(page["image"].toString().startsWith("/files/"));
         }},
        {"/report/queryByPatientId", [&] { return QJsonObject{{"patientId", id["patient"]}}; },
         [](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             expectShape(d.toArray().at(0), kReportSummaryShape, "report summary");
         }},
        {"/fullMouth/add", [&] { return fullMouthBody(id["patient"], id["image"]); },
         [&](const QJsonValue &d) {
             // Both ids are strings here, unlike the numeric ids of the other adds except the
             // image's.
             expectShape(d, {{"newFullMouthId", 's'}, {"newImageId", 's'}, {"zoomImage", 's'}}, "fullMouth/add");
             id["series"] = d["newFullMouthId"].toString();
             id["composite"] = d["newImageId"].toString();
         }},
        {"/fullMouth/update",
         [&] {
             // An update is told from an add by its keys: no patientId and createby, but the ids
             // of the series and its composite, and updateBy with a capital B.
             QJsonObject b = fullMouthBody(id["patient"], id["image"]);
             b.remove("patientId");
             b.remove("createby");
             b["id"] = id["series"];
             b["imageId"] = id["composite"];
             b["updateBy"] = "admin";
             b["pos2"] = id["image"];
             return b;
         },
         nothing},
        {"/fullMouth/query", [&] { return QJsonObject{{"imageId", id["composite"]}}; },
         [&](const QJsonValue &d) {
             ASSERT_TRUE(d.isArray());
             // type is sent as the string "3" and listed as a number.
             Shape s{{"id", 'n'}, {"imageId", 's'}, {"type", 'n'}};
             for (int k = 1; k <= 30; ++k)
                 s[QString("pos%1").arg(k)] = 'x';
             const QJsonValue e = d.toArray().at(0);
             expectShape(e, s, "series");
             // Set by the update alone, so the series holds the change; pos3 was sent as "" and
             // must be null.
             EXPECT_EQ(num(e["pos2"]), id["image"]);
             EXPECT_TRUE(e["pos3"].isNull());
         }},
        {"/image/changePatient",
         [&] {
             // From here on the rows undo what was made. A measurement and a state are deleted
             // before their image, because a change to either is refused once the image is
             // deleted, and the patient goes last for the same reason.
             return QJsonObject{{"srcPatientId", id["patient"]}, {"dstPatientId", id["cmdPatient"]},
                                {"imageId", id["image"]}};
         },
         nothing},
        {"/fullMouth/delete", [&] { return QJsonObject{{"imageId", id["composite"]}}; }, nothing},
        {"/measure/delete", [&] { return QJsonObject{{"id", id["measure"]}}; }, nothing},
        {"/processing/delete", [&] { return QJsonObject{{"id", id["state"]}, {"updateby", "admin"}}; }, nothing},
        {"/image/delete", [&] { return QJsonObject{{"id", id["image"]}, {"updateby", "admin"}}; }, nothing},
        {"/report/delete", [&] { return QJsonObject{{"id", id["report"]}}; }, nothing},
        {"/doctor/delete", [&] { return QJsonObject{{"id", id["doctor"]}}; }, nothing},
        {"/patient/delete", [&] { return QJsonObject{{"id", id["patient"]}, {"doctor", "admin"}}; }, nothing},
    };

    // Collects the distinct paths for the count below; its size also decides between indented and
    // compact text for the next request.
    QSet<QString> paths;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QJsonValue body = c.body();
        // "/connect" goes with an empty body; the others alternate indented and compact text.
        const HttpResult r = body.isUndefined() ? raw("/hvk" + c.path, QByteArray()) : post(c.path, body, paths.size() % 2);
        ASSERT_EQ(r.status, 200);
        ASSERT_TRUE(r.json().value("code").isDouble()) << r.body.toStdString();
        // ASSERT ends the test at the first refused row, since later rows would only fail for want
        // of the ids it should have given.
        ASSERT_EQ(r.code(), 1000) << r.body.toStdString();
        c.check(r.data());
        paths.insert(c.path);
    }
    // Guards against a row lost from the table; a path used twice counts once. Change this number
    // together with the table.
    EXPECT_EQ(paths.size(), 52);

    // The deleted records are gone from their queries.
    EXPECT_EQ(post("/patient/query/id", QJsonObject{{"id", id["patient"]}}).code(), 1002);
    // A deletion shows in two ways: a query by id is refused, while a list query answers 1000 with
    // nothing in it.
    EXPECT_EQ(post("/doctor/queryList", QJsonObject()).data().toArray().size(), 0);
    EXPECT_EQ(post("/fullMouth/query", QJsonObject{{"imageId", id["composite"]}}).data().toArray().size(), 0);
}

// Each row breaks one rule of its endpoint and must get 1002 as the code of a normal JSON reply.
TEST_F(StandinTest, RefusesInputOfTheWrongTypeOrShape)
{
    const QString patient = newPatient();
    const bool patientNumber = patient.toLongLong() > 0;
    ASSERT_TRUE(patientNumber);
    // The rules are not the same everywhere: ids are strings for patients but numbers for
    // /kovo/addCount and /clinic/update, so each of these endpoints is sent the form that the
    // other kind takes.
    const std::vector<std::pair<QString, QJsonValue>> bad = {
        {"/patient/query/id", QJsonObject{{"id", patient.toDouble()}}},  // id as a number
        {"/patient/query/id", QJsonObject{{"id", "999"}}},              // no such patient
        {"/patient/update", QJsonObject{{"id", patient}, {"surname", 5}}},
        {"/kovo/addCount", QJsonObject{{"id", "4"}}},                   // this one is a number
        {"/clinic/update", QJsonObject{{"id", "2"}, {"judge", 0}}},
        {"/dcf/set", QJsonObject{{"state", "maybe"}}},
        {"/image/addImage", QJsonObject{{"patientId", patient}, {"originalImage", "not base64!"}, {"zoomImage", ""}}},
        {"/processing/batchAdd", QJsonObject{{"imageId", "1"}}},       // must be an array
        {"/question/add", QJsonObject{{"questionList", QJsonArray{QJsonObject{{"question", 3}, {"answer", "a"}}}}}},
        {"/images/base64", QJsonObject{{"url", "/files/../dataserver.sqlite"}}},
        {"/no/such/path", QJsonObject()},
    };
    for (const auto &[path, body] : bad) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(post(path, body).code(), 1002);
    }
    // Sent through raw() because post() can only write valid JSON.
    EXPECT_EQ(raw("/hvk/patient/add", "{not json").code(), 1002);
}

// Covers answers that report a refusal inside data while the reply itself still has code 1000:
// state for the questions, flag for adding staff and a negative number for changing them.
TEST_F(StandinTest, QuestionAndStaffRulesAnswerWithTheirStates)
{
    auto list = [](std::initializer_list<std::pair<const char *, const char *>> pairs) {
        QJsonArray a;
        for (const auto &p : pairs)
            a.append(QJsonObject{{"question", p.first}, {"answer", p.second}});
        return QJsonObject{{"questionList", a}};
    };
    // One question twice in a list gives -2 and stores nothing, or the add after it could not
    // succeed.
    EXPECT_EQ(post("/question/add", list({{"1", "a"}, {"1", "b"}})).data()["state"].toInt(), -2);
    EXPECT_GT(post("/question/add", list({{"1", "a"}, {"2", "b"}})).data()["state"].toInt(), 0);
    // Once questions are stored another add gives -1, even though 3 and 4 are not among the stored
    // ones.
    EXPECT_EQ(post("/question/add", list({{"3", "a"}, {"4", "b"}})).data()["state"].toInt(), -1);
    // The first answer is right and the second wrong: every answer has to match.
    EXPECT_FALSE(post("/question/check", list({{"1", "a"}, {"2", "x"}})).data().toBool());

    const QJsonObject staff{{"id", ""}, {"name", "amy"}, {"jobNumber", ""}, {"sex", 1}, {"phone", ""},
                            {"position", ""}, {"department", ""}, {"password", "p"}, {"userType", 1}};
    const HttpResult first = post("/doctor/add", staff);
    EXPECT_LT(first.data()["flag"].toInt(), 2);
    // The same name again. Only the range matters here: 2 or more means not added.
    EXPECT_GE(post("/doctor/add", staff).data()["flag"].toInt(), 2);
    QJsonObject other = staff;
    other["name"] = "bob";
    const QString bob = QString::number(post("/doctor/add", other).data()["doctor"]["id"].toInt());
    other["id"] = bob;
    other["name"] = "amy";
    // bob may not take amy's name; the change is answered with a negative number.
    EXPECT_LT(post("/doctor/update", other).data().toDouble(), 0);
}

// Between a stop and the next start the port refuses connections, as a stopped server does, and
// no other program can take it; the restart answers on it with the same data, stop after stop.
TEST_F(StandinTest, AStoppedServerKeepsItsPortForItsRestart)
{
    const QString patient = newPatient("Held");
    // Read before the stop, so that it can be compared with the port after the restart.
    const quint16 port = server_->port();
    // Two rounds, so that the port must be held again after a restart and not only after the first
    // start.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(server_->stop());
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_FALSE(probe.waitForConnected(quillon::testing::scaledMs(10000)));
        // Refused at once and not timed out: the port is held without anything listening on it.
        EXPECT_EQ(probe.error(), QAbstractSocket::ConnectionRefusedError);
        QTcpServer other;
        // An ordinary listener must fail to bind the port during the stop; otherwise the restart
        // could find it taken.
        EXPECT_FALSE(other.listen(QHostAddress::LocalHost, port)) << "another program took the stopped server's port";
        ASSERT_TRUE(server_->start());
        EXPECT_EQ(server_->port(), port);
        const HttpResult p = post("/patient/query/id", QJsonObject{{"id", patient}});
        ASSERT_EQ(p.code(), 1000);
        // Read from the data folder by the new process, since the old one has ended.
        EXPECT_EQ(p.data()["surname"].toString(), "Held");
    }
}

// A start named a port that another program listens on fails, whether that program shares ports
// as the stand-in does or not, and the server already there keeps every connection.
TEST_F(StandinTest, AStartOnAPortAnotherProgramListensOnFails)
{
    const QString patient = newPatient("First");
    const quint16 port = server_->port();
    for (const bool standin : {true, false}) {
        SCOPED_TRACE(standin ? "another stand-in" : "a plain listener");
        // The second server gets its own data folder, so its start can fail only over the port and
        // not over shared data.
        QTemporaryDir otherData;
        QTcpServer plain;
        quint16 taken = port;
        if (!standin) {
            // Port 0 lets the system pick a free port.
            ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
            taken = plain.serverPort();
        }
        dataserver::StandinProcess other(otherData.path(), extraArgs(), taken);
        EXPECT_FALSE(other.start());
        EXPECT_FALSE(other.running());
        // If two servers shared the port, the system could hand a new connection to either. Each
        // request opens its own connection, and the other server would not know this patient, so
        // six in a row make such sharing likely to show.
        for (int i = 0; i < 6; ++i) {
            const HttpResult p = post("/patient/query/id", QJsonObject{{"id", patient}});
            ASSERT_EQ(p.code(), 1000) << "request " << i;
            EXPECT_EQ(p.data()["surname"].toString(), "First") << "request " << i;
        }
    }
}

// Everything checked after the restart comes from the disk: the patient, the image, its two states
// and the file of its small picture.
TEST_F(StandinTest, KeepsItsDataAcrossARestart)
{
    const QString patient = newPatient("Persisted");
    const HttpResult added = post("/image/addImage", imageAddBody(patient));
    ASSERT_EQ(added.code(), 1000);
    const QString small = added.data()["smallImage"].toString();

    // The old process has to end before another one opens the same data folder.
    server_->stop();
    server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), extraArgs());
    ASSERT_TRUE(server_->start());

    const HttpResult p = post("/patient/query/id", QJsonObject{{"id", patient}});
    ASSERT_EQ(p.code(), 1000);
    EXPECT_EQ(p.data()["surname"].toString(), "Persisted");
    const HttpResult images = post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1}, {"pageSize", 5}});
    ASSERT_EQ(images.code(), 1000);
    EXPECT_EQ(images.data()["total"].toInt(), 1);
    EXPECT_EQ(images.data()["list"].toArray().at(0)["processingList"].toArray().size(), 2);

    // The small picture made by the server is served by GET at its path.
    const HttpResult file = raw(small, QByteArray(), false);
    EXPECT_EQ(file.status, 200);
    const QImage thumb = QImage::fromData(file.body);
    ASSERT_FALSE(thumb.isNull());
    // The longer side of a small picture is at most 160 pixels.
    EXPECT_LE(std::max(thumb.width(), thumb.height()), 160);
    // Compared by multiplying, to stay in whole numbers: 160x120 gives 480 on both sides, as any
    // exact 4 to 3 picture does.
    EXPECT_EQ(thumb.width() * 3, thumb.height() * 4);  // aspect of the 200x150 zoom picture
}

// A new record's save mark ("saveMark") is kept with the record and listed with it, across a
// restart; a record added without one (an older client) is listed as before, without the key. A
// state made from another has the mark of its own request, and the measurements it copies none.
TEST_F(StandinTest, NewRecordsKeepTheirSaveMarkAndListIt)
{
    const QString patient = newPatient("Marked");
    const QJsonObject image = post("/image/addImage", imageAddBody(patient)).data().toObject();
    const QString imageId = image["newImageId"].toString();
    const QString stateId = QString::number(qint64(image["processingIds"].toArray().at(0).toDouble()));
    auto num = [](const QJsonValue &v) { return QString::number(qint64(v.toDouble())); };
    // An empty mark leaves the key out altogether, as an older client does; it does not send "".
    auto withMark = [](QJsonObject body, const QString &mark) {
        if (!mark.isEmpty())
            body.insert("saveMark", mark);
        return body;
    };
    // Gives an empty object when the record is not listed, which the check for an empty
    // plainListed below turns into a failure.
    auto find = [&](const QJsonArray &list, const QString &id) {
        for (const QJsonValue &v : list)
            if (num(v["id"]) == id)
                return v.toObject();
        return QJsonObject();
    };
    // One entry for each kind of record: how to add one and how to find it in the server's lists.
    // The order matters further down, where marked[3] must be the made state, and marked[i] is
    // paired with kinds[i].
    const struct {
        const char *name;
        std::function<QString(const QString &mark)> add;         // the new record's id
        std::function<QJsonObject(const QString &id)> listed;  // the record as the server lists it
    } kinds[] = {
        {"report",
         [&](const QString &mark) {
             const QJsonObject body{{"patientId", patient}, {"cover", ""}, {"name", "R"}, {"time", "2026/01/02"},
                                    {"comment", ""}, {"reportPages", QJsonArray()}};
             return num(post("/report/add", withMark(body, mark)).data()["newReportId"]);
         },
         [&](const QString &id) {
             const QJsonObject summary = find(post("/report/queryByPatientId", QJsonObject{{"patientId", patient}})
                                                  .data()
                                                  .toArray(),
                                              id);
             const QJsonObject full = post("/report/query", QJsonObject{{"id", id}}).data().toObject();
             EXPECT_EQ(summary.value("saveMark"), full.value("saveMark")) << "the summary and the report agree";
             return summary;
         }},
        {"patient",
         [&](const QString &mark) {
             return num(post("/patient/add", withMark(patientBody("Marked"), mark)).data()["newPatientId"]);
         },
         [&](const QString &id) { return post("/patient/query/id", QJsonObject{{"id", id}}).data().toObject(); }},
        {"full-mouth series",
         [&](const QString &mark) {
             // A series is queried by the id of its composite image, so that id stands for the
             // record here.
             return post("/fullMouth/add", withMark(fullMouthBody(patient, imageId), mark))
                 .data()["newImageId"]
                 .toString();
         },
         [&](const QString &id) {
             return post("/fullMouth/query", QJsonObject{{"imageId", id}}).data().toArray().at(0).toObject();
         }},
        {"made state",
         [&](const QString &mark) {
             const QJsonObject body{{"id", stateId}, {"time", "2026.01.02 10:00:00"}};
             return num(post("/processing/addTempState", withMark(body, mark)).data()["processing"]["id"]);
         },
         [&](const QString &id) {
             // The made state is looked up in the image listing, which shows that states listed
             // inside an image carry their mark too.
             const QJsonArray images = post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1},
                                                                               {"pageSize", 50}})
                                           .data()["list"]
                                           .toArray();
             return find(find(images, imageId)["processingList"].toArray(), id);
         }},
        {"measurement",
         [&](const QString &mark) {
             const QJsonObject body{{"type", "L"}, {"color", "1_2_3"}, {"points", "1_2+3_4+"}, {"value", "2"},
                                    {"unit", "mm"}, {"order", "0"}, {"processingId", stateId}};
             return num(post("/measure/add", withMark(body, mark)).data()["newMeasureId"]);
         },
         [&](const QString &id) {
             return find(post("/measure/queryList", QJsonObject{{"processingId", stateId}}).data().toArray(), id);
         }},
        {"image",
         [&](const QString &mark) {
             return post("/image/addImage", withMark(imageAddBody(patient), mark)).data()["newImageId"].toString();
         },
         [&](const QString &id) {
             return find(post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1}, {"pageSize", 50}})
                             .data()["list"]
                             .toArray(),
                         id);
         }},
    };
    std::vector<std::pair<QString, QString>> marked;  // (kind, id) of the marked records
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.name);
        // One record without a mark and one with it, both stored, so the two forms are compared on
        // the same server.
        const QString plain = kind.add(QString());
        const QString mine = kind.add(QString("mark-") + kind.name);
        const QJsonObject plainListed = kind.listed(plain);
        ASSERT_FALSE(plainListed.isEmpty());
        // The key must be absent, not empty, or older clients would see a member they do not know.
        EXPECT_FALSE(plainListed.contains("saveMark")) << "listed as before";
        EXPECT_EQ(kind.listed(mine).value("saveMark").toString(), QString("mark-") + kind.name);
        marked.emplace_back(kind.name, mine);
    }

    // A state made from a marked state has no mark of its own, nor have the measurements it copies.
    const QJsonObject made = post("/processing/addTempState", QJsonObject{{"id", marked[3].second}, {"time", "t"}})
                                 .data()
                                 .toObject();
    // The source state has a mark; a copy carrying it would make two records answer to one
    // request.
    EXPECT_FALSE(made["processing"].toObject().contains("saveMark"));
    const QString fromMarkedMeasures =
        num(post("/processing/addTempState", QJsonObject{{"id", stateId}, {"time", "t2"}}).data()["processing"]["id"]);
    const QJsonArray copies =
        post("/measure/queryList", QJsonObject{{"processingId", fromMarkedMeasures}}).data().toArray();
    // The measurement kind added two to this state, one plain and one marked, so the copy has two,
    // and neither may show the mark.
    ASSERT_EQ(copies.size(), 2);
    for (const QJsonValue &copy : copies)
        EXPECT_FALSE(copy.toObject().contains("saveMark"));

    // The marks are stored: they are listed after a restart as well.
    server_->stop();
    server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), extraArgs());
    ASSERT_TRUE(server_->start());
    // The functions in kinds reach the server through the fixture, so they now ask the new
    // process.
    for (size_t i = 0; i < marked.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        EXPECT_EQ(kinds[i].listed(marked[i].second).value("saveMark").toString(), "mark-" + marked[i].first);
    }
}

// The save mark is an add's idempotency key: the second add of a mark, a retry or its first
// request arriving late, is answered with the record the first one made and stores nothing, also
// when several arrive at once and after a restart; the same mark of another owner is another record,
// and an add that was refused keeps no mark.
TEST_F(StandinTest, AnAddWithAKnownMarkIsTheRecordItMadeAndStoresNothing)
{
    const QString patient = newPatient("Marked"), other = newPatient("Other");
    const QJsonObject image = post("/image/addImage", imageAddBody(patient)).data().toObject();
    const QString imageId = image["newImageId"].toString();
    const QString stateId = QString::number(qint64(image["processingIds"].toArray().at(0).toDouble()));
    // Counts the rows of each record table. Comparing whole objects shows that nothing was added
    // to any of those tables, not just to the one at hand.
    auto counts = [&] { return raw("/test/count", QByteArray()).data().toObject(); };
    // body(n) builds a valid request whose content depends on n, so a second request with the same
    // mark can differ from the first. ids lists the members of the answer that must be equal in
    // both. The order is used below: entry 1 is the report and entry 2 the series.
    const struct {
        const char *path;
        const char *table;  // where the add stores its record
        std::function<QJsonObject(int content)> body;
        QStringList ids;  // the reply's members naming what was stored
    } adds[] = {
        {"/patient/add", "patient", [&](int n) { return patientBody(QString("Twin%1").arg(n)); }, {"newPatientId"}},
        {"/report/add", "report",
         [&](int n) {
             return QJsonObject{{"patientId", patient}, {"cover", ""}, {"name", QString("R%1").arg(n)},
                                {"time", "2026/01/02"}, {"comment", ""}, {"reportPages", QJsonArray()}};
         },
         {"newReportId"}},
        {"/fullMouth/add", "fullmouth",
         [&](int n) {
             QJsonObject b = fullMouthBody(patient, imageId);
             b["type"] = QString::number(n);
             return b;
         },
         {"newFullMouthId", "newImageId", "zoomImage"}},
        {"/processing/addTempState", "processing",
         [&](int n) { return QJsonObject{{"id", stateId}, {"time", QString("2026.01.02 10:00:0%1").arg(n)}}; },
         {"processing", "measures"}},
        {"/measure/add", "measure",
         [&](int n) {
             return QJsonObject{{"type", "L"}, {"color", "1_2_3"}, {"points", QString("%1_2+3_4+").arg(n)},
                                {"value", "2"}, {"unit", "mm"}, {"order", "0"}, {"processingId", stateId}};
         },
         {"newMeasureId"}},
        {"/image/addImage", "image",
         [&](int n) {
             QJsonObject b = imageAddBody(patient);
             b["annotation"] = QString::number(n);
             return b;
         },
         {"newImageId", "zoomImage", "smallImage", "originalImage", "processingIds"}},
    };
    auto marked = [](QJsonObject body, const QString &mark) {
        body.insert("saveMark", mark);
        return body;
    };
    std::vector<std::pair<QString, QJsonObject>> made;  // (mark, first answer) of each add
    for (const auto &add : adds) {
        SCOPED_TRACE(add.path);
        const QString mark = QString("mark-") + add.path;
        const QJsonObject before = counts();
        const HttpResult first = post(add.path, marked(add.body(1), mark));
        ASSERT_EQ(first.code(), 1000) << first.body.toStdString();
        const QJsonObject answer = first.data().toObject();
        // Only a repeated add carries this member, so a client can tell the two answers apart.
        EXPECT_FALSE(answer.contains("alreadyStored"));
        const QJsonObject afterFirst = counts();
        // Compared for this table alone, because an add can fill others as well: a series also
        // stores its composite image, and an image its states.
        ASSERT_EQ(afterFirst[add.table].toInt(), before[add.table].toInt() + 1);

        // Again, with other content (a retry after a change, or the first request arriving late).
        const HttpResult again = post(add.path, marked(add.body(2), mark));
        ASSERT_EQ(again.code(), 1000) << again.body.toStdString();
        // The content differs but the mark decides: the new content is dropped and the first
        // answer comes back.
        EXPECT_TRUE(again.data()["alreadyStored"].toBool());
        for (const QString &id : add.ids)
            EXPECT_EQ(again.data()[id], answer[id]) << id.toStdString();
        EXPECT_EQ(counts(), afterFirst) << "nothing stored, anywhere";

        // Four adds of a new mark at once are one record.
        const QString burst = mark + "-burst";
        // One manager sends all four without waiting, which send() cannot do since it blocks for
        // each answer.
        QNetworkAccessManager nam;
        std::vector<QNetworkReply *> replies;
        for (int i = 0; i < 4; ++i) {
            QNetworkRequest req{QUrl(server_->baseUrl() + "/hvk" + add.path)};
            req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            // Contents 3 to 6, none of them used before, so the four requests differ in everything
            // but the mark.
            replies.push_back(nam.post(req, QJsonDocument(marked(add.body(3 + i), burst)).toJson()));
        }
        ASSERT_TRUE(waitUntil([&] { return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) {
                                    return r->isFinished();
                                }); },
                              10s));
        QSet<QByteArray> answers;
        int fresh = 0;
        for (QNetworkReply *r : replies) {
            const QJsonObject o = QJsonDocument::fromJson(r->readAll()).object();
            EXPECT_EQ(o["code"].toInt(), 1000);
            QJsonObject data = o["data"].toObject();
            // take() removes the flag, so the rest can be compared, and counts the answers that
            // lacked it: those are the adds that stored a record.
            fresh += !data.take("alreadyStored").toBool();
            // A set of the compact texts: equal answers fall together, so one entry means all four
            // were the same.
            answers << QJsonDocument(data).toJson(QJsonDocument::Compact);
            delete r;
        }
        EXPECT_EQ(fresh, 1) << "one add stored, three were answered with it";
        EXPECT_EQ(answers.size(), 1) << "all four name the same record";
        // One row from the first add and one from the burst, whatever the number of requests.
        EXPECT_EQ(counts()[add.table].toInt(), before[add.table].toInt() + 2);
        made.emplace_back(mark, answer);
    }

    // The mark belongs to its owner: another patient's report of the same mark is a report of its own.
    QJsonObject otherReport = adds[1].body(1);
    // Only the owner changes; path and mark stay as in the first report. The store keys its marks
    // by path, owner and mark together, so this is a new record.
    otherReport["patientId"] = other;
    const HttpResult theirs = post("/report/add", marked(otherReport, made[1].first));
    EXPECT_FALSE(theirs.data()["alreadyStored"].toBool());
    EXPECT_NE(theirs.data()["newReportId"], made[1].second["newReportId"]);
    // A refused add keeps no mark: its next add is stored.
    QJsonObject noPicture = adds[2].body(1);
    // An empty picture is refused before anything is stored, and the mark is written only after an
    // answer with code 1000, so it stays free for the next try.
    noPicture["base64"] = "";
    EXPECT_EQ(post("/fullMouth/add", marked(noPicture, "refused-once")).code(), 1002);
    const HttpResult stored = post("/fullMouth/add", marked(adds[2].body(1), "refused-once"));
    EXPECT_EQ(stored.code(), 1000);
    EXPECT_FALSE(stored.data()["alreadyStored"].toBool());

    // The marks are kept across a restart.
    server_->stop();
    server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), extraArgs());
    ASSERT_TRUE(server_->start());
    const QJsonObject before = counts();
    for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(adds[i].path);
        // Content 9 was not sent before, so an equal id can only come from the stored mark.
        const HttpResult again = post(adds[i].path, marked(adds[i].body(9), made[i].first));
        EXPECT_TRUE(again.data()["alreadyStored"].toBool());
        EXPECT_EQ(again.data()[adds[i].ids.first()], made[i].second[adds[i].ids.first()]);
    }
    // None of the repeated adds left a row behind after the restart either.
    EXPECT_EQ(counts(), before);
}

// A change that names in "supersedes" the marks of earlier changes whose answers were lost makes
// those changes, arriving late, store nothing: the later change stays. A change of a mark no
// later change named is stored as it comes.
TEST_F(StandinTest, AChangeSupersededByALaterOneStoresNothingWhenItArrivesLate)
{
    const QString patient = newPatient("Changed");
    const QJsonObject image = post("/image/addImage", imageAddBody(patient)).data().toObject();
    const QString stateId = QString::number(qint64(image["processingIds"].toArray().at(0).toDouble()));
    // Some replies give ids as strings and some as numbers; this takes both.
    const auto idOf = [](const QJsonValue &v) { return v.isString() ? v.toString() : QString::number(qint64(v.toDouble())); };
    const QString reportId = idOf(
        post("/report/add", QJsonObject{{"patientId", patient}, {"cover", ""}, {"name", "R"}, {"time", "2026/01/02"},
                                         {"comment", ""}, {"reportPages", QJsonArray()}})
            .data()["newReportId"]);
    const QJsonObject measureBody{{"type", "L"}, {"color", "1_2_3"}, {"points", "1_2+3_4+"}, {"value", "0"},
                                  {"unit", "mm"}, {"order", "0"}, {"processingId", stateId}};
    const QString measureId = idOf(post("/measure/add", measureBody).data()["newMeasureId"]);
    // Each entry writes a number into one harmless field (fax, comment or value) and reads it back
    // through a query, so held() tells which of several changes the server kept.
    const struct {
        const char *path;
        std::function<QJsonObject(int value)> body;
        std::function<int()> held;  // the value the server holds
    } changes[] = {
        {"/patient/update",
         [&](int n) {
             QJsonObject b = patientBody("Changed");
             b["id"] = patient;
             b["fax"] = QString::number(n);
             return b;
         },
         [&] { return post("/patient/query/id", QJsonObject{{"id", patient}}).data()["fax"].toString().toInt(); }},
        {"/report/update",
         [&](int n) {
             return QJsonObject{{"id", reportId}, {"patientId", patient}, {"cover", ""}, {"name", "R"},
                                {"time", "2026/01/02"}, {"comment", QString::number(n)}, {"reportPages", QJsonArray()}};
         },
         [&] { return post("/report/query", QJsonObject{{"id", reportId}}).data()["comment"].toString().toInt(); }},
        {"/measure/update",
         [&](int n) {
             QJsonObject b = measureBody;
             // A change names the measurement by its own id, not by the state it belongs to.
             b.remove("processingId");
             b["id"] = measureId;
             b["value"] = QString::number(n);
             return b;
         },
         [&] {
             for (const QJsonValue &m : post("/measure/queryList", QJsonObject{{"processingId", stateId}}).data().toArray())
                 if (idOf(m["id"]) == measureId)
                     return m["value"].toString().toInt();
             // Stands for a measurement that is not listed; no change writes -1, so the comparison
             // fails.
             return -1;
         }},
    };
    auto marked = [](QJsonObject body, const QString &mark, const QStringList &supersedes = {}) {
        body.insert("updateMark", mark);
        // supersedes is left out when empty, so the plain changes have the form of a client that
        // lost no answer.
        if (!supersedes.isEmpty())
            body.insert("supersedes", QJsonArray::fromStringList(supersedes));
        return body;
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.path);
        const QString lost = QString("lost-") + change.path;
        // The later change comes first and names a mark the server has not seen yet. That mark
        // must be remembered all the same, because the change it belongs to arrives next.
        const HttpResult later = post(change.path, marked(change.body(2), QString("later-") + change.path, {lost}));
        ASSERT_EQ(later.code(), 1000) << later.body.toStdString();
        EXPECT_FALSE(later.data().toObject().contains("superseded"));
        ASSERT_EQ(change.held(), 2);
        // The lost change arrives late: answered, nothing stored.
        const HttpResult late = post(change.path, marked(change.body(1), lost));
        // The late change gets code 1000 with "superseded", not an error: its client has nothing
        // left to do.
        EXPECT_EQ(late.code(), 1000) << late.body.toStdString();
        EXPECT_TRUE(late.data()["superseded"].toBool());
        EXPECT_EQ(change.held(), 2) << "the later change stays";
        // A change no later one named, and one without a mark, are stored.
        EXPECT_EQ(post(change.path, marked(change.body(3), QString("next-") + change.path)).code(), 1000);
        // Being superseded belongs to the one mark only; a new mark on the same record is stored.
        EXPECT_EQ(change.held(), 3);
        // Without updateMark the request does not enter the check at all, as with an older client.
        EXPECT_EQ(post(change.path, change.body(4)).code(), 1000);
        EXPECT_EQ(change.held(), 4);
    }
}

// The record a mark made, deleted since (on another workstation): a later add of that mark is
// answered with the first answer, says the record is deleted, and stores nothing.
TEST_F(StandinTest, AnAddWhoseMarkMadeARecordDeletedSinceSaysSoAndStoresNothing)
{
    auto num = [](const QJsonValue &v) { return v.isString() ? v.toString() : QString::number(qint64(v.toDouble())); };
    auto counts = [&] { return raw("/test/count", QByteArray()).data().toObject(); };
    // Besides the add itself, each entry knows how to delete what was made. deleteBody takes the
    // first answer, because the id to delete is known only then.
    struct Add {
        const char *path;
        QJsonObject body;
        const char *idMember;
        std::function<QJsonObject(const QJsonObject &answer)> deleteBody;
        const char *deletePath;
    };
    // Every marked add, for records of one patient.
    auto addsFor = [&](const QString &patient) {
        // Each call stores a host image, whose states and id the adds need, so every round works
        // on records of its own.
        const QJsonObject host = post("/image/addImage", imageAddBody(patient)).data().toObject();
        const QString stateId = num(host["processingIds"].toArray().at(0));
        return std::vector<Add>{
            {"/patient/add", patientBody("Twin"), "newPatientId",
             [&](const QJsonObject &a) { return QJsonObject{{"id", num(a["newPatientId"])}, {"doctor", "b"}}; },
             "/patient/delete"},
            {"/report/add",
             QJsonObject{{"patientId", patient}, {"cover", ""}, {"name", "R"}, {"time", "2026/01/02"}, {"comment", ""},
                         {"reportPages", QJsonArray()}},
             "newReportId", [&](const QJsonObject &a) { return QJsonObject{{"id", num(a["newReportId"])}}; },
             "/report/delete"},
            {"/fullMouth/add", fullMouthBody(patient, host["newImageId"].toString()), "newFullMouthId",
             [&](const QJsonObject &a) { return QJsonObject{{"imageId", a["newImageId"].toString()}}; },
             "/fullMouth/delete"},
            {"/processing/addTempState", QJsonObject{{"id", stateId}, {"time", "2026.01.02 10:00:01"}}, "processing",
             [&](const QJsonObject &a) {
                 // The id sits inside the processing object of this answer, so idMember is
                 // "processing" and the whole object is compared.
                 return QJsonObject{{"id", num(a["processing"]["id"])}, {"updateby", "b"}};
             },
             "/processing/delete"},
            {"/measure/add",
             QJsonObject{{"type", "L"}, {"color", "1_2_3"}, {"points", "1_2+3_4+"}, {"value", "2"}, {"unit", "mm"},
                         {"order", "0"}, {"processingId", stateId}},
             "newMeasureId", [&](const QJsonObject &a) { return QJsonObject{{"id", num(a["newMeasureId"])}}; },
             "/measure/delete"},
            {"/image/addImage", imageAddBody(patient), "newImageId",
             [&](const QJsonObject &a) { return QJsonObject{{"id", a["newImageId"].toString()}, {"updateby", "b"}}; },
             "/image/delete"},
        };
    };
    // The record itself deleted, or the patient it belongs to (the patient road has no other owner).
    const size_t roads = addsFor(newPatient("Probe")).size();
    for (const bool byPatient : {false, true}) {
        // With byPatient the loop starts at 1 and skips /patient/add, whose record belongs to no
        // other.
        for (size_t k = byPatient ? 1 : 0; k < roads; ++k) {
            const QString patient = newPatient("Marked");
            const Add add = addsFor(patient).at(k);
            SCOPED_TRACE(std::string(add.path) + (byPatient ? " (patient deleted)" : " (record deleted)"));
            QJsonObject body = add.body;
            // The mark has the round and the path in it, for example "gone-0-/report/add", so no
            // round meets the mark of another.
            body.insert("saveMark", QString("gone-%1-").arg(byPatient) + add.path);
            const HttpResult first = post(add.path, body);
            ASSERT_EQ(first.code(), 1000) << first.body.toStdString();
            // A repeat while the record still exists is the control: it is marked as already
            // stored but not as deleted.
            const HttpResult live = post(add.path, body);
            EXPECT_TRUE(live.data()["alreadyStored"].toBool());
            EXPECT_FALSE(live.data().toObject().contains("deleted")) << "the record is there";
            // Deleting the patient leaves the record's own row alone; it counts as deleted because
            // the record it belongs to is.
            const HttpResult gone = byPatient
                                        ? post("/patient/delete", QJsonObject{{"id", patient}, {"doctor", "b"}})
                                        : post(add.deletePath, add.deleteBody(first.data().toObject()));
            ASSERT_EQ(gone.code(), 1000) << gone.body.toStdString();
            // Taken after the deletion, so that only the repeated add can change the counts.
            const QJsonObject before = counts();
            const HttpResult again = post(add.path, body);
            ASSERT_EQ(again.code(), 1000) << again.body.toStdString();
            EXPECT_TRUE(again.data()["alreadyStored"].toBool());
            EXPECT_TRUE(again.data()["deleted"].toBool());
            // The first answer is still given in full, with the id of the deleted record.
            EXPECT_EQ(again.data()[add.idMember], first.data()[add.idMember]);
            EXPECT_EQ(counts(), before) << "nothing stored";
        }
    }
}

// An image deleted on one workstation while another still shows it: every change of the image,
// its states and their measurements is refused with the deletion code and a message naming the
// image, and stores nothing.
TEST_F(StandinTest, ChangesOfADeletedImageAreRefusedAndStoreNothing)
{
    const QString patient = newPatient("Gone");
    auto num = [](const QJsonValue &v) { return QString::number(qint64(v.toDouble())); };
    // Gives the image's id and the ids of its two states, in that order.
    auto addImage = [&] {
        const QJsonObject image = post("/image/addImage", imageAddBody(patient)).data().toObject();
        const QJsonArray states = image["processingIds"].toArray();
        return QStringList{image["newImageId"].toString(), num(states.at(0)), num(states.at(1))};
    };
    const QJsonObject measure{{"type", "L"}, {"color", "1_2_3"}, {"points", "1_2+3_4+"}, {"value", "2"},
                              {"unit", "mm"}, {"order", "0"}};
    auto addMeasure = [&](const QString &stateId) {
        QJsonObject body = measure;
        body.insert("processingId", stateId);
        return num(post("/measure/add", body).data()["newMeasureId"]);
    };
    auto makeState = [&](const QString &from) {
        return num(post("/processing/addTempState", QJsonObject{{"id", from}, {"time", "t"}}).data()["processing"]["id"]);
    };
    // The image gone is deleted below; the image kept stays live, so new records can be added to
    // it to see how the numbering moves on.
    const QStringList gone = addImage(), kept = addImage();
    const QString imageId = gone[0], stateId = gone[1], secondState = gone[2];
    // Added while the image is live, since afterwards the add itself would be refused.
    const QString measureId = addMeasure(stateId);
    ASSERT_EQ(post("/image/delete", QJsonObject{{"id", imageId}, {"updateby", "admin"}}).code(), 1000);
    // What the next new state and measurement are numbered when nothing is stored in between.
    const qint64 stateBefore = makeState(kept[1]).toLongLong();
    // The state is made before this measurement on purpose: making a state copies the measurements
    // of its source, and kept[1] has none yet, so measureBefore is the last number given out.
    const qint64 measureBefore = addMeasure(kept[1]).toLongLong();

    QJsonObject update = stateWrite("updateby");
    update.insert("id", stateId);
    update.insert("imageId", imageId);
    update.insert("patientId", patient);
    // The stored value is "90", so a change that slipped through would show in the query below.
    update["rotate"] = "180";
    QJsonObject batch = stateWrite("createby");
    batch.insert("imageId", imageId);
    batch.insert("patientId", patient);
    QJsonObject changedMeasure = measure;
    changedMeasure.insert("id", measureId);
    changedMeasure["value"] = "9";
    QJsonObject measureOnDeleted = measure;
    measureOnDeleted.insert("processingId", stateId);
    // Changes to the measurement, to the states and to the image itself. Each body would be
    // accepted on a live image, so the deletion is the only ground for refusal.
    const struct {
        const char *path;
        QJsonValue body;
    } cases[] = {
        {"/measure/add", measureOnDeleted},
        {"/measure/update", changedMeasure},
        {"/measure/delete", QJsonObject{{"id", measureId}}},
        {"/processing/addTempState", QJsonObject{{"id", stateId}, {"time", "2026.01.02 10:00:00"}}},
        {"/processing/update", update},
        {"/processing/delete", QJsonObject{{"id", secondState}, {"updateby", "admin"}}},
        {"/processing/batchAdd", QJsonArray{batch}},
        {"/image/updateMeasureFactor", QJsonObject{{"id", imageId}, {"measurementFactor", "0.5"}}},
        {"/image/updateZoomImage", QJsonObject{{"patientId", patient}, {"id", imageId},
                                               {"zoomImage", pngBase64(20, 10, 7)}, {"updateby", "admin"}}},
        {"/image/update", QJsonObject{{"id", imageId}, {"annotation", "late"}, {"updateby", "admin"}}},
    };
    for (const auto &c : cases) {
        const HttpResult r = post(c.path, c.body);
        EXPECT_EQ(r.code(), 1003) << c.path << " " << r.body.toStdString();
        // The message names the image and not the state or measurement sent, so the client knows
        // which image to drop.
        EXPECT_EQ(r.json()["msg"].toString(), "the image " + imageId + " has been deleted") << c.path;
        EXPECT_FALSE(r.json().contains("data")) << c.path;
    }

    // Nothing was stored: the measurement and both states are as they were, and the next records
    // follow the last ones made before.
    const QJsonArray measures = post("/measure/queryList", QJsonObject{{"processingId", stateId}}).data().toArray();
    // Queries still answer for a deleted image; only changes are refused. The list shows that the
    // refused add left no measurement and the refused delete removed none.
    ASSERT_EQ(measures.size(), 1);
    EXPECT_EQ(measures[0]["value"].toString(), "2");
    EXPECT_EQ(post("/processing/query", QJsonObject{{"id", stateId}}).data()[0]["rotate"].toString(), "90");
    // The deletion of the second state was refused, so it is still found.
    EXPECT_EQ(post("/processing/query", QJsonObject{{"id", secondState}}).code(), 1000);
    // The measurement must come before the state here: making a state from kept[1] would copy its
    // measurements and use up numbers, and the id would no longer be measureBefore + 1.
    EXPECT_EQ(addMeasure(kept[1]).toLongLong(), measureBefore + 1);
    // The refused batch add and temporary state would each have taken a number if they had stored
    // a row.
    EXPECT_EQ(makeState(kept[1]).toLongLong(), stateBefore + 1);
    // An image that was never stored is still invalid input.
    EXPECT_EQ(post("/image/updateMeasureFactor", QJsonObject{{"id", "999"}, {"measurementFactor", "0.5"}}).code(),
              1002);
}

// Two ways lead to a stored file, GET on its path and /images/base64 with the path in the body.
// Both must refuse every path that ends outside the file store.
TEST_F(StandinTest, FileRequestsStayInsideTheFileStore)
{
    const QString patient = newPatient();
    const QString zoom = post("/image/addImage", imageAddBody(patient)).data()["zoomImage"].toString();
    // The control: a real path is served, so the 404 answers below come from the refusal and not
    // from a route that never works.
    ASSERT_EQ(raw(zoom, QByteArray(), false).status, 200);

    // A link inside the store that points out of it.
    QFile::link(dir_.path() + "/dataserver.sqlite", dir_.path() + "/files/img/escape.png");
    // Covers parent folders in plain, percent-encoded and backslash form, an absolute path behind
    // a double slash, paths outside /files, and a link whose own name looks like a stored picture.
    const QStringList refused = {"/files/../dataserver.sqlite", "/files/img/../../dataserver.sqlite",
                                 "/files/%2e%2e/dataserver.sqlite", "/files//etc/passwd", "/etc/passwd",
                                 "/dataserver.sqlite", "/files/img/escape.png", "/files/img/..%2f..%2fdataserver.sqlite",
                                 "/files/img\\..\\..\\dataserver.sqlite"};
    for (const QString &target : refused) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(raw(target, QByteArray(), false).status, 404);
        // The endpoint reports the same refusal as invalid input in a JSON reply.
        EXPECT_EQ(post("/images/base64", QJsonObject{{"url", target}}).code(), 1002);
    }
}

// Faults are set through /test/fault and shape later answers, by path if one is given. Other tests
// use them to play a failing server, so each kind is checked here against what a client would see.
TEST_F(StandinTest, InjectedFaultsShapeTheReplies)
{
    // The ASSERT leaves only this lambda, so the test goes on after a fault that could not be set,
    // and the next check then fails.
    auto fault = [&](const QJsonObject &f) { ASSERT_EQ(raw("/test/fault", QJsonDocument(f).toJson()).code(), 1000); };
    for (int code : {700, 900, 1002}) {
        // With "times" at 1 the fault serves one request, so each round sets it anew.
        fault({{"kind", "code"}, {"code", code}, {"path", "/clinic/query"}, {"times", 1}});
        EXPECT_EQ(post("/clinic/query", QJsonObject{{"clinic", ""}}).code(), code);
    }
    EXPECT_EQ(post("/clinic/query", QJsonObject{{"clinic", ""}}).code(), 1000);  // "times" ran out

    // Without a path the fault applies to whatever is asked next.
    fault({{"kind", "nonjson"}});
    const HttpResult nonJson = post("/disk/check", QJsonObject());
    EXPECT_FALSE(nonJson.body.isEmpty());
    // The body has content that does not parse, as checked here, which is different from no answer
    // at all.
    EXPECT_TRUE(QJsonDocument::fromJson(nonJson.body).isNull());

    fault({{"kind", "stringcode"}});
    EXPECT_TRUE(post("/disk/check", QJsonObject()).json().value("code").isString());

    fault({{"kind", "silent"}, {"path", "/connect"}});
    // The server takes the request and never answers, so send() gives up after 700 ms; status 0
    // shows that no HTTP answer came.
    const HttpResult silent = send(server_->baseUrl() + "/hvk/connect", QByteArray(), true, 700);
    EXPECT_EQ(silent.status, 0);
    EXPECT_TRUE(silent.body.isEmpty());

    fault({{"kind", "delay"}, {"delayMs", 1500}, {"path", "/connect"}});
    // The delay of 1500 ms outlasts the first limit of 300 ms and fits within the second of 5000
    // ms, so the same fault gives one timeout and one normal answer.
    EXPECT_EQ(send(server_->baseUrl() + "/hvk/connect", QByteArray(), true, 300).status, 0);
    EXPECT_EQ(send(server_->baseUrl() + "/hvk/connect", QByteArray(), true, 5000).code(), 1000);

    // A request held by a long delay is answered (and its work done) once the delays are released.
    fault({{"kind", "delay"}, {"delayMs", 600000}, {"path", "/patient/add"}, {"times", 1}});
    // The held requests need a manager that outlives the call, since send() would block until the
    // answer.
    QNetworkAccessManager nam;
    QNetworkRequest held{QUrl(server_->baseUrl() + "/hvk/patient/add")};
    QNetworkReply *late = nam.post(held, QJsonDocument(patientBody("Late")).toJson());
    auto patientsStored = [&] { return raw("/test/count", QByteArray()).data()["patient"].toInt(); };
    // Waits until the hook lists the request as delayed; before that the count below could be
    // taken too early to mean anything.
    ASSERT_TRUE(waitUntil([&] { return raw("/test/delayed", QByteArray()).data() == QJsonArray{"/patient/add"}; }, 10s));
    const int patients = patientsStored();
    ASSERT_EQ(raw("/test/release", QByteArray()).code(), 1000);
    ASSERT_TRUE(waitUntil([&] { return late->isFinished(); }, 10s));
    EXPECT_EQ(QJsonDocument::fromJson(late->readAll()).object()["code"].toInt(), 1000);
    // The patient is stored only now: with "delay" the work itself waits, unlike "hold" below.
    EXPECT_EQ(patientsStored(), patients + 1);
    EXPECT_EQ(raw("/test/delayed", QByteArray()).data(), QJsonArray());
    delete late;

    // A held request is stored (and its notice sent) at once; only its answer waits for the release.
    fault({{"kind", "hold"}, {"delayMs", 600000}, {"path", "/patient/add"}, {"times", 1}});
    // Taken before the request is sent, because a held request stores its record at once.
    const int before = patientsStored();
    QNetworkReply *answerHeld = nam.post(held, QJsonDocument(patientBody("Held")).toJson());
    ASSERT_TRUE(waitUntil([&] { return raw("/test/delayed", QByteArray()).data() == QJsonArray{"/patient/add"}; }, 10s));
    EXPECT_EQ(patientsStored(), before + 1) << "stored before its answer";
    EXPECT_FALSE(answerHeld->isFinished());
    ASSERT_EQ(raw("/test/release", QByteArray()).code(), 1000);
    ASSERT_TRUE(waitUntil([&] { return answerHeld->isFinished(); }, 10s));
    EXPECT_EQ(QJsonDocument::fromJson(answerHeld->readAll()).object()["code"].toInt(), 1000);
    // Still one more than before: the release sends the waiting answer and does not run the add
    // again.
    EXPECT_EQ(patientsStored(), before + 1);
    delete answerHeld;

    // A canned answer, whatever the request asks.
    const QJsonObject canned{{"code", 1000}, {"data", QJsonObject{{"total", 1e9}, {"list", QJsonArray{1}}}}};
    // No "times" is given and two pages are asked, so the canned answer has to last beyond one
    // request.
    fault({{"kind", "reply"}, {"path", "/image/queryByPage2"}, {"reply", canned}});
    for (int page : {1, 7})
        EXPECT_EQ(post("/image/queryByPage2", QJsonObject{{"id", "1"}, {"pageNow", page}, {"pageSize", 5}}).json(),
                  canned);

    // Removes what is still set, so the request after it gets a normal answer.
    ASSERT_EQ(raw("/test/clear", QByteArray()).code(), 1000);
    EXPECT_EQ(post("/disk/check", QJsonObject()).code(), 1000);
}

// A series that names an image held as deleted is refused with the deletion code and a message
// naming the image: an add stores no series and no composite, an update leaves the series as it
// was; with the slot emptied the same series is taken.
// A report for a patient held as deleted: the add and the update of one stored before the delete
// are refused with the deletion code and the patient's id, and nothing is stored.
TEST_F(StandinTest, AReportForADeletedPatientIsRefusedAndStoresNothing)
{
    const QString patient = newPatient("Report");
    const QJsonObject body{{"patientId", patient}, {"cover", ""}, {"name", "R"}, {"time", "2026/01/02"},
                           {"comment", "before"}, {"reportPages", QJsonArray()}};
    const HttpResult stored = post("/report/add", body);
    ASSERT_EQ(stored.code(), 1000);
    // This report was stored while the patient was live, so its update tests the other half of the
    // rule.
    const QString report = QString::number(qint64(stored.data()["newReportId"].toDouble()));
    ASSERT_EQ(post("/patient/delete", QJsonObject{{"id", patient}, {"doctor", "admin"}}).code(), 1000);
    auto reports = [&] { return raw("/test/count", QByteArray()).data()["report"].toInt(); };
    const int before = reports();
    QJsonObject update = body;
    update["id"] = report;
    update["comment"] = "after";
    // The same add with a save mark: a mark seen for the first time does not get around the
    // refusal.
    QJsonObject marked = body;
    marked["saveMark"] = "m-deleted-patient";
    for (const auto &c : {std::make_pair("/report/add", body), std::make_pair("/report/add", marked),
                          std::make_pair("/report/update", update)}) {
        const HttpResult r = post(c.first, c.second);
        EXPECT_EQ(r.code(), 1003) << c.first << " " << r.body.toStdString();
        // The message names the patient here, although the code is the one used for deleted
        // images.
        EXPECT_EQ(r.json()["msg"].toString(), "the patient " + patient + " has been deleted") << c.first;
        EXPECT_FALSE(r.json().contains("data")) << c.first;
    }
    // Counted over all reports by the test hook, so a row stored for the deleted patient would
    // show as well.
    EXPECT_EQ(reports(), before);
    // The stored report can still be read after its patient was deleted, and the refused update
    // left its comment alone.
    EXPECT_EQ(post("/report/query", QJsonObject{{"id", report}}).data()["comment"].toString(), "before");
}

// The series is stored while both of its images are live, then one of them is deleted. After that
// an add or an update naming the deleted image must be refused as a whole.
TEST_F(StandinTest, SeriesNamingADeletedImageIsRefusedAndStoresNothing)
{
    const QString patient = newPatient("Series");
    const QString kept = post("/image/addImage", imageAddBody(patient)).data()["newImageId"].toString();
    const QString gone = post("/image/addImage", imageAddBody(patient)).data()["newImageId"].toString();
    QJsonObject both = fullMouthBody(patient, kept);
    both["pos7"] = gone;
    const HttpResult added = post("/fullMouth/add", both);
    ASSERT_EQ(added.code(), 1000);
    const QString seriesId = added.data()["newFullMouthId"].toString();
    const QString composite = added.data()["newImageId"].toString();
    ASSERT_EQ(post("/image/delete", QJsonObject{{"id", gone}, {"updateby", "admin"}}).code(), 1000);
    auto listed = [&] {
        return post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1}, {"pageSize", 9}})
            .data()["total"]
            .toInt();
    };
    // Counted after the deletion, and the composite of the stored series is among them.
    const int imagesBefore = listed();
    QJsonObject update = both;
    update.remove("patientId");
    update.remove("createby");
    update["id"] = seriesId;
    update["imageId"] = composite;
    update["updateBy"] = "admin";
    // Empties a slot with a live image while pos7 still names the deleted one, so an update
    // applied in part would show in pos1.
    update["pos1"] = "";
    for (const auto &c : {std::make_pair("/fullMouth/add", both), std::make_pair("/fullMouth/update", update)}) {
        const HttpResult r = post(c.first, c.second);
        EXPECT_EQ(r.code(), 1003) << c.first << " " << r.body.toStdString();
        EXPECT_EQ(r.json()["msg"].toString(), "the image " + gone + " has been deleted") << c.first;
        EXPECT_FALSE(r.json().contains("data")) << c.first;
    }
    // The composite is stored as an image, so one left over from the refused add would raise this
    // total.
    EXPECT_EQ(listed(), imagesBefore) << "no composite of a refused add";
    const QJsonArray stored = post("/fullMouth/query", QJsonObject{{"imageId", composite}}).data().toArray();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0]["pos1"].toInt(), kept.toInt()) << "the refused update changed nothing";
    // The stored series keeps naming the deleted image until a change empties the slot.
    EXPECT_EQ(stored[0]["pos7"].toInt(), gone.toInt());

    // The only difference from the refused update, so it was the deleted image that stood in the
    // way.
    update["pos7"] = "";
    ASSERT_EQ(post("/fullMouth/update", update).code(), 1000);
    const QJsonObject after = post("/fullMouth/query", QJsonObject{{"imageId", composite}}).data()[0].toObject();
    EXPECT_TRUE(after["pos7"].isNull());
    // pos1 was emptied in the same request, and now that change is taken too.
    EXPECT_TRUE(after["pos1"].isNull());
}

// An add needs the composite picture, since without it the series would have no image to show; an
// update may leave it empty and keeps the stored one.
TEST_F(StandinTest, FullMouthSeriesIsStoredOnlyWithItsPicture)
{
    const QString patient = newPatient();
    QJsonObject empty = fullMouthBody(patient, "");
    empty["base64"] = "";
    const HttpResult refused = post("/fullMouth/add", empty);
    EXPECT_EQ(refused.code(), 1002);
    // The message names the member at fault, so the client can tell what is missing.
    EXPECT_TRUE(refused.json().value("msg").toString().contains("base64"));
    auto listed = [&] {
        return post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1}, {"pageSize", 9}})
            .data()["total"]
            .toInt();
    };
    EXPECT_EQ(listed(), 0);  // no image without a picture

    const HttpResult added = post("/fullMouth/add", fullMouthBody(patient, ""));
    ASSERT_EQ(added.code(), 1000);
    const QString composite = added.data()["newImageId"].toString();
    // An update with an empty picture keeps the stored one.
    QJsonObject update = fullMouthBody(patient, "");
    update.remove("patientId");
    update["id"] = added.data()["newFullMouthId"].toString();
    update["imageId"] = composite;
    // Empty means unchanged here, while the same value in an add is refused.
    update["base64"] = "";
    ASSERT_EQ(post("/fullMouth/update", update).code(), 1000);
    const QJsonObject image =
        post("/image/queryByPage2", QJsonObject{{"id", patient}, {"pageNow", 1}, {"pageSize", 9}})
            .data()["list"].toArray().at(0).toObject();
    // The composite is the patient's only image, so the first entry of the list must be it.
    EXPECT_EQ(image["id"].toInt(), composite.toInt());
    // All three files still have to be served after the update, so an empty picture must neither
    // clear the paths nor remove the files.
    for (const char *picture : {"originalImage", "zoomImage", "smallImage"})
        EXPECT_EQ(raw(image[picture].toString(), QByteArray(), false).status, 200) << picture;
}

// A stored path may come back with slashes, backslashes or both. All forms must lead to the same
// file and obey the same refusals.
TEST_F(StandinTest, StoredPathsMayUseEitherSeparator)
{
    const QString zoom = post("/image/addImage", imageAddBody(newPatient())).data()["zoomImage"].toString();
    ASSERT_TRUE(zoom.startsWith("/files/img/"));
    const QString name = zoom.mid(QString("/files/img/").size());
    // The last two rows show that backslashes are turned into separators before the path is
    // checked: the parent folders are recognised, and a doubled separator leaves an empty part,
    // which is refused.
    const std::vector<std::pair<QString, int>> cases = {
        {"/files/img/" + name, 1000},
        {"\\files\\img\\" + name, 1000},
        {"/files\\img/" + name, 1000},
        {"\\files\\img\\..\\..\\dataserver.sqlite", 1002},
        {"\\files\\img\\\\" + name, 1002},  // an empty part
    };
    for (const auto &[url, code] : cases) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_EQ(post("/images/base64", QJsonObject{{"url", url}}).code(), code);
    }
}

class StandinStrictTest : public StandinTest {
protected:
    // Repeats --test-mode because the override replaces the whole list, and the test reads
    // /test/received at the end.
    QStringList extraArgs() const override { return {"--test-mode", "--strict"}; }
};

// For each endpoint one required key is taken out and the request must be refused by name; then
// the whole body is sent and must get past the key check.
TEST_F(StandinStrictTest, RefusesARequestThatLacksAKeyOfItsEndpoint)
{
    const QString patient = newPatient();
    QJsonObject staff{{"id", ""}, {"name", "amy"}, {"jobNumber", ""}, {"sex", 1}, {"phone", ""},
                      {"position", ""}, {"department", ""}, {"password", "p"}, {"userType", 1}};
    const QJsonObject questions{{"questionList", QJsonArray{QJsonObject{{"question", "3"}, {"answer", "a"}}}}};
    QJsonObject state = stateWrite("createby");
    state.insert("patientId", patient);
    // The image need not exist for this test: a whole body may be refused for another reason, only
    // not for a missing key.
    state.insert("imageId", "1");
    struct Row {
        QString path;
        QJsonValue body;
        QString drop;  // "" keeps the body whole; "list[].key" drops key of the first element
    };
    const std::vector<Row> rows = {
        {"/clientInfo/add", QJsonObject{{"clientId", "a"}, {"clientLang", "EN"}, {"ypjParams", "p"},
                                        {"imageHandleType", "1"}, {"oem", "0"}}, "oem"},
        {"/patient/add", patientBody("Keys"), "caseIllness"},
        {"/doctor/add", staff, "password"},
        {"/question/add", questions, "questionList[].answer"},
        {"/image/addImage", imageAddBody(patient), "processingList[].autoSharpen"},
        {"/processing/batchAdd", QJsonArray{state}, "[].imageId"},
        {"/fullMouth/add", fullMouthBody(patient, ""), "pos30"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString() + " without " + row.drop.toStdString());
        QJsonValue body = row.body;
        // Uses the notation of the server's own key lists. For "questionList[].answer" the bracket
        // is at 12, so list is "questionList" and key is "answer". For "[].imageId" list is empty
        // and the body itself is the array.
        const int bracket = row.drop.indexOf("[].");
        if (bracket < 0) {
            QJsonObject o = body.toObject();
            o.remove(row.drop);
            body = o;
        } else {
            const QString list = row.drop.left(bracket), key = row.drop.mid(bracket + 3);
            QJsonArray elements = list.isEmpty() ? body.toArray() : body.toObject().value(list).toArray();
            QJsonObject first = elements.at(0).toObject();
            first.remove(key);
            // JSON values are copies, so the changed element has to be put back into the array,
            // and the array into the object below.
            elements.replace(0, first);
            if (list.isEmpty()) {
                body = elements;
            } else {
                QJsonObject o = body.toObject();
                o.insert(list, elements);
                body = o;
            }
        }
        const HttpResult refused = post(row.path, body);
        EXPECT_EQ(refused.code(), 1002);
        // Compares the whole message, so it proves that exactly this key was missed and no other.
        EXPECT_EQ(refused.json().value("msg").toString(), "missing keys: " + row.drop);
        // Looks only at the start of the message: a stored record has none, and a refusal for
        // another reason is allowed here.
        EXPECT_NE(post(row.path, row.body).json().value("msg").toString().left(7), "missing");
    }

    // The test hook lists what arrived, with the code of each answer.
    const QJsonArray received = raw("/test/received", QByteArray()).data().toArray();
    ASSERT_FALSE(received.isEmpty());
    // The last request of the loop was the whole /fullMouth/add body, so this entry must have its
    // path, its code 1000 and its empty first slot.
    const QJsonObject last = received.last().toObject();
    EXPECT_EQ(last["path"].toString(), "/fullMouth/add");
    EXPECT_EQ(last["code"].toInt(), 1000);
    EXPECT_EQ(last["body"].toObject().value("pos1").toString(), "");
}

class StandinPlainTest : public StandinTest {
protected:
    // No options at all: this is the server as it runs without the test hooks.
    QStringList extraArgs() const override { return {}; }
};

// Without --test-mode the hook paths do not exist and give HTTP 404, while the normal endpoints
// answer as usual.
TEST_F(StandinPlainTest, TestHooksAreOffByDefault)
{
    EXPECT_EQ(raw("/test/fault", R"({"kind":"code","code":700})").status, 404);
    EXPECT_EQ(raw("/hvk/connect", QByteArray()).code(), 1000);
}

// The body is read as JSON whatever the Content-Type header says, so clients with a wrong header
// or none set are served as well.
TEST_F(StandinTest, AcceptsBodiesWithoutAContentType)
{
    const QByteArray body = QJsonDocument(patientBody("Typed")).toJson(QJsonDocument::Compact);
    EXPECT_EQ(send(server_->baseUrl() + "/hvk/patient/add", body, true, 5000, "application/json").code(), 1000);
    EXPECT_EQ(send(server_->baseUrl() + "/hvk/patient/add", body, true, 5000, "text/plain").code(), 1000);
    EXPECT_EQ(send(server_->baseUrl() + "/hvk/patient/add", body, true, 5000).code(), 1000);
}

// Makes one change of each kind and waits for its notice. A notice is the kind, a comma and the id
// of the patient or staff member concerned, which is what clients split it by.
TEST_F(StandinTest, PushesChangeNoticesAndKeepAlivesOnTheWebSocket)
{
    QWebSocket ws;
    QStringList messages;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &m) { messages << m; });
    ws.open(QUrl(QString("ws://127.0.0.1:%1/hvk/websocket/client/127.0.0.1(host-a)-1017-20260102030405")
                     .arg(server_->port())));
    ASSERT_TRUE(waitUntil([&] { return ws.state() == QAbstractSocket::ConnectedState; }, 5s));

    // Keep-alives carry no comma.
    ASSERT_TRUE(waitUntil([&] { return messages.contains("keepalive"); }, 5s));
    // A client tells a keep-alive from a notice by the missing comma. Nothing has been changed
    // yet, so the first message has to be a keep-alive.
    EXPECT_FALSE(messages.first().contains(','));

    // Looks through all messages received so far, so keep-alives in between do no harm. A notice
    // with the same text from an earlier step would satisfy it, so such steps clear the list
    // first.
    auto expectNotice = [&](const QString &notice) {
        EXPECT_TRUE(waitUntil([&] { return messages.contains(notice); }, 5s)) << notice.toStdString();
    };
    const QString patient = newPatient();
    expectNotice("addPatient," + patient);
    const QJsonValue added = post("/image/addImage", imageAddBody(patient)).data();
    const QString image = added["newImageId"].toString();
    expectNotice("addImageAndProcessings," + patient);
    ASSERT_EQ(post("/image/updateZoomImage", QJsonObject{{"patientId", patient}, {"id", image},
                                                         {"zoomImage", pngBase64(20, 10, 90)}, {"updateby", "a"}})
                  .code(),
              1000);
    expectNotice("updateImage," + patient);
    // A change of the image's calibration or of a measurement on one of its states: its patient's
    // pages look again.
    const QString state = QString::number(qint64(added["processingIds"].toArray().at(0).toDouble()));
    const QJsonObject measure{{"type", "L"}, {"color", "1_2_3"}, {"points", "1_2+3_4+"}, {"value", "2"},
                              {"unit", "mm"}, {"order", "0"}};
    // Empty until /measure/add has answered; the bodies of the two rows after it read it when they
    // are built.
    QString measureId;
    const struct {
        const char *path;
        std::function<QJsonObject()> body;
    } changes[] = {
        {"/image/updateMeasureFactor", [&] { return QJsonObject{{"id", image}, {"measurementFactor", "0.5"}}; }},
        {"/measure/add", [&] { QJsonObject b = measure; b.insert("processingId", state); return b; }},
        {"/measure/update", [&] { QJsonObject b = measure; b.insert("id", measureId); b["value"] = "3"; return b; }},
        {"/measure/delete", [&] { return QJsonObject{{"id", measureId}}; }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.path);
        // All four changes give the same text, "updateImage" with this patient, so without
        // clearing, the notice of the step before would pass for this one.
        messages.clear();
        const HttpResult r = post(change.path, change.body());
        ASSERT_EQ(r.code(), 1000);
        // Only the answer of /measure/add has this member; the id is taken once and then kept.
        if (measureId.isEmpty() && r.data()["newMeasureId"].isDouble())
            measureId = QString::number(qint64(r.data()["newMeasureId"].toDouble()));
        expectNotice("updateImage," + patient);
    }
    ASSERT_EQ(post("/image/delete", QJsonObject{{"id", image}, {"updateby", "a"}}).code(), 1000);
    expectNotice("deleteImageLogic," + patient);
    const QString composite = post("/fullMouth/add", fullMouthBody(patient, "")).data()["newImageId"].toString();
    expectNotice("addFullMouthImage," + patient);
    ASSERT_EQ(post("/fullMouth/delete", QJsonObject{{"imageId", composite}}).code(), 1000);
    expectNotice("deleteFullMouthImage," + patient);
    const HttpResult cmd = post("/patient/cmdline", QJsonObject{{"patientId", "X9"}, {"accessionNumber", ""},
                                                                {"lastName", "L"}, {"firstName", "F"},
                                                                {"birthday", ""}, {"sex", "0"}, {"doctor", "d"}});
    // Carries the id the server gave the new patient, not the "X9" of the request.
    expectNotice(QString("cmdAddPatient,%1").arg(cmd.data()["list"].toArray().at(0)["id"].toInt()));
    const QJsonObject staff{{"id", ""}, {"name", "n1"}, {"jobNumber", ""}, {"sex", 0}, {"phone", ""},
                            {"position", ""}, {"department", ""}, {"password", ""}, {"userType", 0}};
    const int doctor = post("/doctor/add", staff).data()["doctor"]["id"].toInt();
    QJsonObject update = staff;
    update.remove("name");
    update["id"] = QString::number(doctor);
    // A negative value shows that the sign survives in the notice: for staff member 1 it reads
    // "updateDoctorInfo,1#-1".
    update["userType"] = -1;
    ASSERT_EQ(post("/doctor/update", update).code(), 1000);
    expectNotice(QString("updateDoctorInfo,%1#-1").arg(doctor));
    ASSERT_EQ(post("/patient/delete", QJsonObject{{"id", patient}, {"doctor", "d"}}).code(), 1000);
    expectNotice("deletePatientLogic," + patient);

    // Test hooks: any text, then a dropped connection.
    ASSERT_EQ(raw("/test/notify", "anyKind,with,three").code(), 1000);
    // The text after the first comma may hold more commas and has to arrive unchanged.
    expectNotice("anyKind,with,three");
    bool dropped = false;
    // Connected before the hook is called, so the signal cannot be missed.
    QObject::connect(&ws, &QWebSocket::disconnected, [&] { dropped = true; });
    ASSERT_EQ(raw("/test/dropws", QByteArray()).code(), 1000);
    EXPECT_TRUE(waitUntil([&] { return dropped; }, 5s));
}

// A silent server keeps the connection open but sends no keep-alives, which is how a client sees a
// server that hangs.
TEST_F(StandinTest, SilenceStopsTheKeepAlives)
{
    QWebSocket ws;
    int count = 0;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString &) { ++count; });
    ws.open(QUrl(QString("ws://127.0.0.1:%1/hvk/websocket/client/x").arg(server_->port())));
    // At least one keep-alive has to come first, or a server that never sends any would pass too.
    ASSERT_TRUE(waitUntil([&] { return count > 0; }, 5s));
    ASSERT_EQ(raw("/test/silence", R"({"silent":true})").code(), 1000);
    waitUntil([] { return false; }, 300ms);  // let a keep-alive already sent arrive
    const int before = count;
    // The condition never holds, so this just waits. 700 ms spans three periods of the 200 ms
    // keep-alive, enough for one to show if the silence did not work.
    waitUntil([] { return false; }, 700ms);
    EXPECT_EQ(count, before);
    // Silence is not a disconnect: the socket must still be open.
    EXPECT_EQ(ws.state(), QAbstractSocket::ConnectedState);
}

}  // namespace
