/*
 * Turns application calls into JSON posts to the data server and unpacks the replies into the
 * caller's objects. Most calls go through request(), which marks record changes, posts, reads the
 * reply code, settles the mark and logs failures; code 1000 means success. Connection tests and a
 * few notifications call post() directly. The server address lives in ip, port and baseUrl, which
 * must change together, and it can be found again through the stored MAC address when the server
 * stops answering.
 */
#include "SQLService/Service.h"

#include <QBuffer>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QStringList>

#include <mutex>

#include "Records/ClientInfo.h"
#include "SQLService/HTTPJSON.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Setting/SettingStore.h"
#include "Tools/MyLogger.h"
#include "Tools/QTools.h"

namespace {

// The function-local static makes one lookup shared by all Service objects. It stays empty until
// setMacLookup() is called, and rediscoverByMac() tests for that.
Service::MacLookup &macLookup()
{
    static Service::MacLookup lookup;
    return lookup;
}

QByteArray encodeBase64(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes.toBase64();
}

// Works on a copy and goes down through nested objects and arrays, so
// {"questionList":[{"question":"1","answer":"x"}]} keeps the question but gets an empty answer.
// Keys are compared exactly, case included.
QJsonValue redactValue(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("password") || it.key() == QLatin1String("answer"))
                it.value() = QString();
            else
                it.value() = redactValue(it.value());
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a;
        for (const QJsonValue &v : value.toArray())
            a.append(redactValue(v));
        return a;
    }
    return value;
}

}  // namespace

Service::Service(QWidget *parent)
    : parent(parent), deletedHere_(makeDeletedHere()), unansweredChanges_(std::make_shared<UnansweredChanges>())
{
    SettingStore store;
    mode = store.GetHttpCommunicationSetting();
    connectTime = store.GetConnectTimeSetting();
    // Three seconds is the least connect time, whatever the settings hold.
    if (connectTime < 3)
        connectTime = 3;
    loadServerAddress();
}

Service::Service(Patients *patients, QWidget *parent) : Service(parent)
{
    this->patients = patients;
}

void Service::setMacLookup(MacLookup lookup) { macLookup() = std::move(lookup); }

namespace {
Service::MacLookup &macSearchHook()
{
    static Service::MacLookup search;
    return search;
}
}  // namespace

void Service::setMacSearch(MacLookup search) { macSearchHook() = std::move(search); }

Service::MacLookup Service::macSearch() { return macSearchHook(); }

void Service::rebuildBaseUrl() { baseUrl = "http://" + ip + ":" + port; }

void Service::loadServerAddress()
{
    const QStringList address = SettingStore().GetIpAddress_Port();
    // With no complete stored address the loopback host is used, and port keeps the value it
    // already had.
    if (address.size() < 2) {
        ip = QStringLiteral("127.0.0.1");
    } else {
        ip = address.at(0);
        port = address.at(1);
    }
    rebuildBaseUrl();
}

void Service::setServerAddress(QString ip, QString port)
{
    this->ip = std::move(ip);
    this->port = std::move(port);
    rebuildBaseUrl();
}

// Although const, this writes lastSent_, which describes the latest request made through this
// object. Another request overwrites it.
QString Service::post(const QString &path, const QString &body, const QString &toIp, const QString &toPort) const
{
    // No widget on the way: the same call serves the GUI thread and the pages' worker threads.
    return HTTPJSON::postOnce(mode, connectTime, toIp, toPort, path, body, &lastSent_);
}

// Prepares a Service for a worker thread: the widget, the patients pointer, the cover caches and
// the notices are dropped, since they belong to the original. The address, mode and connect time
// are kept as they are at the moment of the call.
Service Service::forWorker() const
{
    Service copy(*this);
    copy.parent = nullptr;
    copy.patients = nullptr;
    copy.coverImages.clear();
    copy.coverUrls.clear();
    copy.notices_.reset();
    return copy;
}

// With adopt false this only tests the given address and changes nothing. With adopt true the
// address is taken over before the test, and a failed test goes on to rediscoverByMac(), so true
// may mean connected at a different ip.
bool Service::connectServer(QString ip, QString port, bool adopt)
{
    if (adopt)
        setServerAddress(ip, port);
    const QString toIp = adopt ? this->ip : ip;
    const QString toPort = adopt ? this->port : port;
    const int code = replyCode(QTools::stringToJson(post("/connect", QString(), toIp, toPort)));
    if (!adopt || code == 1000)
        return code == 1000;
    return !rediscoverByMac(this->ip).isEmpty();
}

bool Service::isConnected()
{
    return replyCode(QTools::stringToJson(post("/connect", QString(), ip, port))) == 1000;
}

QString Service::rediscoverByMac(QString oldIp)
{
    const QString mac = SettingStore().GetMacAddressSetting().trimmed();
    if (mac.isEmpty() || !macLookup())
        return QString();
    const QString found = macLookup()(oldIp, port, mac);
    if (found.isEmpty())
        return QString();
    // The found host must answer before it is adopted or stored. Passing adopt as false also
    // matters: with true, a failure would call this function again.
    if (!connectServer(found, port, false))
        return QString();
    setServerAddress(found, port);
    SettingStore().UpdateIpAddress_Port(ip, port);
    return ip;
}

QByteArray Service::imageToJpegBase64(QImage image, int quality) { return encodeBase64(image, "jpg", quality); }

QByteArray Service::imageToPngBase64(QImage image, int quality) { return encodeBase64(image, "png", quality); }

QString Service::jsonText(const QJsonObject &object, bool compact)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented));
}

QString Service::jsonText(const QJsonArray &array, bool compact)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(compact ? QJsonDocument::Compact : QJsonDocument::Indented));
}

// Gives 0 when the code is missing or is not a JSON number, so "1000" in quotes does not count as
// success.
int Service::replyCode(const QJsonObject &reply)
{
    const QJsonValue code = reply.value(QLatin1String("code"));
    return code.isDouble() ? code.toInt() : 0;
}

QString Service::redactForLog(const QString &body)
{
    // Pictures out first: what is left is small enough to read as JSON and to log.
    const QString text = MyLogger::withoutPictureData(body);
    QJsonParseError error;
    // Text above 1048576 characters is not parsed. The null document then takes the same path as
    // malformed JSON, where secrets are removed by text matching instead of by key.
    const QJsonDocument doc = text.size() > (1 << 20) ? QJsonDocument()
                                                      : QJsonDocument::fromJson(text.toUtf8(), &error);
    if (doc.isNull() || error.error != QJsonParseError::NoError)
        return MyLogger::boundedText(MyLogger::redactSecrets(text));
    const QJsonValue clean = redactValue(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
    return MyLogger::boundedText(clean.isArray() ? jsonText(clean.toArray()) : jsonText(clean.toObject()));
}

void Service::logFailure(const QString &path, const QString &body, const QJsonObject &reply) const
{
    MyLogger::log_qCritical("service," + path, redactForLog(body),
                            MyLogger::boundedText(jsonText(redactValue(reply).toObject(), true)));
}

// For each record, the marks of changes whose answers were lost, oldest first. It is held through
// a shared_ptr and has its own mutex, so several Service objects on different threads can use one
// set.
struct Service::UnansweredChanges {
    std::mutex mutex;
    QHash<QString, QStringList> marks;
};

namespace {

// Changes of a stored record that an earlier change of it, arriving late, would undo.
bool isRecordChange(const QString &path)
{
    static const QSet<QString> paths{"/patient/update", "/report/update",   "/processing/update",
                                     "/measure/update", "/fullMouth/update", "/image/update",
                                     "/image/updateMeasureFactor", "/image/updateZoomImage"};
    return paths.contains(path);
}

}  // namespace

// Adds a fresh updateMark to a record change, plus the marks of earlier unanswered changes as
// supersedes, so the server can tell which late arrivals are outdated. Other paths, and bodies
// without an id, come back untouched with an empty key, which changeAnswered() takes as nothing to
// do.
QString Service::markedChange(const QString &path, const QString &body, QString *key, QString *mark) const
{
    key->clear();
    mark->clear();
    if (!isRecordChange(path))
        return body;
    // The parsed object is used only to read the id; the text that is sent is built from the
    // original body.
    const QJsonObject o = QJsonDocument::fromJson(body.toUtf8()).object();
    const QString id = serviceendpoints::idText(o.value(QLatin1String("id")));
    const int open = body.indexOf(QLatin1Char('{'));
    if (id.isEmpty() || open < 0)
        return body;
    *key = baseUrl + path + QLatin1Char(' ') + id;
    *mark = newSaveMark();
    QStringList earlier;
    {
        std::lock_guard<std::mutex> lock(unansweredChanges_->mutex);
        earlier = unansweredChanges_->marks.value(*key);
    }
    // Example: {"id":7} with new mark m2 and lost mark m1 becomes
    // {"supersedes":["m1"],"updateMark":"m2","id":7}.
    QJsonObject added{{"updateMark", *mark}};
    if (!earlier.isEmpty())
        added.insert("supersedes", QJsonArray::fromStringList(earlier));
    // The members go in front of the body's own, which stays as it was written.
    QString members = jsonText(added, true);
    members.chop(1);  // its '}'
    int next = open + 1;
    while (next < body.size() && body.at(next).isSpace())
        ++next;
    const bool empty = next < body.size() && body.at(next) == QLatin1Char('}');
    return body.left(open) + members + (empty ? QString() : QStringLiteral(",")) + body.mid(open + 1);
}

// If m1 and m2 are both lost, the list holds both and the next change names both; once that one
// gets 1000 the whole list goes. Any other code means the server did answer, so the mark is not
// added and the earlier ones stay.
void Service::changeAnswered(const QString &key, const QString &mark, int code) const
{
    if (key.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(unansweredChanges_->mutex);
    if (code == 1000)
        unansweredChanges_->marks.remove(key);  // the server holds this change, over every earlier one
    else if (answerLost(code))
        unansweredChanges_->marks[key].append(mark);
}

// Returns the reply code, with *data written only on 1000. The result can also be 800, from the
// text used when no answer came, or 0 when the reply has no numeric code.
int Service::request(const QString &path, const QString &body, QJsonValue *data)
{
    QString changeKey, changeMark;
    const QString sent = markedChange(path, body, &changeKey, &changeMark);
    const QJsonObject reply = QTools::stringToJson(post(path, sent, ip, port));
    const int code = replyCode(reply);
    changeAnswered(changeKey, changeMark, code);
    if (code != 1000) {
        // The caller's body is logged, without the marks that were added for sending.
        logFailure(path, body, reply);
        return code;
    }
    if (data)
        *data = reply.value(QLatin1String("data"));
    return code;
}

bool Service::addClientInfo() { return addClientInfo(ClientInfo()); }

// The reply is not looked at: true comes back even when the server did not answer.
bool Service::addClientInfo(const ClientInfo &info)
{
    const QJsonObject body{{"clientId", info.clientId},
                           {"clientLang", info.clientLang},
                           {"ypjParams", info.ypjParams.join(',')},
                           {"imageHandleType", info.imageHandleType},
                           {"oem", info.oem}};
    post("/clientInfo/add", jsonText(body), ip, port);
    return true;
}

int Service::queryClinic(Clinic &clinic)
{
    // After the first successful query the stored clinic is returned without a request, so changes
    // made by another client are not seen through this object.
    if (this->clinic.queried) {
        clinic = this->clinic;
        MyLogger::log_qDebug("Service", "clinic.clinicName = ", clinic.clinicName);
        return 1000;
    }
    QJsonValue data;
    const int code = request("/clinic/query", jsonText(QJsonObject{{"clinic", ""}}), &data);
    if (code != 1000)
        return code;
    const QJsonObject o = data.toObject();
    Clinic &c = this->clinic;
    c.id = o.value("id").toInt();
    c.clinicName = o.value("clinicname").toString();
    c.website = o.value("website").toString();
    c.phone = o.value("phone").toString();
    c.fax = o.value("fax").toString();
    c.address = o.value("address").toString();
    c.city = o.value("city").toString();
    c.province = o.value("province").toString();
    c.country = o.value("country").toString();
    c.postcode = o.value("postcode").toString();
    c.judge = o.value("judge").toInt();
    c.logoFont = o.value("logofont").toString();
    c.logoText = o.value("logotext").toString();
    const QString logo = o.value("logo").toString().trimmed();
    // An empty logo leaves logoUrl as it was, so no address is built that points at the bare
    // server.
    if (!baseUrl.isEmpty() && !logo.isEmpty())
        c.logoUrl = serviceendpoints::serverUrl(baseUrl, logo);
    c.queried = true;
    clinic = c;
    return code;
}

// A null logo is sent as an empty string; otherwise the picture goes as base64 JPEG, where quality
// -1 selects Qt's default.
int Service::updateClinic(Clinic clinic)
{
    const QJsonObject body{{"id", clinic.id},
                           {"clinicname", clinic.clinicName},
                           {"website", clinic.website},
                           {"phone", clinic.phone},
                           {"fax", clinic.fax},
                           {"address", clinic.address},
                           {"city", clinic.city},
                           {"province", clinic.province},
                           {"country", clinic.country},
                           {"postcode", clinic.postcode},
                           {"judge", clinic.judge},
                           {"logofont", clinic.logoFont},
                           {"logotext", clinic.logoText},
                           {"logo", clinic.logo.isNull() ? QString()
                                                         : QString::fromLatin1(imageToJpegBase64(clinic.logo, -1))}};
    // On success the caller's object replaces the stored one whole, its queried flag included. If
    // that flag is false, the next queryClinic() asks the server again.
    const int code = request("/clinic/update", jsonText(body));
    if (code == 1000)
        this->clinic = clinic;
    return code;
}

QString Service::questionListJson(const QuestionList &list)
{
    QJsonArray questions;
    for (const auto &pair : list)
        questions.append(QJsonObject{{"question", QString::number(pair.first)}, {"answer", pair.second}});
    return jsonText(QJsonObject{{"questionList", questions}});
}

int Service::addQuestion(const QuestionList &list, int *state)
{
    QJsonValue data;
    const int code = request("/question/add", questionListJson(list), &data);
    if (code == 1000 && state)
        *state = data.toObject().value("state").toInt();
    return code;
}

// The return value tells whether the server answered, and *ok whether the answers were right. On
// failure *ok keeps its old value, so the code must be tested first.
int Service::checkQuestion(const QuestionList &list, bool *ok)
{
    QJsonValue data;
    const int code = request("/question/check", questionListJson(list), &data);
    if (code == 1000 && ok)
        *ok = data.toBool();
    return code;
}

int Service::queryQuestion(QuestionList &out)
{
    QJsonValue data;
    const int code = request("/question/query", jsonText(QJsonObject()), &data);
    if (code != 1000)
        return code;
    // Entries are appended, so a list that is not empty on entry keeps its old questions.
    for (const QJsonValue &v : data.toArray()) {
        const QJsonObject o = v.toObject();
        out.append({o.value("question").toInt(), o.value("answer").toString()});
    }
    return code;
}

int Service::getDcfState(QString &state)
{
    QJsonValue data;
    const int code = request("/dcf/get", jsonText(QJsonObject()), &data);
    if (code == 1000) {
        const QJsonObject inner = data.toObject();
        // The inner code is separate from the reply's: the call can return 1000 and still leave
        // state unchanged. Going through QVariant accepts the state as a number or as text.
        if (inner.value("code").toInt() == 1)
            state = inner.value("state").toVariant().toString();
    }
    return code;
}

int Service::setDcfState(QString state)
{
    return request("/dcf/set", jsonText(QJsonObject{{"state", state.trimmed()}}));
}

int Service::checkDisk(qint64 *freeBytes)
{
    QJsonValue data;
    const int code = request("/disk/check", jsonText(QJsonObject()), &data);
    // The size may arrive as text or as a number. Text keeps every digit, while a JSON number
    // passes through a double, exact only up to 2^53.
    if (code == 1000 && freeBytes)
        *freeBytes = data.isString() ? data.toString().trimmed().toLongLong() : qint64(data.toDouble());
    return code;
}

// Returns -1 when the request fails, 0 or 1 when the server sends that digit in place of a path,
// and 2 when url has been filled. In the other cases url is not touched.
int Service::getQrcode(QString &url)
{
    QJsonValue data;
    if (request("/qrcode/get", jsonText(QJsonObject()), &data) != 1000)
        return -1;
    const QString path = data.toString();
    if (path == QLatin1String("0"))
        return 0;
    if (path == QLatin1String("1"))
        return 1;
    url = serviceendpoints::serverUrl(baseUrl, path);
    return 2;
}

// The reply is nested, as in {"code":1000,"data":{"code":1000,"data":[...]}}, and both codes must
// be 1000. Any failure is reported as 1001, so the server's own code reaches only the log. A
// missing or null list is a success that adds nothing to out.
int Service::checkKovoVersion(std::vector<KovoVersion> &out)
{
    QJsonValue data;
    if (request("/kovo/check", jsonText(QJsonObject()), &data) != 1000)
        return 1001;
    const QJsonObject inner = data.toObject();
    if (replyCode(inner) != 1000)
        return 1001;
    const QJsonValue list = inner.value("data");
    if (list.isUndefined() || list.isNull())
        return 1000;
    versionAnalysis(list.toArray(), out);
    return 1000;
}

bool Service::versionAnalysis(QJsonArray list, std::vector<KovoVersion> &out)
{
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        KovoVersion k;
        k.id = o.value("id").toInt();
        k.version = o.value("version").toString();
        k.filename = o.value("filename").toString();
        k.bucket = o.value("bucket").toString();
        k.downloadUrl = o.value("downloadUrl").toString();
        k.downloadCount = o.value("downloadCount").toInt();
        k.releaseState = o.value("releaseState").toInt();
        k.latestFlag = o.value("latestFlag").toInt();
        k.createTime = o.value("createTime").toString();
        k.md5 = o.value("md5").toString();
        k.endpoint = o.value("endpoint").toString();
        for (const QJsonValue &iv : o.value("upgradeInfoList").toArray()) {
            const QJsonObject info = iv.toObject();
            // The language key may be a number or text, so 2 and "2" both give 2; text that is no
            // number gives 0.
            k.info.insert(info.value("lang").toVariant().toString().toInt(), info.value("info").toString());
        }
        out.push_back(k);
        MyLogger::log_qDebug("Service", "versionAnalysis id = " + QString::number(k.id), k.version);
    }
    return true;
}

// Sent without reading the reply, so true does not show that the download was counted.
bool Service::addKovoCount(int id)
{
    post("/kovo/addCount", jsonText(QJsonObject{{"id", id}}), ip, port);
    return true;
}
