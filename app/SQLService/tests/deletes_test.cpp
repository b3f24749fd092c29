// Deletes whose answer was lost: the delete lands after the client stopped waiting, and the
// user's retry, which the server refuses as the record is gone, is a done delete. A refused
// delete of a record the server still holds stays refused.
#include <QJsonArray>
#include <quillon/testing/ProgramWait.h>

#include <functional>

#include "EndpointFixture.h"
#include "Report/ReportRecord.h"

using namespace std::chrono_literals;

namespace {

struct DeleteRoad {
    const char *name;
    QString path;
    // Stores a record of the patient and gives its id.
    std::function<QString(Service &, const QString &guid)> make;
    std::function<int(Service &, const QString &id)> remove;
    // Whether the server still holds the record.
    std::function<bool(Service &, const QString &guid, const QString &id)> held;
};

const DeleteRoad kRoads[] = {
    {"patient", "/patient/delete", [](Service &, const QString &guid) { return guid; },
     [](Service &s, const QString &id) { return s.deletePatient(id); },
     [](Service &s, const QString &, const QString &id) { return s.patientExists(id) == 1; }},
    {"report", "/report/delete",
     [](Service &s, const QString &guid) {
         Report r;
         r.name = "Checkup";
         EXPECT_EQ(s.addReport(guid, r), 1000);
         return r.id;
     },
     [](Service &s, const QString &id) { return s.deleteReport(id); },
     [](Service &s, const QString &guid, const QString &id) {
         std::vector<Report> reports;
         EXPECT_EQ(s.queryReportByPatientId(guid, reports), 1000);
         return std::any_of(reports.begin(), reports.end(), [&](const Report &r) { return r.id == id; });
     }},
};

void PrintTo(const DeleteRoad &road, std::ostream *os) { *os << road.name; }

class LostDelete : public EndpointFixture, public ::testing::WithParamInterface<DeleteRoad> {
protected:
    quillon::testing::ShortenedWait wait_{"QUILLON_HTTP_REQUEST_WAIT_MS", 1500};
};

TEST_P(LostDelete, ARetryAfterTheLateDeleteLandedIsDone)
{
    const DeleteRoad &road = GetParam();
    const QString guid = storePatient("Lind", "Ann");
    // The test's own set-up and looks wait as long as the program usually does.
    const QString id = [&] {
        const quillon::testing::UsualWait usualWait;
        return road.make(*service_, guid);
    }();
    const auto held = [&] {
        const quillon::testing::UsualWait usualWait;
        return road.held(*service_, guid, id);
    };
    ASSERT_FALSE(id.isEmpty());
    fault(QJsonObject{{"kind", "delay"}, {"path", road.path}, {"delayMs", 3600000}, {"times", 1}});
    EXPECT_EQ(road.remove(*service_, id), 800);
    ASSERT_TRUE(held());
    // The held request lands.
    hook("/test/release");
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return !held(); },
                                            quillon::testing::scaled(10000ms)));
    EXPECT_EQ(road.remove(*service_, id), 1000) << "the retry of a delete that was done";
    // The server notes a request after handling it, so the late one's note may come after the
    // retry's: one of the two deleted, the other was refused.
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return received(road.path).size() == 2; },
                                            quillon::testing::scaled(10000ms)));
    QList<int> codes;
    for (const QJsonObject &request : received(road.path))
        codes << request.value("code").toInt();
    EXPECT_EQ(codes.count(1000), 1) << "the late delete did it, the server refused the retry";
}

TEST_P(LostDelete, ARefusalOfARecordStillHeldStaysARefusal)
{
    const DeleteRoad &road = GetParam();
    const QString guid = storePatient("Lind", "Ann");
    const QString id = road.make(*service_, guid);
    for (const int code : {700, 1002}) {
        fault(QJsonObject{{"kind", "code"}, {"path", road.path}, {"code", code}, {"times", 1}});
        EXPECT_EQ(road.remove(*service_, id), code);
        EXPECT_TRUE(road.held(*service_, guid, id));
    }
    EXPECT_EQ(road.remove(*service_, id), 1000);
    EXPECT_FALSE(road.held(*service_, guid, id));
}

INSTANTIATE_TEST_SUITE_P(DeleteRoads, LostDelete, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<DeleteRoad> &info) { return std::string(info.param.name); });

}  // namespace
