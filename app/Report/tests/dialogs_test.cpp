#include <QPointer>
#include <QApplication>
#include <QMenu>
// The save, open and settings dialogs of the report editor, and the cover picture cache.
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <functional>
#include <memory>
#include <quillon/testing/ModalAnswer.h>

#include "Landing/ShellMessage.h"
#include "Mask/CustomizeQMessageBox.h"
#include "Records/ErrorText.h"
#include "Report/OpenReport.h"
#include "Report/ReportSetting.h"
#include "Report/SaveReport.h"
#include "Report/tests/EditorFixture.h"
#include "Patient/PatientTool.h"
#include "Setting/StaffManagement.h"
#include "Tools/QTools.h"

class ReportDialogsTest : public EditorFixture {
protected:
    // The dialogs need some cover picture to be built with; a plain white one will do, as its
    // content is not checked.
    static QPixmap cover()
    {
        QPixmap pixmap(100, 140);
        pixmap.fill(Qt::white);
        return pixmap;
    }
};

TEST_F(ReportDialogsTest, SaveDialogProposesTheTimeForANewReportAndKeepsAStoredName)
{
    const Patient p = currentPatient();
    SaveReport fresh(service_.get(), cover(), "");
    auto *name = fresh.findChild<QLineEdit *>("lineEdit_name");
    // The proposed name is eight digits, an underscore and six digits, for instance
    // 20240506_100000.
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(name->text()).hasMatch()) << name->text().toStdString();
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(fresh.findChild<QLabel *>("label")->text(), "Save Report");

    const QString id = storeReport(p.guid, 1, "Checkup");
    SaveReport stored(service_.get(), cover(), id);
    EXPECT_EQ(stored.findChild<QLabel *>("label")->text(), "Modify Report");
    auto *save = stored.findChild<QPushButton *>("pushButton_save");
    // This has to be checked before the loop runs again: the stored name arrives through it, and
    // Save becomes usable with that answer. Saving earlier would send the report without its own
    // name.
    EXPECT_FALSE(save->isEnabled()) << "Save waits for the stored name";
    ASSERT_TRUE(quillon::testing::waitUntil([&] { return save->isEnabled(); }, std::chrono::seconds(30)));
    EXPECT_EQ(stored.findChild<QLineEdit *>("lineEdit_name")->text(), "Checkup");
    // A stored report keeps its name: the field is filled but locked, and only the comment can be
    // edited.
    EXPECT_FALSE(stored.findChild<QLineEdit *>("lineEdit_name")->isEnabled());
    EXPECT_EQ(stored.findChild<QTextEdit *>("textEdit_comment")->toPlainText(), "note of Checkup");
}

TEST_F(ReportDialogsTest, SaveDialogLimitsNameAndCommentAndRefusesAnEmptyName)
{
    SaveReport dialog(service_.get(), cover(), "");
    dialog.show();
    QSignalSpy save(&dialog, &SaveReport::SendSaveReportToService);
    auto *name = dialog.findChild<QLineEdit *>("lineEdit_name");
    auto *comment = dialog.findChild<QTextEdit *>("textEdit_comment");

    QString pasted;
    // The letters run through the alphabet, so it matters which 100 of the 150 are kept. The last
    // one kept has i = 99, and 99 % 26 = 21 gives 'v'; a limit that kept the end of the text would
    // differ.
    for (int i = 0; i < 150; ++i)
        pasted += QChar('a' + i % 26);
    comment->insertPlainText(pasted);
    EXPECT_EQ(comment->toPlainText(), pasted.left(100));

    name->clear();
    // The keys arrive one at a time: the first 30 are taken and the 31st is dropped.
    QTest::keyClicks(name, QString(31, 'n'));
    EXPECT_EQ(name->text(), QString(30, 'n'));

    name->clear();
    EXPECT_TRUE(name->property("empty").toBool());
    // An empty name is shown by the field's "empty" property alone. Save then neither sends
    // anything nor raises a box, and the first typed character lifts the mark.
    dialog.findChild<QPushButton *>("pushButton_save")->click();
    EXPECT_EQ(save.count(), 0);
    EXPECT_TRUE(boxes.isEmpty());
    QTest::keyClicks(name, "x");
    EXPECT_FALSE(name->property("empty").toBool());
    dialog.findChild<QPushButton *>("pushButton_save")->click();
    // One save in total: the refused click was not kept back and sent later. The comment goes
    // along as it was cut to 100 characters.
    ASSERT_EQ(save.count(), 1);
    EXPECT_EQ(save.at(0).at(0).toString(), "x");
    EXPECT_EQ(save.at(0).at(1).toString(), pasted.left(100));
}

TEST_F(ReportDialogsTest, OpenDialogListsCoversSelectsTheFirstAndOpensOnce)
{
    const Patient p = currentPatient();
    QStringList ids;
    for (const char *name : {"One", "Two", "Three"})
        ids << storeReport(p.guid, 1, name);
    OpenReport dialog(service_.get(), &patients_, p.guid);
    // The covers are built when the list arrives from the worker; before that covers() has nothing
    // to offer.
    listed(dialog);
    dialog.show();
    const QList<OpenReportCover *> covers = dialog.covers();
    ASSERT_EQ(covers.size(), 3);
    // The covers come in the order the reports were stored, so covers[i] belongs to ids[i], and
    // the first is selected without a click.
    EXPECT_EQ(covers[0]->findChild<QLineEdit *>("lineEdit_name")->text(), "One");
    EXPECT_FALSE(covers[0]->findChild<QLabel *>("label_cover")->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_TRUE(covers[0]->isSelected());
    EXPECT_EQ(dialog.selectedId(), ids[0]);

    // Selecting is exclusive: the click on the third cover has to release the first, and
    // selectedId() follows it.
    QTest::mouseClick(covers[2], Qt::LeftButton);
    EXPECT_FALSE(covers[0]->isSelected());
    EXPECT_TRUE(covers[2]->isSelected());
    EXPECT_EQ(dialog.selectedId(), ids[2]);

    QSignalSpy open(&dialog, &OpenReport::SendOpenReportId);
    // The double click opens the cover under the mouse, the second, although the third was
    // selected.
    QTest::mouseDClick(covers[1], Qt::LeftButton);
    // The dialog is brought back and Open clicked once more. A dialog that has sent its report
    // must ignore this, or the editor would be told to open twice.
    dialog.show();
    dialog.findChild<QPushButton *>("pushButton_open")->click();
    ASSERT_EQ(open.count(), 1);
    EXPECT_EQ(open.at(0).at(0).toString(), ids[1]);
}

// The keys a person answers the save and open dialogs with: Return is Save or Open (a new line
// in the comment), Escape is Cancel.
TEST_F(ReportDialogsTest, ReturnAndEscapeAnswerTheSaveAndOpenDialogs)
{
    const Patient p = currentPatient();
    const QString id = storeReport(p.guid, 1, "Stored");
    enum Focus { Window, Name, Comment };
    // One row is one key on a fresh dialog. The save dialog stays up after Return, since it only
    // asks for the save by signal; the open dialog closes as soon as it has asked.
    struct Row {
        const char *name;
        bool open;  // the open dialog, else the save dialog
        Qt::Key key;
        Focus focus;
        int asked;     // saves or opens asked for
        bool visible;  // the dialog still shown
    } rows[] = {
        {"save: Return", false, Qt::Key_Return, Window, 1, true},
        {"save: Enter in the name", false, Qt::Key_Enter, Name, 1, true},
        {"save: Return in the comment", false, Qt::Key_Return, Comment, 0, true},
        {"save: Escape", false, Qt::Key_Escape, Window, 0, false},
        {"save: Escape in the name", false, Qt::Key_Escape, Name, 0, false},
        {"open: Return", true, Qt::Key_Return, Window, 1, false},
        {"open: Escape", true, Qt::Key_Escape, Window, 0, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<QWidget> dialog;
        // Declared after the dialog, so the spy is destroyed before the object it listens to.
        std::unique_ptr<QSignalSpy> asked;
        if (row.open) {
            auto *open = new OpenReport(service_.get(), &patients_, p.guid);
            dialog.reset(open);
            // Return opens the selected report, and there is none until the list has arrived.
            listed(*open);
            asked = std::make_unique<QSignalSpy>(open, &OpenReport::SendOpenReportId);
        } else {
            auto *save = new SaveReport(service_.get(), cover(), "");
            dialog.reset(save);
            asked = std::make_unique<QSignalSpy>(save, &SaveReport::SendSaveReportToService);
        }
        dialog->show();
        // The key is sent only once the window is really on screen, so that focus and default
        // button are in place.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QWidget *target = dialog.get();
        if (row.focus != Window)
            target = row.focus == Name ? static_cast<QWidget *>(dialog->findChild<QLineEdit *>("lineEdit_name"))
                                       : dialog->findChild<QTextEdit *>("textEdit_comment");
        ASSERT_NE(target, nullptr);
        target->setFocus();
        QTest::keyClick(target, row.key);
        EXPECT_EQ(asked->count(), row.asked);
        if (row.open && row.asked && !asked->isEmpty()) {
            EXPECT_EQ(asked->at(0).at(0).toString(), id);
        }
        // In the comment Return belongs to the text: one new line is in it and no save was asked
        // for.
        if (row.focus == Comment) {
            EXPECT_EQ(dialog->findChild<QTextEdit *>("textEdit_comment")->toPlainText(), "\n");
        }
        EXPECT_EQ(dialog->isVisible(), row.visible);
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    }
}

TEST_F(ReportDialogsTest, DeletingAskesFirstAndRebuildsTheList)
{
    const Patient p = currentPatient();
    QStringList ids;
    for (const char *name : {"One", "Two", "Three"})
        ids << storeReport(p.guid, 1, name);
    OpenReport dialog(service_.get(), &patients_, p.guid);
    listed(dialog);
    QSignalSpy deleted(&dialog, &OpenReport::SendDeleteReport);

    // answer is what the fixture replies to the next question. With No the question is still
    // asked, but the list and the server stay as they are.
    answer = QMessageBox::No;
    dialog.covers()[0]->deleteClicked();
    listed(dialog);
    EXPECT_EQ(boxes, QStringList{"Warning|You cannot recover the deleted report file. Are you sure you want to delete it?"});
    EXPECT_EQ(dialog.covers().size(), 3);
    EXPECT_EQ(deleted.count(), 0);

    answer = QMessageBox::Yes;
    dialog.covers()[0]->deleteClicked();
    listed(dialog);
    ASSERT_EQ(deleted.count(), 1);
    EXPECT_EQ(deleted.at(0).at(0).toString(), ids[0]);
    ASSERT_EQ(dialog.covers().size(), 2);
    // The rebuilt list starts over with its first cover selected. After "One" is gone that is
    // "Two", hence ids[1].
    EXPECT_TRUE(dialog.covers()[0]->isSelected());
    EXPECT_EQ(dialog.selectedId(), ids[1]);
    std::vector<Report> left;
    // The dialog's list alone could be wrong, so the server is asked as well and must hold two
    // reports.
    ASSERT_EQ(service_->queryReportByPatientId(p.guid, left), 1000);
    EXPECT_EQ(left.size(), 2u);
    QApplication::processEvents();  // the deleted cover goes from the event loop
}

TEST_F(ReportDialogsTest, ServerFailuresOfTheOpenDialogAreShown)
{
    const Patient p = currentPatient();
    storeReport(p.guid, 1, "One");
    {
        OpenReport dialog(service_.get(), &patients_, p.guid);
        listed(dialog);
    listed(dialog);
        // The failure is set after the list has loaded, so that only the delete meets it. The
        // refused delete is reported in a box, and the cover stays because the report still
        // exists.
        failPath("/report/delete", 700);
        dialog.covers()[0]->deleteClicked();
        listed(dialog);
    listed(dialog);
        EXPECT_EQ(boxes.last(), "Tips|" + ErrorText().ServerErrorText(700) + ",delete the report failed,try again!");
        EXPECT_EQ(dialog.covers().size(), 1);
    }
    // Set before the dialog is made, because its constructor already asks for the list. The result
    // is a box and a dialog without covers.
    failPath("/report/queryByPatientId", 700);
    OpenReport failed(service_.get(), &patients_, p.guid);
    listed(failed);
    EXPECT_EQ(boxes.last(), "Tips|" + ErrorText().ServerErrorText(700) + ",query report failed!");
    EXPECT_TRUE(failed.covers().isEmpty());
}

// The visible box of the program and its text, if one is up.
static CustomizeQMessageBox *boxUp(QString *text = nullptr)
{
    // Closed boxes can still be among the top-level widgets, so only a visible one counts. The
    // text is written only when a box is found; otherwise the caller's string keeps its old value.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible()) {
            if (text)
                *text = box->findChild<QLabel *>("label_text")->text();
            return box;
        }
    return nullptr;
}

// Each box a worker's answer raises in the open and save dialogs stands while the main loop goes on:
// another list asked meanwhile arrives with the box up, and the box keeps its text until answered.
TEST_F(ReportDialogsTest, BoxesOfTheReportDialogsLeaveTheMainLoopRunning)
{
    struct Row {
        const char *name;
        // Puts one box on the screen. The widgets it makes go into the list, which keeps them
        // alive after the function returns; destroyed earlier, they could take the box or the
        // pending answer with them.
        std::function<void(const Patient &, std::vector<std::unique_ptr<QWidget>> &)> raise;
        QString text;
    };
    const QString refused = ErrorText().ServerErrorText(700);
    // The editor's save dialog saved with its button.
    const auto save = [this](std::vector<std::unique_ptr<QWidget>> &keep) {
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceiveSaveReport();
        // A failed ASSERT leaves only this lambda, not the test; the row then fails because its
        // box does not appear.
        ASSERT_NE(e->saveDialog(), nullptr);
        e->saveDialog()->findChild<QPushButton *>("pushButton_save")->click();
        // The editor must outlive this call, as the save is answered later, so its ownership moves
        // to the list.
        keep.emplace_back(e.release());
    };
    const std::vector<Row> rows = {
        {"no data server",
         [this](const Patient &p, std::vector<std::unique_ptr<QWidget>> &keep) {
             // Without a service there is no server to ask. The dialog reports that with the text
             // for code 0 instead of using the null pointer.
             auto *dialog = new OpenReport(nullptr, &patients_, p.guid);
             keep.emplace_back(dialog);
             dialog->show();
         },
         ErrorText().ServerErrorText(0) + ",query report failed!"},
        {"list refused",
         [this](const Patient &p, std::vector<std::unique_ptr<QWidget>> &keep) {
             failPath("/report/queryByPatientId", 700);
             keep.emplace_back(new OpenReport(service_.get(), &patients_, p.guid));
         },
         refused + ",query report failed!"},
        {"delete refused",
         [this](const Patient &p, std::vector<std::unique_ptr<QWidget>> &keep) {
             auto *dialog = new OpenReport(service_.get(), &patients_, p.guid);
             keep.emplace_back(dialog);
             // The covers have to be there before one can be deleted, and the failure is set only
             // after that so the list itself succeeds.
             listed(*dialog);
             failPath("/report/delete", 700);
             ASSERT_FALSE(dialog->covers().isEmpty());
             dialog->covers()[0]->deleteClicked();
             // The first box is the question whether to delete. It is answered with Yes here, and
             // the refusal that follows is the box this row is about.
             ASSERT_TRUE(quillon::testing::waitUntil([] { return boxUp() != nullptr; }, std::chrono::seconds(30)));
             boxUp()->on_pushButton_yes_clicked();
         },
         refused + ",delete the report failed,try again!"},
        {"report open refused",
         [this](const Patient &p, std::vector<std::unique_ptr<QWidget>> &keep) {
             std::vector<Report> stored;
             // The id is fetched from the server first; the failure set afterwards is for opening
             // that single report.
             ASSERT_EQ(service_->queryReportByPatientId(p.guid, stored), 1000);
             ASSERT_FALSE(stored.empty());
             failPath("/report/query", 700);
             auto e = editor();
             e->ReceiveInitReportInterface();
             e->ReceiveOpenReportId(stored.front().id);
             keep.emplace_back(e.release());
         },
         refused + ",failed to open report"},
        {"save refused",
         [this, save](const Patient &, std::vector<std::unique_ptr<QWidget>> &keep) {
             failPath("/report/add", 700);
             save(keep);
         },
         refused + ",report is failed to saved, Try again"},
        {"saved", [save](const Patient &, std::vector<std::unique_ptr<QWidget>> &keep) { save(keep); },
         "Report saved successfully"},
    };
    // This test needs real boxes on the screen for boxUp() to find, so the watcher that would take
    // their messages is removed.
    ShellMessage::setWatcher(nullptr);
    const Patient p = currentPatient();
    storeReport(p.guid, 1, "One");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Drops the failure the row before has set, so that each row meets only its own.
        hook("/test/clear");
        // A box that holds the caller in its own loop is seen by this guard only.
        bool held = false;
        QTimer guard;
        guard.setSingleShot(true);
        // A timer also fires inside a nested event loop. If a box holds its caller, raise() never
        // returns, but this function still runs, notes it and answers the box, so the test fails
        // instead of hanging.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (CustomizeQMessageBox *box = boxUp()) {
                held = true;
                box->on_pushButton_yes_clicked();
            }
        });
        guard.start(int(10000 * quillon::testing::timeScale()));
        std::vector<std::unique_ptr<QWidget>> keep;
        row.raise(p, keep);
        QString text;
        // Either outcome ends the wait: the box is up while the loop runs here, or the guard has
        // found it holding its caller.
        ASSERT_TRUE(quillon::testing::waitUntil([&] { return held || boxUp(&text) != nullptr; },
                                                std::chrono::seconds(60)));
        // The guard is stopped before the box is left standing; otherwise it could fire during the
        // next steps and answer the box too early.
        guard.stop();
        ASSERT_FALSE(held) << "the box held its caller";
        EXPECT_EQ(text, row.text);
        // The row's failure is cleared while its box is still up, because the list and the query
        // that follow must succeed.
        hook("/test/clear");
        OpenReport other(service_.get(), &patients_, p.guid);
        listed(other);
        std::vector<Report> stored;
        ASSERT_EQ(service_->queryReportByPatientId(p.guid, stored), 1000);
        // Compared with the server's count and not a fixed number, since the row "saved" adds a
        // report.
        EXPECT_EQ(other.covers().size(), int(stored.size())) << "another list arrived while the box was up";
        CustomizeQMessageBox *box = boxUp(&text);
        ASSERT_NE(box, nullptr);
        // The second dialog's list must not have replaced or changed the standing box, so the text
        // is read again.
        EXPECT_EQ(text, row.text);
        box->on_pushButton_yes_clicked();
        // The next row looks for the first visible box of the program, so this one has to be gone
        // before it starts.
        ASSERT_TRUE(quillon::testing::waitUntil([] { return boxUp() == nullptr; }, std::chrono::seconds(30)));
    }
}

// A cover's right-click menu is answered by the main loop: a list arriving while it is up is
// taken once, a choice acts once, and the menu goes with the dialog closed under it.
TEST_F(ReportDialogsTest, TheCoversMenuLeavesTheMainLoopRunningAndGoesWithItsDialog)
{
    const Patient p = currentPatient();
    storeReport(p.guid, 1, "One");
    storeReport(p.guid, 1, "Two");
    std::vector<Report> stored;
    // The server's answer gives both the number of covers to expect and, by position, the id
    // behind each cover.
    ASSERT_EQ(service_->queryReportByPatientId(p.guid, stored), 1000);
    enum Ending { ChoseOpen, DialogClosed };
    for (const Ending ending : {ChoseOpen, DialogClosed}) {
        SCOPED_TRACE(ending == ChoseOpen ? "Open chosen" : "dialog closed");
        // Held by pointer because one ending destroys the dialog in the middle of the test, with
        // its menu open.
        auto dialog = std::make_unique<OpenReport>(service_.get(), &patients_, p.guid);
        dialog->show();
        listed(*dialog);
        ASSERT_EQ(dialog->covers().size(), int(stored.size()));
        QSignalSpy opened(dialog.get(), &OpenReport::SendOpenReportId);
        // A menu that holds its caller in its own loop is seen by this guard only.
        bool held = false;
        QTimer guard;
        guard.setSingleShot(true);
        // Closing the popup ends the loop of a menu that waits for its own answer, so a held
        // caller comes back and the test can report it.
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                held = true;
                popup->close();
            }
        });
        guard.start(int(10000 * quillon::testing::timeScale()));
        // The second cover is used because the first is selected from the start. Opening must act
        // on the cover whose menu it is, and only here do the two differ.
        OpenReportCover *cover = dialog->covers()[1];
        // The slot is called by name and runs directly, in the same thread. A menu with a loop of
        // its own would hold exactly this call, which is why the guard can stop right after it.
        QMetaObject::invokeMethod(cover, "on_OpenReportCover_customContextMenuRequested", Q_ARG(QPoint, QPoint()));
        guard.stop();
        ASSERT_FALSE(held) << "the menu held its caller";
        // A QPointer turns null when its object is deleted, which lets the later checks ask about
        // the menu without touching freed memory.
        const QPointer<QMenu> menu = cover->findChild<QMenu *>("reportCoverMenu");
        ASSERT_FALSE(menu.isNull());
        ASSERT_TRUE(menu->isVisible());
        OpenReport other(service_.get(), &patients_, p.guid);
        listed(other);
        EXPECT_EQ(other.covers().size(), int(stored.size())) << "another list arrived while the menu was up";
        ASSERT_TRUE(menu);
        if (ending == ChoseOpen) {
            // The first action is Open. Triggering it and then closing the menu is what a click
            // would do; the choice must send exactly one request although two things happened to
            // the menu.
            menu->actions().at(0)->trigger();
            menu->close();
            QCoreApplication::processEvents();
            ASSERT_EQ(opened.count(), 1);
            EXPECT_EQ(opened.at(0).at(0).toString(), stored[1].id);
        } else {
            dialog.reset();
            // Objects released with deleteLater() go only when their event is delivered. This
            // delivers those events now, so that a menu meant to go with the dialog is really gone
            // at the check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(menu.isNull());
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        }
    }
}

// Serves one small PNG for any GET and counts the requests.
class CountingPictureServer : public QTcpServer {
public:
    CountingPictureServer()
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png_);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // Port 0 lets the system pick a free port; url() reads the real one back with
        // serverPort().
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so all of them are taken. Both
            // lambdas and the deletion hang on the socket and end with it.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request's headers end with a blank line. Until the data read contains it
                    // nothing is counted or answered, so a request counts once.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(png_.size()) + "\r\n\r\n" + png_);
                    // disconnectFromHost() first sends what is still to be written, so the picture
                    // arrives whole before the connection closes.
                    socket->disconnectFromHost();
                });
                // The socket is inside its own signal here and must not be deleted directly;
                // deleteLater() waits until the loop is back.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Each number is a different address with the same picture behind it, so only the address can
    // tell the cache entries apart.
    QString url(int n) const { return QString("http://127.0.0.1:%1/cover/%2.png").arg(serverPort()).arg(n); }
    int requests = 0;

private:
    QByteArray png_;
};

// The server's request counter tells whether a picture was fetched or came from the cache, which
// holds 30 entries.
TEST_F(ReportDialogsTest, CoverCacheFetchesEachUrlOnceAndDropsTheOldestWhenFull)
{
    CountingPictureServer pictures;
    ASSERT_TRUE(pictures.isListening());
    // The picture server lives in the test's own thread, so the fetch has to let events run while
    // it waits, or the server could not answer.
    for (int i = 1; i <= 30; ++i)
        EXPECT_FALSE(service_->cachedCoverImage(pictures.url(i)).isNull());
    EXPECT_EQ(pictures.requests, 30);
    EXPECT_FALSE(service_->cachedCoverImage(pictures.url(1)).isNull());
    EXPECT_EQ(pictures.requests, 30);  // cached

    // The 31st address pushes out the first, although that one was read just before. Age is
    // counted from the fetch and not from the last use; the second address stays.
    service_->cachedCoverImage(pictures.url(31));
    EXPECT_EQ(pictures.requests, 31);
    EXPECT_EQ(service_->coverImages.size(), 30);
    EXPECT_FALSE(service_->coverImages.contains(pictures.url(1)));
    EXPECT_TRUE(service_->coverImages.contains(pictures.url(2)));
    service_->cachedCoverImage(pictures.url(1));
    EXPECT_EQ(pictures.requests, 32);  // fetched again after its eviction
}

class ReportSettingTest : public EditorFixture {
protected:
    QString settingsFile() const { return root_.path() + "/Config/HVKSetting.ini"; }
    // The names come in the order the buttons are found in the dialog, and the tests compare them
    // as lists, so that order counts. Radio buttons and check boxes are both included.
    QStringList checked(ReportSetting &dialog)
    {
        QStringList out;
        for (QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
            if (button->isCheckable() && button->isChecked())
                out << button->objectName();
        return out;
    }
};

TEST_F(ReportSettingTest, WithoutASettingsFileTheDefaultsAreChecked)
{
    QFile::remove(settingsFile());
    ReportSetting dialog;
    EXPECT_EQ(dialog.windowTitle(), "Report Setting");
    // With no file to read the dialog falls back to its defaults: radioButton_1, the three header
    // boxes and the footer boxes 0 to 3. checkBox_f4, the text editor, stays off.
    dialog.ReceiveInitReportSetting();
    EXPECT_EQ(checked(dialog), QStringList({"radioButton_1", "checkBox_h0", "checkBox_h1", "checkBox_h2", "checkBox_f0",
                                            "checkBox_f1", "checkBox_f2", "checkBox_f3"}));
}

TEST_F(ReportSettingTest, OkWritesOnlyChangedChoicesAndRefreshes)
{
    setReportSetting("1", "0_1_2", "0_1_2_3");
    const QStringList cases{"unchanged", "cancel", "textEditor", "hideInformation", "noHeader"};
    for (const QString &c : cases) {
        // Each case starts from the same stored choice, since a case that changes something leaves
        // its result in the file.
        setReportSetting("1", "0_1_2", "0_1_2_3");
        ReportSetting dialog;
        QSignalSpy refresh(&dialog, &ReportSetting::SendRefresh);
        dialog.ReceiveInitReportSetting();
        // Read after the dialog has loaded its settings, so whatever loading may write is already
        // in it and a later difference can only come from the button.
        const QByteArray before = [&] { QFile f(settingsFile()); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QStringList expected{"1", "0_1_2", "0_1_2_3"};
        if (c == "textEditor") {
            // The numbers of the checked boxes are joined with underscores: adding box 4 to
            // "0_1_2_3" gives "0_1_2_3_4". Clearing the three header boxes leaves no number at
            // all.
            dialog.findChild<QCheckBox *>("checkBox_f4")->setChecked(true);
            expected[2] = "0_1_2_3_4";
        } else if (c == "hideInformation") {
            dialog.findChild<QRadioButton *>("radioButton_2")->setChecked(true);
            expected[0] = "2";
        } else if (c == "noHeader") {
            for (const char *name : {"checkBox_h0", "checkBox_h1", "checkBox_h2"})
                dialog.findChild<QCheckBox *>(name)->setChecked(false);
            expected[1] = "";
        }
        if (c == "cancel") {
            // Cancel gets a real change to throw away; without one this case would be the same as
            // "unchanged".
            dialog.findChild<QCheckBox *>("checkBox_f4")->setChecked(true);
            dialog.findChild<QPushButton *>("pushButton_cancel")->click();
        } else {
            dialog.findChild<QPushButton *>("pushButton_ok")->click();
        }
        const bool changed = c != "unchanged" && c != "cancel";
        if (changed) {  // closed once the writer has put the choice down
            // The count is looked at first because wait() answers only to a signal that comes
            // after it is called. A refresh that was already sent would otherwise run into the
            // timeout.
            EXPECT_TRUE(refresh.count() == 1 || refresh.wait(quillon::testing::scaledMs(30000))) << c.toStdString();
        }
        EXPECT_EQ(refresh.count(), changed ? 1 : 0) << c.toStdString();
        // Only the first three values, information, header and footer, are compared; what follows
        // them in the list is not part of this dialog's test.
        EXPECT_EQ(SettingStore().GetReportSetting().mid(0, 3), expected) << c.toStdString();
        if (!changed) {
            QFile f(settingsFile());
            f.open(QIODevice::ReadOnly);
            // Byte for byte the same: without a change, neither OK nor Cancel may rewrite the
            // file.
            EXPECT_EQ(f.readAll(), before) << c.toStdString();
        }
    }
}

TEST_F(ReportSettingTest, ChoosingTheTextEditorGivesEveryPageItsTextCell)
{
    setReportSetting("1", "0_1_2", "0_1_2_3");
    currentPatient();
    auto e = editor();
    e->ReceiveInitReportInterface();
    // A second page is added so that the new choice has to reach more than the page in front.
    e->ReceiveNewPage();
    // The answer is arranged beforehand, because ReceiveSetting() returns only after its dialog is
    // closed.
    quillon::testing::answerModal<ReportSetting>([](ReportSetting *dialog) {
        dialog->findChild<QCheckBox *>("checkBox_f4")->setChecked(true);
        dialog->findChild<QPushButton *>("pushButton_ok")->click();
    });
    e->ReceiveSetting();
    EXPECT_EQ(SettingStore().GetReportSetting().value(2), "0_1_2_3_4");
    // Pages that were open before the choice must have got their text cell too, not just pages
    // made later.
    for (ReportPage *page : e->pages())
        EXPECT_TRUE(page->hasTextCell()) << page->objectName().toStdString();
}

TEST_F(ReportSettingTest, HiddenImageInformationLeavesTheLineOutOfThePdf)
{
    const Patient p = currentPatient();
    for (const QString &information : {QString("1"), QString("2")}) {
        // The settings are written before the editor is made, so its pages are laid out with the
        // information line shown ("1") or hidden ("2").
        setReportSetting(information, "0_1_2", "0_1_2_3");
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceivePrint(p.images.front().id);
        // This is the path the export is answered with, so it must be set before ReceiveExport().
        // Each choice has a file of its own; the second round cannot read the first one's PDF.
        pdfAnswer = root_.path() + "/information" + information + ".pdf";
        e->ReceiveExport();
        // The export waits for its pages, so the PDF is complete only once the editor is no longer
        // printing.
        exported(*e);
        const QString text = run("pdftotext", {pdfAnswer, "-"});
        // The unit of the current appears in the information line, so finding it in the PDF's text
        // tells whether the line was printed.
        EXPECT_EQ(text.contains("[mA]"), information == "1") << information.toStdString() << "\n" << text.toStdString();
    }
}

// The questions whose Yes destroys work, raised on their own roads and answered by a key on the
// shown box: neither Return nor Escape takes anything away.
TEST_F(ReportDialogsTest, ReturnAndEscapeOnADestructiveQuestionKeepTheWork)
{
    const Patient p = currentPatient();
    QString stored;
    ShellMessage::setWatcher(nullptr);
    // Compares the beginning only, because some rows know just the fixed start of a question.
    const auto shownBox = [](const QString &text) -> CustomizeQMessageBox * {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                box && box->isVisible() && box->findChild<QLabel *>("label_text")->text().startsWith(text))
                return box;
        return nullptr;
    };
    // Presses the key on the box once it is shown and its Yes usable (past a countdown), also from
    // inside the box's own loop; a notice that follows is closed, so that a lost question shows as such.
    std::unique_ptr<QTimer> poll;
    const auto pressWhenShown = [&](const QString &text, Qt::Key key, bool *pressed) {
        poll = std::make_unique<QTimer>();
        // The text, key and pressed pointer are copied, as the timer outlives the call that sets
        // it up. shownBox is taken by reference and lives as long as the test.
        QObject::connect(poll.get(), &QTimer::timeout, [=, &shownBox] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<CustomizeQMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                // A box other than the expected one, or one that comes after the key was pressed,
                // gets Escape. Left open, it could hold the road in its loop for good.
                if (*pressed || box != shownBox(text)) {
                    QTest::keyClick(box, Qt::Key_Escape);
                } else if (box->findChild<QPushButton *>("pushButton_yes")->isEnabled()) {
                    *pressed = true;
                    // The flag is set before the key goes out: the key may lead to a further box
                    // with its own loop, where this timer runs again and must not take that box
                    // for the first.
                    QTest::keyClick(box, key);
                }
                // One box is handled per tick. The key may have closed or deleted widgets, so the
                // list is not walked any further.
                return;
            }
        });
        poll->start(10);
    };
    struct Row {
        const char *name;
        QString text;
        // Raises the box on the program's road, returns once it is answered and what followed settled;
        // then whether the work is all there.
        std::function<void(Qt::Key, bool *)> road;
        std::function<bool()> kept;
    };
    // These live outside the rows because kept() looks at them after road() has returned; the loop
    // at the end releases them for the next key.
    std::unique_ptr<OpenReport> dialog;
    std::unique_ptr<ReportInterface> e;
    std::unique_ptr<StaffManagement> staff;
    std::unique_ptr<PatientTool> tool;
    Doctor member;
    bool ended = false;
    const Row rows[] = {
        {"delete a stored report",
         "You cannot recover the deleted report file. Are you sure you want to delete it?",
         [&](Qt::Key key, bool *pressed) {
             // Each key gets a newly stored report, so the result for Escape does not hang on what
             // Return did.
             stored = storeReport(p.guid, 1, "Kept");
             dialog = std::make_unique<OpenReport>(service_.get(), &patients_, p.guid);
             listed(*dialog);
             const QString text =
                 "You cannot recover the deleted report file. Are you sure you want to delete it?";
             pressWhenShown(text, key, pressed);
             const auto covers = dialog->covers();
             // The cover is looked up by its id, as the patient's list also holds the report from
             // the run before.
             const auto cover = std::find_if(covers.cbegin(), covers.cend(),
                                             [&](const OpenReportCover *c) { return c->reportId() == stored; });
             ASSERT_NE(cover, covers.cend());
             (*cover)->deleteClicked();
             // Being pressed is not enough: the box has to be off the screen before the answer can
             // take effect.
             ASSERT_TRUE(quillon::testing::waitUntil([&] { return *pressed && !shownBox(text); },
                                                     std::chrono::seconds(30)));
             // The answer is taken at the next turn; a delete it started holds the list until done.
             QCoreApplication::processEvents();
             QCoreApplication::processEvents();
             ASSERT_TRUE(quillon::testing::waitUntil([&] { return !dialog->loading(); }, std::chrono::seconds(30)));
         },
         [&] {
             Report report;
             // The work is kept only if both sides still have it: the server returns the report
             // and the dialog still lists its cover.
             return service_->queryReport(stored, report) == 1000 &&
                    std::any_of(dialog->covers().cbegin(), dialog->covers().cend(),
                                [&](const OpenReportCover *cover) { return cover->reportId() == stored; });
         }},
        {"delete a page of the report", "Are you sure you want to delete this page?",
         [&](Qt::Key key, bool *pressed) {
             e = editor();
             e->ReceiveInitReportInterface();
             e->ReceiveNewPage();
             // The poll must be running before the page is deleted, since nothing waits after that
             // call and the key has to reach the box while it runs.
             pressWhenShown("Are you sure you want to delete this page?", key, pressed);
             e->ReceiveDeletePage();
         },
         [&] { return e->pages().size() == 2; }},
        {"end with images unsaved", "2 images are not saved.",
         [&](Qt::Key key, bool *pressed) {
             // Stands in for the program's pending work: nothing is running but two images are
             // unsaved, which gives the "2 images" in the question.
             QTools::setPendingWork([](bool &idle, int &unsaved) {
                 idle = true;
                 unsaved = 2;
             });
             e = editor();
             pressWhenShown("2 images are not saved.", key, pressed);
             // mayEnd() returns the decision itself; false means the program stays open and the
             // images are not lost.
             ended = QTools::mayEnd(e.get(), QTools::EndRoad::Close);
             // The reporter is taken out again at once, or later rows and tests would also be
             // asked about two unsaved images.
             QTools::setPendingWork(nullptr);
         },
         [&] { return !ended; }},
        {"delete a staff member", "Are you sure to delete",
         [&](Qt::Key key, bool *pressed) {
             member = Doctor();
             // The member from the first run is still on the server when the second adds one, so
             // each key uses its own name.
             member.name = key == Qt::Key_Return ? "Kept Staff R" : "Kept Staff E";
             member.password = "pw";
             member.position = "Doctor";
             ASSERT_EQ(service_->addDoctor(member), 1000);
             staff = std::make_unique<StaffManagement>(service_.get());
             staff->refreshStaffList();
             ASSERT_TRUE(quillon::testing::waitUntil([&] { return !staff->loading(); }, std::chrono::seconds(30)));
             auto *table = staff->findChild<QTableView *>("tableView");
             // Searches every cell for the new member's id, so the test does not depend on the
             // column it stands in. The row found becomes the current one, which is what the
             // delete button acts on.
             for (int row = 0; row < table->model()->rowCount(); ++row)
                 for (int column = 0; column < table->model()->columnCount(); ++column)
                     if (table->model()->index(row, column).data().toString() == member.id)
                         table->setCurrentIndex(table->model()->index(row, 0));
             ASSERT_TRUE(table->currentIndex().isValid());
             pressWhenShown("Are you sure to delete", key, pressed);
             staff->findChild<QPushButton *>("pushButton_deleteStaff")->click();
             // The delete counts as running from the question to its end, so this covers both the
             // answer and anything it started.
             ASSERT_TRUE(quillon::testing::waitUntil([&] { return !staff->deleting(); }, std::chrono::seconds(30)));
         },
         [&] {
             std::vector<Doctor> list;
             return service_->queryDoctorList(list) == 1000 &&
                    std::any_of(list.cbegin(), list.cend(), [&](const Doctor &d) { return d.id == member.id; });
         }},
        {"delete the current patient", "Are you sure to delete",
         [&](Qt::Key key, bool *pressed) {
             tool = std::make_unique<PatientTool>(service_.get(), &patients_);
             // A copy is raised to user type 1 for the patient tool; the fixture's own doctor
             // stays as it was.
             Doctor admin = doctor_;
             admin.userType = 1;
             tool->ReceiveUser(admin);
             pressWhenShown("Are you sure to delete", key, pressed);
             tool->findChild<QPushButton *>("pushButton_delete_patient")->click();
             ASSERT_TRUE(quillon::testing::waitUntil([&] { return !tool->deleting(); }, std::chrono::seconds(30)));
         },
         [&] {
             Patient onServer;
             onServer.guid = p.guid;
             Patient cached;
             // The patient has to be on the server and in the local cache; losing either one would
             // mean the delete had gone ahead.
             return service_->queryPatientById(onServer) == 1000 && onServer.guid == p.guid &&
                    patients_.GetPatient(p.guid, cached);
         }},
    };
    for (const Row &row : rows) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
            SCOPED_TRACE(std::string(row.name) + (key == Qt::Key_Return ? " / Return" : " / Escape"));
            bool pressed = false;
            row.road(key, &pressed);
            // If no box came up the work would be kept as well, so the key must really have been
            // pressed on the question.
            EXPECT_TRUE(pressed) << "the box was shown";
            EXPECT_TRUE(row.kept());
            // The poll goes first, so it cannot send keys to boxes while the widgets are taken
            // down. The widgets follow, and the next round starts with none left over.
            poll.reset();
            dialog.reset();
            e.reset();
            staff.reset();
            tool.reset();
        }
    }
}
