// The patient list of the data-server stand-in: every filter, sort key and page of "/patient/page"
// against a register of a few hundred patients, compared with the list worked out here from what
// was stored; the hand-over lookup of "/patient/cmdline".
#include <dataserver/PatientSeed.h>
#include <dataserver/StandinProcess.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

namespace {

// One patient as the tests expect the server to hold it. It is filled by position, so the field
// order must match the brace lists in SetUp. id is the server's row number, while patientId is a
// text that can be searched for.
struct Stored {
    qint64 id;
    QString surname, name, sex, age, newDate, logDate, phone, patientId, annotation;
};

// Sends the JSON and waits in a local event loop, so callers get the answer as a plain return
// value. A request that fails or times out with no JSON body gives an empty object, whose "code"
// reads as 0 and so fails the callers' checks for 1000.
QJsonObject post(const QString &url, const QJsonObject &body)
{
    QNetworkAccessManager nam;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply *reply = nam.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // abort() also emits finished, which ends the loop below. With reply as the context object,
    // the timer does nothing once the reply is deleted.
    QTimer::singleShot(30000, reply, &QNetworkReply::abort);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    return answer;
}

// One request to the list. Dates and ages are text because an empty string means no bound or no
// filter. The defaults ask for all patients, latest logDate first.
struct Query {
    QString content, sortName = "logDate", sortType = "DESC", dateFrom, dateTo, ageFrom, ageTo, sex;
    int pageSize = 50;
};

// The list a server gives for the query: matches in sort order, ties by id in the same direction.
QList<qint64> expected(const QList<Stored> &all, const Query &q)
{
    QList<Stored> hits;
    for (const Stored &p : all) {
        if (!q.content.isEmpty()) {
            bool hit = false;
            // The last entry joins surname and name without a blank, so a search text may run
            // across both. One matching field is enough.
            for (const QString &v : {p.surname, p.name, p.phone, p.patientId, p.annotation, p.surname + p.name})
                hit = hit || v.contains(q.content, Qt::CaseInsensitive);
            if (!hit)
                continue;
        }
        if (!q.sex.isEmpty() && p.sex != q.sex)
            continue;
        // Dates are compared as text, which works because year-month-day text sorts like the
        // dates. The time is cut off first: "2020-01-01 08:05:00" would otherwise be greater than
        // "2020-01-01" and drop out of a range ending that day.
        const QString day = p.newDate.left(10);
        if ((!q.dateFrom.isEmpty() && day < q.dateFrom) || (!q.dateTo.isEmpty() && day > q.dateTo))
            continue;
        // Ages are compared as numbers, as in text "7" would come after "41". Both ends of the
        // range are included.
        if ((!q.ageFrom.isEmpty() && p.age.toInt() < q.ageFrom.toInt()) ||
            (!q.ageTo.isEmpty() && p.age.toInt() > q.ageTo.toInt()))
            continue;
        hits << p;
    }
    const bool asc = q.sortType == "ASC";
    auto key = [&](const Stored &p) -> QString {
        if (q.sortName == "name")
            return p.surname + " " + p.name;
        // Padded with zeros to six digits so that text order equals number order: 7 becomes
        // "000007" and sorts before "000041".
        if (q.sortName == "age")
            return QString("%1").arg(p.age.toInt(), 6, 10, QChar('0'));
        // Any sort name not handled above, such as "sex", ends up with logDate.
        return q.sortName == "newDate" ? p.newDate : p.logDate;
    };
    std::sort(hits.begin(), hits.end(), [&](const Stored &a, const Stored &b) {
        const QString ka = key(a), kb = key(b);
        // Ids are unique, so no two patients compare as equal and the order is fully fixed,
        // although std::sort does not keep the order of equal elements.
        if (ka == kb)
            return asc ? a.id < b.id : a.id > b.id;
        return asc ? ka < kb : ka > kb;
    });
    QList<qint64> ids;
    for (const Stored &p : hits)
        ids << p.id;
    return ids;
}

// Each test gets a fresh directory, a server running on it and the same register. all_ mirrors
// what the server should hold, and expected() works from it, so a change made on the server must
// also be made in all_.
class StandinPatientList : public ::testing::Test {
protected:
    // The same count goes to seedPatients and seededPatient, so that the rows written and the rows
    // worked out here agree.
    static constexpr int kSeeded = 230;

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        server_ = std::make_unique<dataserver::StandinProcess>(dir_.path(), QStringList{"--strict"});
        ASSERT_TRUE(server_->start());
        QString error;
        ASSERT_TRUE(dataserver::seedPatients(dir_.path(), kSeeded, &error)) << error.toStdString();
        for (int i = 0; i < kSeeded; ++i) {
            // Seed index i is expected under id i + 1, so index 42 has id 43.
            const dataserver::SeededPatient s = dataserver::seededPatient(i, kSeeded);
            all_ << Stored{i + 1, s.surname, s.name, s.sex, s.age, s.newDate, s.logDate, s.phone, s.patientId, ""};
        }
        // Patients added through the endpoint: letters beyond ASCII, a visit time shared with a
        // seeded patient, a remark, and one deleted again.
        add({0, "Émile", "Zola", "0", "41", "2020-01-01 08:05:00", all_.at(7).logDate, "", "PX", "Chen's cousin"});
        add({0, "Ärger", "Önal", "1", "7", "2020-01-02 09:00:00", "2020-01-02 09:00:00", "", "", ""});
        // Its logDate is later than that of the other two added here, and it takes an id of its
        // own. add() appended it to all_, hence the removeLast() that follows, which leaves 232
        // patients.
        const qint64 gone = add({0, "Deleted", "Gone", "0", "30", "2020-01-01 08:00:00", "2030-01-01 00:00:00", "", "", ""});
        all_.removeLast();
        EXPECT_EQ(call("/patient/delete", {{"id", QString::number(gone)}, {"doctor", "admin"}}).value("code").toInt(),
                  1000);
    }

    QJsonObject call(const QString &path, const QJsonObject &body) { return post(server_->baseUrl() + "/hvk" + path, body); }

    // Stores the patient on the server and in all_. The id passed in is ignored and replaced by
    // the one the server answers with, so callers write 0.
    qint64 add(Stored p)
    {
        QJsonObject body{{"surname", p.surname}, {"name", p.name}, {"sex", p.sex},   {"age", p.age},
                         {"newDate", p.newDate}, {"logDate", p.logDate}, {"phone", p.phone},
                         {"annotation", p.annotation}};
        for (const char *k : {"idCard", "birthday", "telephone", "fax", "email", "doctor", "country", "province",
                              "city", "regions", "address", "caseIllness"})
            body.insert(k, "");
        const QJsonObject answer = call("/patient/add", body);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(answer.value("code").toInt(), 1000);
        p.id = qint64(answer.value("data").toObject().value("newPatientId").toDouble());
        all_ << p;
        return p.id;
    }

    // Every page of the query in turn; the ids in order, and whether each page said another follows.
    QList<qint64> pages(const Query &q, QList<bool> *nextFlags)
    {
        QList<qint64> ids;
        // Pages count from 1. The bound stops a server that reports a next page without end; the
        // longest case here, 232 patients at 7 a page, needs 34.
        for (int page = 1; page < 100; ++page) {
            const QJsonObject answer =
                call("/patient/page", {{"content", q.content},   {"sortName", q.sortName}, {"sortType", q.sortType},
                                       {"searchType", "1"},       {"newDateFrom", q.dateFrom}, {"newDateTo", q.dateTo},
                                       {"ageFrom", q.ageFrom},   {"ageTo", q.ageTo},       {"sex", q.sex},
                                       {"doctor", ""},           {"pageNow", page},        {"pageSize", q.pageSize}});
            EXPECT_EQ(answer.value("code").toInt(), 1000) << QJsonDocument(answer).toJson().toStdString();
            const QJsonObject data = answer.value("data").toObject();
            for (const QJsonValue &v : data.value("list").toArray())
                ids << qint64(v.toObject().value("id").toDouble());
            *nextFlags << data.value("hasNextPage").toBool();
            if (!data.value("hasNextPage").toBool())
                break;
        }
        return ids;
    }

    // Declared before server_ so that it is destroyed after it: the directory outlives the process
    // object working in it.
    QTemporaryDir dir_;
    std::unique_ptr<dataserver::StandinProcess> server_;
    QList<Stored> all_;
};

// Runs each query page by page and compares the joined ids, order included, with expected(). A
// patient repeated or lost at a page border shows up as a difference.
TEST_F(StandinPatientList, PagesHoldTheMatchesInSortOrder)
{
    const QList<Query> cases = [] {
        QList<Query> c;
        // Starts from the default Query, so each line below names only what differs from it.
        auto q = [&c](auto change) {
            Query one;
            change(one);
            c << one;
        };
        q([](Query &) {});
        q([](Query &x) { x.pageSize = 58; });  // 232 patients: four full pages, no fifth
        q([](Query &x) { x.sortType = "ASC"; });
        q([](Query &x) { x.sortName = "name"; x.sortType = "ASC"; });
        q([](Query &x) { x.sortName = "name"; });
        q([](Query &x) { x.sortName = "age"; });  // many equal ages: ties by id
        // Small pages let a run of equal ages cross a page border, where only a fixed order of
        // ties keeps patients from appearing twice or not at all.
        q([](Query &x) { x.sortName = "age"; x.sortType = "ASC"; x.pageSize = 7; });
        q([](Query &x) { x.sortName = "newDate"; x.sortType = "ASC"; });
        q([](Query &x) { x.sortName = "sex"; });  // no such key: by the visit
        // Lower case on purpose. It also finds the added patient whose annotation holds "Chen's
        // cousin".
        q([](Query &x) { x.content = "chen"; });
        q([](Query &x) { x.content = "GIVEN0001"; });
        q([](Query &x) { x.content = "ChenGiven00002"; });  // surname joined with name
        q([](Query &x) { x.content = "5550000012"; });
        q([](Query &x) { x.content = "P12"; x.sortName = "name"; });
        // Needs case folding beyond ASCII, as the stored surname starts with a capital É.
        q([](Query &x) { x.content = "émile"; });
        q([](Query &x) { x.content = "ärger"; });
        q([](Query &x) { x.content = "cousin"; });
        q([](Query &x) { x.content = "nobody"; });
        q([](Query &x) { x.sex = "1"; x.sortName = "age"; x.sortType = "ASC"; });
        // A range of a single day, which holds patients only if both ends count.
        q([](Query &x) { x.dateFrom = "2020-01-01"; x.dateTo = "2020-01-01"; });
        q([](Query &x) { x.dateFrom = "2020-01-02"; });
        q([](Query &x) { x.ageFrom = "10"; x.ageTo = "20"; x.sortName = "age"; });
        // Three filters at once. Ärger Önal, aged 7, sits exactly on the age limit and matches
        // through the "a" in the name.
        q([](Query &x) { x.ageTo = "7"; x.sex = "1"; x.content = "a"; });
        return c;
    }();
    for (const Query &q : cases) {
        // The text arguments fill %1 to %8 in one pass; the number then takes %9, the lowest
        // marker left.
        const std::string what = QString("content=%1 sort=%2 %3 sex=%4 dates=%5..%6 ages=%7..%8 size=%9")
                                     .arg(q.content, q.sortName, q.sortType, q.sex, q.dateFrom, q.dateTo, q.ageFrom,
                                          q.ageTo)
                                     .arg(q.pageSize)
                                     .toStdString();
        QList<bool> next;
        const QList<qint64> got = pages(q, &next);
        const QList<qint64> want = expected(all_, q);
        EXPECT_EQ(got, want) << what;
        // Every page but the last says another follows; an empty list is one page without a next.
        const int pageCount = std::max(1, int((want.size() + q.pageSize - 1) / q.pageSize));
        // The division rounds up: 232 matches at 58 a page give 289 / 58 = 4, and at 50 a page 281
        // / 50 = 5. No matches give 49 / 50 = 0, which max lifts to 1.
        ASSERT_EQ(next.size(), pageCount) << what;
        EXPECT_FALSE(next.last()) << what;
    }
    // A page beyond the last is empty and has no next page.
    const QJsonObject beyond = call("/patient/page", {{"content", ""},   {"sortName", "logDate"}, {"sortType", "DESC"},
                                                     {"searchType", "0"}, {"newDateFrom", ""},    {"newDateTo", ""},
                                                     {"ageFrom", ""},     {"ageTo", ""},          {"sex", ""},
                                                     {"doctor", ""},      {"pageNow", 99},        {"pageSize", 50}});
    // At 50 a page the 232 patients end on page 5, far before page 99.
    EXPECT_TRUE(beyond.value("data").toObject().value("list").toArray().isEmpty());
    EXPECT_FALSE(beyond.value("data").toObject().value("hasNextPage").toBool());
}

TEST_F(StandinPatientList, HandOverFindsByNumberOrByNameAndBirthday)
{
    const dataserver::SeededPatient s = dataserver::seededPatient(42, kSeeded);
    // Returns the ids the hand-over lookup answers with. Sex and doctor stay the same in each
    // call, so only the number, the names and the birthday decide the result.
    auto ask = [this](const QString &patientId, const QString &last, const QString &first, const QString &birthday) {
        const QJsonObject answer = call("/patient/cmdline", {{"patientId", patientId}, {"accessionNumber", ""},
                                                            {"lastName", last},       {"firstName", first},
                                                            {"birthday", birthday},   {"sex", "0"},
                                                            {"doctor", "admin"}});
        EXPECT_EQ(answer.value("code").toInt(), 1000);
        QList<qint64> ids;
        for (const QJsonValue &v : answer.value("data").toObject().value("list").toArray())
            ids << qint64(v.toObject().value("id").toDouble());
        return ids;
    };
    EXPECT_EQ(ask(s.patientId, "", "", ""), QList<qint64>{43});
    EXPECT_EQ(ask("", s.surname, s.name, s.birthday), QList<qint64>{43});
    // No match: the patient is made, and found again by the next hand-over.
    const QList<qint64> made = ask("", s.surname, s.name, "1900-01-01");
    ASSERT_EQ(made.size(), 1);
    // Ids up to 233 are taken: 230 seeded and three added in SetUp. The deleted patient's id
    // counts too, so it must not be given out again.
    EXPECT_GT(made.first(), qint64(kSeeded + 3));
    // The same id again shows that the second hand-over found the patient and did not make
    // another.
    EXPECT_EQ(ask("", s.surname, s.name, "1900-01-01"), made);
}

}  // namespace
