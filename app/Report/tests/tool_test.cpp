// The report tool bar: paper size and text size in [ReportSetting], commands refused without a
// current patient, the delete button following the editor.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "Report/ReportPaper.h"
#include "Report/ReportTool.h"
#include "Report/tests/EditorFixture.h"
#include "Tools/BackgroundWrite.h"

class ReportToolTest : public EditorFixture {
protected:
    QString stored(int index) { return SettingStore().GetReportSetting().value(index); }
};

TEST_F(ReportToolTest, StoredPaperSizeOtherThanA4RewritesTheFontSize)
{
    setReportSetting("1", "0_1_2", "0_1_2_3", "8", "12");
    ReportTool tool(service_.get(), &patients_);
    EXPECT_EQ(tool.findChild<QComboBox *>("comboBox_pageSize")->currentText(), "A3");
    EXPECT_EQ(tool.findChild<QLineEdit *>("lineEdit_fontSize")->text(), "60");
    EXPECT_EQ(stored(4), "60");
}

TEST_F(ReportToolTest, StoredA4KeepsTheStoredFontSize)
{
    setReportSetting("1", "0_1_2", "0_1_2_3", "0", "12");
    ReportTool tool(service_.get(), &patients_);
    EXPECT_EQ(tool.findChild<QLineEdit *>("lineEdit_fontSize")->text(), "12");
    EXPECT_EQ(stored(4), "12");
}

TEST_F(ReportToolTest, ChoosingAPaperSizeWritesBothValuesAndRefreshesOnce)
{
    setReportSetting("1", "0_1_2", "0_1_2_3", "0", "20");
    ReportTool tool(service_.get(), &patients_);
    QSignalSpy refresh(&tool, &ReportTool::SendRefreshReport);
    tool.findChild<QComboBox *>("comboBox_pageSize")->setCurrentIndex(1);
    EXPECT_EQ(stored(3), "1");
    EXPECT_EQ(stored(4), "60");
    EXPECT_EQ(tool.findChild<QLineEdit *>("lineEdit_fontSize")->text(), "60");
    EXPECT_EQ(refresh.count(), 1);
}

TEST_F(ReportToolTest, TypedFontSizeIsWrittenAndAnEmptyOneIsNot)
{
    setReportSetting("1", "0_1_2", "0_1_2_3", "0", "20");
    ReportTool tool(service_.get(), &patients_);
    QSignalSpy refresh(&tool, &ReportTool::SendRefreshReport);
    auto *edit = tool.findChild<QLineEdit *>("lineEdit_fontSize");
    edit->clear();
    emit edit->editingFinished();
    EXPECT_EQ(stored(4), "20");
    EXPECT_EQ(refresh.count(), 0);
    edit->setText("33");
    emit edit->editingFinished();
    EXPECT_EQ(stored(4), "33");
    EXPECT_EQ(refresh.count(), 1);
}

// Typed into the box and confirmed: only a whole number of the tool bar's range is stored; other
// input is refused as typed or, when editing ends, replaced by the size in force.
TEST_F(ReportToolTest, FontSizeBoxTakesOnlyWholeNumbersOfTheRange)
{
    struct Case {
        const char *typed;
        QString shown;   // the box afterwards
        QString stored;  // FontSize afterwards
    };
    const QVector<Case> cases = {
        {"45", "45", "45"},     {"2", "2", "2"},        {"90", "90", "90"},   {"Review1", "60", "60"},
        {"0", "60", "60"},      {"1", "60", "60"},      {"95", "60", "60"},     {"-5", "5", "5"},
        {"4.5", "45", "45"},    {"", "60", "60"},       {" 30", "30", "30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        setReportSetting("1", "0_1_2", "0_1_2_3", "0", "60");
        ReportTool tool(service_.get(), &patients_);
        QSignalSpy refresh(&tool, &ReportTool::SendRefreshReport);
        auto *edit = tool.findChild<QLineEdit *>("lineEdit_fontSize");
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), c.shown);
        EXPECT_EQ(stored(4), c.stored);
        EXPECT_EQ(refresh.count(), c.stored == "60" ? 0 : 1);  // the pages change only with the size
    }
}

// A stored size that is not a whole number of the range is read as the default "60", with a log
// line; the stored text is left as it is.
TEST_F(ReportToolTest, StoredFontSizeThatIsNoSizeReadsAsTheDefault)
{
    static QStringList logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
        logged << m;
    });
    struct Case {
        QString stored;
        QString shown;
        bool log;
    };
    for (const Case &c : {Case{"Review1", "60", true}, Case{"", "60", false}, Case{"12.5", "60", true},
                          Case{"91", "60", true}, Case{"012", "60", true}, Case{"12", "12", false}}) {
        SCOPED_TRACE(c.stored.toStdString());
        logged.clear();
        setReportSetting("1", "0_1_2", "0_1_2_3", "0", c.stored);
        ReportTool tool(service_.get(), &patients_);
        EXPECT_EQ(tool.findChild<QLineEdit *>("lineEdit_fontSize")->text(), c.shown);
        EXPECT_EQ(stored(4), c.stored);
        EXPECT_EQ(ReportFont::fromText(c.stored), c.shown.toInt());
        bool found = false;
        for (const QString &line : logged)
            found = found || (line.contains("report font size") && line.contains(c.stored));
        EXPECT_EQ(found, c.log) << logged.join("\n").toStdString();
    }
    qInstallMessageHandler(previous);
}

// A text size typed in the tool bar is what the next editor window shows, on its page and in its
// tool bar: with the file on disk, with the writer still holding the file's new content, and with
// the file written for the first time while the window opens.
TEST_F(ReportToolTest, ATypedFontSizeIsWhatTheNextEditorWindowShows)
{
    currentPatient();
    const QString file = root_.path() + "/Config/HVKSetting.ini";
    const struct {
        const char *name;
        bool held;     // the writer holds every write until the window is open
        bool newFile;  // the file is gone before: its first write carries the size
    } rows[] = {{"on disk", false, false}, {"held by the writer", true, false}, {"a new file", true, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        setReportSetting("1", "0_1_2", "0_1_2_3", "0", "60");
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
        std::mutex mutex;
        std::condition_variable changed;
        bool release = !row.held;
        BackgroundWrite::setWritingHook([&](const QString &) {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return release; });
        });
        if (row.newFile) {
            ASSERT_TRUE(QFile::remove(file));
            SettingStore store;
            store.GetIpAddress_Port();  // the defaults, then the stand-in's address again
            store.UpdateIpAddress_Port("127.0.0.1", server_->portText());
        }
        {
            ReportTool tool(service_.get(), &patients_);
            auto *edit = tool.findChild<QLineEdit *>("lineEdit_fontSize");
            edit->setText("20");
            emit edit->editingFinished();
        }
        EXPECT_EQ(QFile::exists(file), !row.newFile);
        {
            auto e = editor();
            e->ReceiveInitReportInterface();
            ASSERT_FALSE(e->pages().isEmpty());
            EXPECT_EQ(e->pages().first()->reportFontSize(), 20);
            ReportTool next(service_.get(), &patients_);
            EXPECT_EQ(next.findChild<QLineEdit *>("lineEdit_fontSize")->text(), "20");
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        ASSERT_TRUE(quillon::testing::handedWritesAreOnDisk());
        BackgroundWrite::setWritingHook(nullptr);
        EXPECT_EQ(QSettings(file, QSettings::IniFormat).value("ReportSetting/FontSize").toString(), "20");
    }
}

TEST_F(ReportToolTest, CommandsAreRefusedWithoutACurrentPatient)
{
    ReportTool tool(service_.get(), &patients_);
    QSignalSpy print(&tool, &ReportTool::SendPrint);
    QSignalSpy newReport(&tool, &ReportTool::SendNewReport);
    tool.findChild<QPushButton *>("pushButton_print")->click();
    tool.findChild<QPushButton *>("pushButton_newReport")->click();
    EXPECT_EQ(print.count(), 0);
    EXPECT_EQ(newReport.count(), 0);
    EXPECT_EQ(boxes, QStringList({"Error|There is no patient currently, please add a patient!",
                                  "Error|There is no patient currently, please select a patient!"}));

    boxes.clear();
    currentPatient();
    tool.findChild<QPushButton *>("pushButton_print")->click();
    EXPECT_EQ(print.count(), 1);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(ReportToolTest, DeleteButtonFollowsTheEditorAndFitButtonsStayHidden)
{
    ReportTool tool(service_.get(), &patients_);
    tool.show();
    auto *remove = tool.findChild<QPushButton *>("pushButton_delete");
    EXPECT_FALSE(remove->isEnabled());
    tool.ReceiveDeletePageEnable(true);
    EXPECT_TRUE(remove->isEnabled());
    tool.ReceiveDeletePageEnable(false);
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(tool.findChild<QPushButton *>("pushButton_horizontal")->isVisible());
    EXPECT_FALSE(tool.findChild<QPushButton *>("pushButton_vertical")->isVisible());
}
