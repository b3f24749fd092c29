// The patient list against the data-server stand-in holding 50,000 patients, as a user meets it:
// the login's first page shown with its first patient current, a keyword search, a reload of the
// list and a page turn (scrolling to the end). Each case runs until the table holds the answer;
// the counter rows is the table's row count after the last run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <vector>

#include <dataserver/PatientSeed.h>
#include <dataserver/StandinProcess.h>

#include "Global/Global.h"
#include "Patient/PatientInterfaceInformation.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"

namespace {

constexpr int kPatients = 50000;

void quietLog(QtMsgType, const QMessageLogContext &, const QString &) {}

// The stand-in with its register, started once for every case.
struct Clinic {
    Clinic()
    {
        Global::setDataRoot(root.path());
        server = std::make_unique<dataserver::StandinProcess>(data.path());
        if (!server->start()) {
            std::fprintf(stderr, "DataServerStandin did not start\n");
            return;
        }
        QString error;
        if (!dataserver::seedPatients(data.path(), kPatients, &error)) {
            std::fprintf(stderr, "seeding failed: %s\n", qPrintable(error));
            return;
        }
        ready = true;
    }
    Service service() const
    {
        Service s(static_cast<QWidget *>(nullptr));
        s.setServerAddress("127.0.0.1", server->portText());
        return s;
    }
    QTemporaryDir root, data;
    std::unique_ptr<dataserver::StandinProcess> server;
    bool ready = false;
};

Clinic &clinic()
{
    static Clinic c;
    return c;
}

// The list page of the patient screen after a login, with its own cache.
struct ListPage {
    explicit ListPage(Service *service) : service(service) {}
    // The login's first page asked on the list's worker, the list filled with it and its first
    // patient made current (as the patient screen does once they are in), until its part from the
    // server is in too. Gives whether the first page came.
    bool login()
    {
        list.reset();
        patients = std::make_unique<Patients>();
        ids.clear();
        list = std::make_unique<PatientInterfaceInformation>(service, &ids, patients.get());
        list->resize(378, 610);
        list->show();
        QObject::connect(list.get(), &PatientInterfaceInformation::SendLoginPatientsShown, list.get(), [this] {
            if (!ids.empty())
                list->InitPatientInterfaceInformation(0, ids.front(), false);
        });
        list->loadLoginPatients(StartUp::PatientQuery(), "Admin");
        settle();
        return !ids.empty();
    }
    // Waits until the page asks nothing more of the server: a list page or a choice's part.
    void settle()
    {
        while (list->listLoading() || list->detailsLoading())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    int rows() const { return list->model()->rowCount(); }
    QTableView *table() const { return list->findChild<QTableView *>("tableView"); }

    Service *service;
    std::unique_ptr<Patients> patients;
    std::vector<QString> ids;
    std::unique_ptr<PatientInterfaceInformation> list;
};

bool ready(benchmark::State &state)
{
    if (!clinic().ready)
        state.SkipWithError("the stand-in with its patients is not there");
    return clinic().ready;
}

void BM_LoginToList(benchmark::State &state)
{
    if (!ready(state))
        return;
    Service service = clinic().service();
    ListPage page(&service);
    for (auto _ : state) {
        if (!page.login() || page.rows() != 50) {
            state.SkipWithError("the first page did not come");
            break;
        }
    }
    state.counters["rows"] = page.rows();
}

void BM_Search(benchmark::State &state)
{
    if (!ready(state))
        return;
    Service service = clinic().service();
    ListPage page(&service);
    page.login();
    auto *keywords = page.list->findChild<QLineEdit *>("lineEdit_keyWords");
    auto *search = page.list->findChild<QPushButton *>("pushButton_search");
    // Given01000 .. Given01999 and every phone number that holds the digits.
    const QStringList words{"Given01", "Chen", "5550004"};
    int n = 0;
    for (auto _ : state) {
        keywords->setText(words.at(n++ % words.size()));
        search->click();
        page.settle();
        if (page.rows() == 0) {
            state.SkipWithError("the search found nobody");
            break;
        }
    }
    state.counters["rows"] = page.rows();
}

void BM_Reload(benchmark::State &state)
{
    if (!ready(state))
        return;
    Service service = clinic().service();
    ListPage page(&service);
    page.login();
    for (auto _ : state) {
        page.list->ReceiveRefreshPatientList();
        page.settle();
        if (page.rows() != 50) {
            state.SkipWithError("the reload did not come");
            break;
        }
    }
    state.counters["rows"] = page.rows();
}

void BM_PageTurn(benchmark::State &state)
{
    if (!ready(state))
        return;
    Service service = clinic().service();
    ListPage page(&service);
    page.login();
    QScrollBar *bar = page.table()->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        // Ten pages at most, then the list starts again at its first page.
        if (page.rows() >= 500) {
            page.list->ReceiveRefreshPatientList();
            page.settle();
        }
        const int before = page.rows();
        QCoreApplication::processEvents();  // the view lays out its rows
        state.ResumeTiming();
        bar->setValue(bar->maximum());
        page.settle();
        if (page.rows() != before + 50) {
            state.SkipWithError("the next page did not come");
            break;
        }
    }
    state.counters["rows"] = page.rows();
}

BENCHMARK(BM_LoginToList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageTurn)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
