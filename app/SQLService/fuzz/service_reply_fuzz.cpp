// What the data server answers, read the way the client reads it: the reply text through the
// reply parser and its code, then its "data" member through the reader byte 0 picks (patients,
// a patient page, image lists with their states, a state, measurements with their points,
// staff, reports and report lists, full-mouth series, Kovo versions).
#include <cstddef>
#include <cstdint>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "Diagnose/SImageStatus.h"
#include "FullMouthData.h"
#include "HVKWidget/DiagnoseViewMath.h"
#include "Records/Image.h"
#include "Records/Patient.h"
#include "Records/Patients.h"
#include "Report/ReportRecord.h"
#include "SQLService/Service.h"
#include "Tools/QTools.h"

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

Service &client()
{
    static int argc = 1;
    static char name[] = "service_reply_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;  // the settings and logs the client writes
    static Service *service = [] {
        QDir::setCurrent(folder.path());
        auto *s = new Service(nullptr);
        s->setServerAddress("127.0.0.1", "8003");
        return s;
    }();
    return *service;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    Service &s = client();
    const QJsonObject reply =
        QTools::stringToJson(QString::fromUtf8(reinterpret_cast<const char *>(bytes + 1), int(size - 1)));
    (void)Service::replyCode(reply);
    const QJsonValue data = reply.value(QLatin1String("data"));
    switch (bytes[0] % 10) {
    case 0: {
        Patient patient;
        s.patientFromJson(data.toObject(), patient);
        break;
    }
    case 1: {
        Patients cache;
        std::vector<QString> order;
        s.patientPageFromJson(data.toObject(), cache, order);
        if (size_t(cache.Count()) > order.size())
            __builtin_trap();
        break;
    }
    case 2: {
        Patient patient;
        int failures = 0;
        s.parseImageList(data.toObject().value(QLatin1String("list")).toArray(), &patient, &failures);
        for (const Image &image : patient.images)
            if (image.StatusCount() != image.statusIds.size())
                __builtin_trap();
        break;
    }
    case 3: {
        SImageStatus status;
        s.statusFromJson(data.toObject(), &status);
        break;
    }
    case 4: {
        QVector<QStringList> records;
        Service::parseMeasures(records, data);
        for (const QStringList &record : records)
            (void)DiagnoseViewMath::parseRecord(record);
        break;
    }
    case 5: {
        Doctor doctor;
        Service::doctorFromJson(data.toObject(), doctor);
        break;
    }
    case 6: {
        Report report;
        s.reportFromJson(data.toObject(), report);
        break;
    }
    case 7: {
        std::vector<Report> reports;
        s.reportSummariesFromJson(data.toArray(), reports);
        break;
    }
    case 8: {
        FullMouthData series;
        s.parseFullMouth(data.toArray(), &series);
        break;
    }
    default: {
        std::vector<KovoVersion> versions;
        s.versionAnalysis(data.toArray(), versions);
        break;
    }
    }
    return 0;
}
