// The network, clinic and staff pages against the data-server stand-in.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QFontComboBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <dataserver/StandinProcess.h>
#include <memory>
#include <quillon/testing/TestSupport.h>

#include "PageFixture.h"
#include "Landing/RegisteredAdministrator.h"
#include "SQLService/Service.h"
#include "Setting/ClinicManagement.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/StaffManagement.h"

class ServerPages : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // The ASSERTs here matter: a fatal failure in SetUp() makes GoogleTest skip the test body,
        // so the tests can use server and service without checking them.
        ASSERT_TRUE(data.isValid());
        server = std::make_unique<dataserver::StandinProcess>(data.path(), QStringList{"--test-mode"});
        ASSERT_TRUE(server->start());
        SettingStore store;
        // The client's Qt road keeps the event loop turning while it waits, as a user sees it.
        store.GetHttpCommunicationSetting();
        store.UpdateHttpCommunicationSetting("1");
        store.GetIpAddress_Port();
        // The same address goes into the stored settings and into the Service below, so code that
        // reads either one reaches this test's server. The port is asked for only after start()
        // has succeeded.
        ASSERT_TRUE(store.UpdateIpAddress_Port("127.0.0.1", server->portText()));
        service = std::make_unique<Service>(nullptr);
        service->setServerAddress("127.0.0.1", server->portText());
    }

    // Posts a JSON body to one of the server's control routes and blocks until the reply has
    // finished, then hands back the reply's "data" member. If the request fails or the reply is no
    // JSON object, the result is an undefined value, which toArray() turns into an empty array.
    QJsonValue hook(const QString &route, const QJsonObject &body = {})
    {
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(server->baseUrl() + route)};
        req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = nam.post(req, QJsonDocument(body).toJson());
        QEventLoop loop;
        // Connecting after post() misses nothing, because the reply reports its end from the event
        // loop, which first runs in exec() below.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonValue value = QJsonDocument::fromJson(reply->readAll()).object().value("data");
        // The body has been read by now, and the manager that owns the reply is still alive, so
        // the reply is deleted exactly once.
        delete reply;
        return value;
    }
    // The bodies of the requests to route that reached the server, oldest first.
    QList<QJsonObject> received(const QString &route)
    {
        QList<QJsonObject> out;
        // A record without a "body" object still adds an empty entry, so the size of the list is
        // the number of recorded requests.
        for (const QJsonValue &v : hook("/test/received", QJsonObject{{"path", route}}).toArray())
            out << v.toObject().value("body").toObject();
        return out;
    }
    // The clinic and staff pages ask on a worker: waits for the answer.
    template <class Page>
    static bool settled(const Page &page)
    {
        // Gives false on a timeout instead of failing by itself. Callers wrap it in ASSERT_TRUE so
        // that they don't go on to read widgets that were not filled yet.
        return QTest::qWaitFor([&page] { return !page.loading(); }, int(10000 * quillon::testing::timeScale()));
    }
    // Leaves the clinic page: its save goes on a worker; waits for the answer.
    static void leave(ClinicManagement &page)
    {
        // qWaitFor tests its condition before it waits, so a leave that started no save returns at
        // once. The page object stays usable afterwards, and the tests edit and leave the same
        // page several times.
        page.hideAndSave();
        EXPECT_TRUE(QTest::qWaitFor([&page] { return !page.saving(); }, int(10000 * quillon::testing::timeScale())));
    }
    // Makes the server answer a route with an error code. With times at 1 only the next request is
    // refused and the one after it goes through, which is what the retry checks below depend on.
    void fail(const QString &route, int code = 700, int times = -1)
    {
        hook("/test/fault", {{"kind", "code"}, {"path", route}, {"code", code}, {"times", times}});
    }

    Doctor addDoctor(const QString &name, int userType, const QString &position = "Doctor", int sex = 0)
    {
        Doctor d;
        d.name = name;
        d.password = "pw";
        d.userType = userType;
        d.position = position;
        d.sex = sex;
        // EXPECT rather than ASSERT, since a GoogleTest ASSERT can't be used in a function that
        // returns a value.
        EXPECT_EQ(service->addDoctor(d), 1000);
        return d;
    }

    // Members are destroyed in reverse order: the Service first, then the server, and the
    // directory last, so the server's data directory outlives the object that runs the server.
    QTemporaryDir data;
    std::unique_ptr<dataserver::StandinProcess> server;
    std::unique_ptr<Service> service;
};

// ---- network page -----------------------------------------------------------------------------------

TEST_F(ServerPages, NetworkConnectionTestTextsAndLeaveQuestion)
{
    SettingInterfaceIp page(service.get());
    page.ReceiveSettingInterfaceIp();
    QLabel *status = child<QLabel>(&page, "label_return");
    QPushButton *modify = child<QPushButton>(&page, "pushButton_modify");
    QLineEdit *port = child<QLineEdit>(&page, "lineEdit_port");
    EXPECT_EQ(status->text(), "OK,Successful connection");
    EXPECT_FALSE(modify->isVisibleTo(&page));

    // Asked on a worker: the test button waits for the answer.
    auto test = [&page] {
        // The click returns while the request is still pending, so the disabled button can be
        // checked before the event loop runs again.
        child<QPushButton>(&page, "pushButton_test")->click();
        EXPECT_FALSE(child<QPushButton>(&page, "pushButton_test")->isEnabled());
        ASSERT_TRUE(QTest::qWaitFor([&page] { return !page.testing(); }, quillon::testing::scaledMs(10000)));
        EXPECT_TRUE(child<QPushButton>(&page, "pushButton_test")->isEnabled());
    };
    port->setText(QString::number(quillon::testing::freeLoopbackPort()));
    test();
    EXPECT_EQ(status->text(), "Connection failed, please enter correct IP address");
    EXPECT_FALSE(modify->isVisibleTo(&page));

    // A slow answer: while it is awaited the page says so and refuses to be left.
    port->setText(server->portText());
    hook("/test/fault", {{"kind", "delay"}, {"path", "/connect"}, {"delayMs", 800}, {"times", 1}});
    child<QPushButton>(&page, "pushButton_test")->click();
    EXPECT_EQ(status->text(), "Connection test in progress...");
    // Each flag starts at the opposite of the expected result, so the check passes only if the
    // page really wrote to it.
    bool mayLeave = true;
    page.ReceiveHideSetting(mayLeave);
    EXPECT_FALSE(mayLeave);
    ASSERT_TRUE(QTest::qWaitFor([&page] { return !page.testing(); }, quillon::testing::scaledMs(10000)));
    EXPECT_EQ(status->text(), "OK,Successful connection");
    // The modify button appears after a successful test of an edited port. The success shown on
    // opening the page left it hidden.
    EXPECT_TRUE(modify->isVisibleTo(&page));
    bool after = false;
    page.ReceiveHideSetting(after = false);
    EXPECT_TRUE(after);
}

// ---- clinic page ------------------------------------------------------------------------------------

TEST_F(ServerPages, ClinicSendsOnlyChangesWithTheQueriedId)
{
    Clinic stored;
    // A distinctive id, so that the 9 in the later update can only come from the record the page
    // queried.
    stored.id = 9;
    stored.clinicName = "North";
    stored.logoFont = QFont().family();
    stored.logoText = "N";
    ASSERT_EQ(service->updateClinic(stored), 1000);
    // Storing the record was itself a request to /clinic/update. Clearing the log lets the counts
    // below start at 0, while the stored record stays for the page to load.
    hook("/test/clear");
    ClinicManagement page(service.get());
    page.ReceiveInitClinicManagement();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_Name")->text(), "North");
    leave(page);
    EXPECT_EQ(received("/clinic/update").size(), 0) << "no change sends nothing";

    child<QLineEdit>(&page, "lineEdit_City")->setText("Harbour");
    leave(page);
    auto sent = received("/clinic/update");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("id").toInt(), 9);
    EXPECT_EQ(sent[0].value("city").toString(), "Harbour");
    // The untouched name travels with the changed city.
    EXPECT_EQ(sent[0].value("clinicname").toString(), "North");

    // A refused update is reported and sent again at the next leave.
    fail("/clinic/update", 700, 1);
    child<QLineEdit>(&page, "lineEdit_Phone")->setText("555");
    leave(page);
    EXPECT_EQ(boxes.last(), "Tips|failed to update clinic");
    leave(page);
    sent = received("/clinic/update");
    // Three requests: the city, the refused phone number and its repeat. The log includes refused
    // requests, so the repeat is at index 2. The page made it without a new edit, which means a
    // refused update must not count as saved.
    ASSERT_EQ(sent.size(), 3);
    EXPECT_EQ(sent[2].value("phone").toString(), "555");
    leave(page);
    EXPECT_EQ(received("/clinic/update").size(), 3) << "taken by the server: nothing more to send";
}

// A record written by another workstation with values longer than this page's fields: leaving the
// settings with nothing changed sends nothing, and a change elsewhere sends the stored values whole.
TEST_F(ServerPages, ClinicValuesLongerThanTheirFieldsStayWhole)
{
    QString name;
    // The loop yields 200 different characters, U+4E00 to U+4EC7, so a value that was cut or
    // altered anywhere won't compare equal.
    for (int i = 0; i < 200; ++i)
        name += QChar(0x4E00 + i);
    const QString address = QString(120, 'a') + " Street";
    Clinic stored;
    stored.clinicName = name;
    stored.address = address;
    stored.phone = "+44 20 7946 0000 ext 12";
    ASSERT_EQ(service->updateClinic(stored), 1000);
    hook("/test/clear");

    auto leaveUnchanged = [&] {
        // A fresh page for each run, left twice: the first leave must not disturb the values the
        // second one compares against.
        ClinicManagement page(service.get());
        page.ReceiveInitClinicManagement();
        ASSERT_TRUE(settled(page));
        // A QLineEdit cuts text given to setText() at its maximum length. The loaded value must
        // get past that limit, or the shortened text would look like an edit and overwrite the
        // stored one.
        EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_Name")->text(), name);
        EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_Address")->text(), address);
        leave(page);
        leave(page);
    };
    leaveUnchanged();
    EXPECT_TRUE(received("/clinic/update").isEmpty());

    ClinicManagement page(service.get());
    page.ReceiveInitClinicManagement();
    ASSERT_TRUE(settled(page));
    child<QLineEdit>(&page, "lineEdit_City")->setText("Harbour");
    leave(page);
    const auto sent = received("/clinic/update");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("clinicname").toString(), name);
    EXPECT_EQ(sent[0].value("address").toString(), address);
    EXPECT_EQ(sent[0].value("phone").toString(), stored.phone);
    EXPECT_EQ(sent[0].value("city").toString(), "Harbour");
    EXPECT_EQ(sent[0].value("logofont").toString(), "") << "no font chosen: none is written";

    // Every workstation reads the name whole.
    Service other(nullptr);
    // A separate Service has to ask the server, so the values compared below are the stored ones
    // and not something the page kept.
    other.setServerAddress("127.0.0.1", server->portText());
    Clinic read;
    ASSERT_EQ(other.queryClinic(read), 1000);
    EXPECT_EQ(read.clinicName, name);
    EXPECT_EQ(read.address, address);

    // Typing still stops at the field's length.
    QLineEdit *fax = child<QLineEdit>(&page, "lineEdit_Fax");
    fax->clear();
    // Key clicks take the same path as a user's typing, where the limit does apply: of 40 digits,
    // 30 remain.
    QTest::keyClicks(fax, QString(40, '1'));
    EXPECT_EQ(fax->text().size(), 30);
}

TEST_F(ServerPages, ClinicPictureGoesAsA141SquareJpegOnce)
{
    ClinicManagement page(service.get());
    page.ReceiveInitClinicManagement();
    ASSERT_TRUE(settled(page));
    // Leaving before a picture is chosen shows that nothing is pending, so the single request
    // counted later belongs to the picture.
    leave(page);
    EXPECT_TRUE(received("/clinic/update").isEmpty()) << "the font box's own family is no change";
    const QString file = path("logo.png");
    // Larger than 141 by 141 and saved as PNG, so the checks below see both the scaling and the
    // conversion to JPEG.
    QImage picture(300, 300, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(file));
    child<QRadioButton>(&page, "radioButton_Image")->click();
    // Has to be set up before the button is clicked, because the click does not return until the
    // modal dialog has closed.
    whenModal<QFileDialog>([file](QFileDialog *d) {
        // Into the name box: selectFile() leaves the box alone once the shown dialog gave it the focus.
        d->setDirectory(QFileInfo(file).absolutePath());
        d->findChild<QLineEdit *>("fileNameEdit")->setText(QFileInfo(file).fileName());
        // accept() is protected in QFileDialog, so it is called by name through the meta object.
        QMetaObject::invokeMethod(d, "accept");
    });
    child<QPushButton>(&page, "pushButton_openImage")->click();
    leave(page);
    const auto sent = received("/clinic/update");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].value("judge").toInt(), 1);
    const QByteArray jpeg = QByteArray::fromBase64(sent[0].value("logo").toString().toLatin1());
    // These two bytes open every JPEG stream.
    EXPECT_TRUE(jpeg.startsWith("\xFF\xD8"));
    const QImage logo = QImage::fromData(jpeg);
    EXPECT_EQ(logo.size(), QSize(141, 141));
    leave(page);
    EXPECT_EQ(received("/clinic/update").size(), 1);
}

TEST_F(ServerPages, ClinicTextLogoLimitAndFontKeepTypedText)
{
    ClinicManagement page(service.get());
    page.ReceiveInitClinicManagement();
    ASSERT_TRUE(settled(page));
    QTextEdit *text = page.findChild<QTextEdit *>("textEdit_Text");
    ASSERT_NE(text, nullptr);
    text->setPlainText(QString(31, 'a'));
    EXPECT_EQ(text->toPlainText().size(), 30);
    text->clear();
    // Pasting is a second way in besides setPlainText(), and the limit has to hold there too: the
    // first 30 characters stay.
    QApplication::clipboard()->setText(QString(200000, 'p'));
    text->paste();
    EXPECT_EQ(text->toPlainText(), QString(30, 'p'));
    text->setPlainText("typed");
    auto *fonts = page.findChild<QFontComboBox *>("comboBox_Font");
    ASSERT_NE(fonts, nullptr);
    // Picks an index other than the current one, since choosing the same entry again would change
    // nothing.
    fonts->setCurrentIndex(fonts->currentIndex() == 0 ? 1 : 0);
    EXPECT_EQ(text->toPlainText(), "typed");
    EXPECT_EQ(text->font().family(), fonts->currentFont().family());
}

// ---- staff page -------------------------------------------------------------------------------------

TEST_F(ServerPages, StaffListSearchAndDeleteRules)
{
    addDoctor("Admin", 1, "Boss");
    addDoctor("Second", 2, "Head");
    addDoctor("Nurse Ann", -1, "Nurse", 1);
    addDoctor("ann", 0, "Reception");
    StaffManagement page(service.get());
    page.refreshStaffList();
    ASSERT_TRUE(settled(page));
    QStandardItemModel *model = page.model();
    auto row = [model](int r) {
        QStringList cells;
        // Stops before the eighth column, the hidden one, whose value the test of editing one's
        // own record uses as the staff id.
        for (int c = 0; c < 7; ++c)
            cells << model->index(r, c).data().toString();
        return cells;
    };
    auto names = [model] {
        QStringList n;
        for (int r = 0; r < model->rowCount(); ++r)
            n << model->index(r, 0).data().toString();
        return n;
    };
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->columnCount(), 8);
    EXPECT_TRUE(child<QTableView>(&page, "tableView")->isColumnHidden(7));
    // mid(2) keeps columns 2 to 6. User types 1 and 2 show "Administrator" instead of their
    // position, while -1 and 0 show the position as stored. The last cell is "Yes" for 1 and -1,
    // and "No" for 2 and 0.
    EXPECT_EQ(row(0).mid(2), (QStringList{"M", "", "Administrator", "", "Yes"}));
    EXPECT_EQ(row(1).mid(4), (QStringList{"Administrator", "", "No"}));
    EXPECT_EQ(row(2).mid(2), (QStringList{"F", "", "Nurse", "", "Yes"}));
    EXPECT_EQ(row(3).mid(4), (QStringList{"Reception", "", "No"}));

    QLineEdit *search = child<QLineEdit>(&page, "lineEdit");
    for (const auto &c : QList<QPair<QString, QStringList>>{{"ann", {"ann"}}, {"Ann", {"Nurse Ann"}}, {"con", {"Second"}},
                                                             {"   ", {"Admin", "Second", "Nurse Ann", "ann"}}}) {
        // The search is case-sensitive and matches inside a name: "ann" misses "Nurse Ann", and
        // "con" finds "Second". The blank search comes last on purpose, as it brings back all four
        // rows that the row numbers below rely on.
        search->setText(c.first);
        child<QPushButton>(&page, "pushButton_search")->click();
        EXPECT_EQ(names(), c.second) << c.first.toStdString();
    }

    QTableView *table = child<QTableView>(&page, "tableView");
    QPushButton *remove = child<QPushButton>(&page, "pushButton_deleteStaff");
    remove->click();
    EXPECT_EQ(boxes.last(), "Tips|Please select a staff");
    table->setCurrentIndex(model->index(1, 0));
    remove->click();
    EXPECT_EQ(boxes.last(), "Tips|Cannot delete administrator");

    table->setCurrentIndex(model->index(2, 0));
    fail("/doctor/delete", 700, 1);
    answer = QMessageBox::Yes;
    remove->click();
    EXPECT_TRUE(page.deleting());
    EXPECT_FALSE(remove->isEnabled()) << "the delete waits for its answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deleting(); }, int(20000 * quillon::testing::timeScale())));
    EXPECT_EQ(boxes.last(), "Tips|Failed to delete");
    // A refused delete leaves the row and its selection alone, so the second click needs no new
    // selection.
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.deleting(); }, int(20000 * quillon::testing::timeScale())));
    EXPECT_EQ(boxes.last(), "Tips|successfully deleted");
    // The row is already gone before any reload. The refresh that follows checks the server's own
    // list.
    EXPECT_EQ(names(), (QStringList{"Admin", "Second", "ann"}));
    page.refreshStaffList();
    ASSERT_TRUE(settled(page));
    EXPECT_EQ(names(), (QStringList{"Admin", "Second", "ann"})) << "gone on the server too";
}

TEST_F(ServerPages, StaffEditOfOwnRecordOnlyGoesToTheProgram)
{
    addDoctor("Admin", 1, "Boss");
    addDoctor("Other", 1, "Boss");
    // The signal spy can only record a Doctor argument if the type is known to the meta-type
    // system.
    qRegisterMetaType<Doctor>();
    StaffManagement page(service.get());
    page.refreshStaffList();
    ASSERT_TRUE(settled(page));
    QStandardItemModel *model = page.model();
    const QString ownId = model->index(0, 7).data().toString();
    // Marks row 0 as the signed-in user. Row 1 is an administrator as well, so only the id tells
    // the two apart.
    page.setCurrentUserId(ownId);
    QSignalSpy toProgram(&page, &StaffManagement::SendInitUserToSoftware);
    QTableView *table = child<QTableView>(&page, "tableView");
    QPushButton *modify = child<QPushButton>(&page, "pushButton_modifyStaff");

    // Cancelled, or another administrator's record: nothing goes to the program.
    for (int r : {0, 1}) {
        table->setCurrentIndex(model->index(r, 0));
        // Set again for each click, and before it, because the click blocks while the dialog is
        // open.
        whenModal<RegisteredAdministrator>([](RegisteredAdministrator *d) { d->reject(); });
        modify->click();
    }
    table->setCurrentIndex(model->index(1, 0));
    whenModal<RegisteredAdministrator>([](RegisteredAdministrator *d) {
        Doctor saved;
        saved.userType = 1;
        // Emitting the dialog's signal by hand stands for a finished edit, without filling in the
        // form.
        emit d->SendAdmin("modify", saved);
        d->accept();
    });
    modify->click();
    // Covers all three clicks so far: two cancelled dialogs and one accepted edit of the other
    // administrator.
    EXPECT_EQ(toProgram.count(), 0);

    table->setCurrentIndex(model->index(0, 0));
    whenModal<RegisteredAdministrator>([ownId](RegisteredAdministrator *d) {
        Doctor saved;
        // The saved record carries the current user's id, and this time the signal must go out
        // exactly once.
        saved.id = ownId;
        saved.name = "Admin2";
        saved.userType = 1;
        saved.position = "Boss";
        emit d->SendAdmin("modify", saved);
        d->accept();
    });
    modify->click();
    ASSERT_EQ(toProgram.count(), 1);
    EXPECT_EQ(toProgram.at(0).at(0).value<Doctor>().name, "Admin2");
    EXPECT_EQ(model->index(0, 0).data().toString(), "Admin2");
    EXPECT_EQ(model->index(0, 4).data().toString(), "Boss") << "a refilled row shows the stored position";
}
