// The diagnosis thumbnail against the data-server stand-in: exposure bar, clicks, selection mode,
// deletion questions and the picture loaded in the background into the page's record.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Diagnose/DiagnoseInfo.h"
#include "Diagnose/DiagnosePreview.h"
#include "FullMouthFixture.h"
#include "Landing/ShellMessage.h"
#include "processing/ArrivalProcessing.h"

using quillon::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// The requests a thumbnail sent, as (command, image id).
struct Requests {
    explicit Requests(DiagnosePreview *thumb)
    {
        // The lambda keeps a pointer to this object, so a Requests must stay where it was built,
        // uncopied, while its thumbnail can still send. Signals are stored in arrival order, which
        // lets the tests index them.
        QObject::connect(thumb, &DiagnosePreview::previewCommand,
                         [this](PreviewSendCommand c, const QString &id) { sent << qMakePair(int(c), id); });
    }
    int count() const { return int(sent.size()); }
    bool isEmpty() const { return sent.isEmpty(); }
    void clear() { sent.clear(); }
    QList<QPair<int, QString>> sent;
};

Doctor userOf(int type)
{
    // Fields not set here keep their Doctor defaults. The tests vary the type alone: 1 may delete
    // a picture, 0 is refused.
    Doctor d;
    d.name = "dr.test";
    d.userType = type;
    return d;
}

class DiagnoseThumbnail : public FullMouthFixture {
protected:
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // Answering Ok here records the message in boxes_ as "title: text" and spares the test a
        // box that would wait for a user.
        ShellMessage::setWatcher([this](QMessageBox::Icon, const QString &title, const QString &text) {
            boxes_ << title + ": " + text;
            return QMessageBox::Ok;
        });
        const Patient stored = storePatient("Lind", 1);
        // The page's record as the list has it: addresses, no picture yet.
        patient_ = listed(stored.guid);
        patient_.surname = stored.surname;
        // front() needs at least one image in the listed record.
        imageId_ = patient_.images.front().id;
        model_.setService(service_.get());
        // The model's messages go into the same list as the shell's, so a test sees one sequence
        // whichever way a message came.
        model_.tipsBox = [this](const QString &title, const QString &text) { boxes_ << title + ": " + text; };
    }
    void TearDown() override
    {
        // The watcher captured this fixture and is set through a static call, so it is cleared
        // before the fixture goes away.
        ShellMessage::setWatcher(nullptr);
        FullMouthFixture::TearDown();
    }

    // A thumbnail for a record that already holds its picture (no loader), with the given source and level.
    std::unique_ptr<DiagnosePreview> loaded(const QString &source, int level, int userType = 1)
    {
        // GetImage fills a local copy, and changes reach the record through UpdateImage. All
        // thumbnails of a test point to the same patient_, so a later call to loaded() also
        // rewrites the record behind earlier thumbnails.
        Image image;
        EXPECT_TRUE(patient_.GetImage(imageId_, image));
        image.source = source;
        image.nLuminance = level;
        image.SetSmallMat(cv::Mat(30, 20, CV_8UC1, cv::Scalar(90)));
        // The flag and the small picture are set together. The flag marks the picture as present,
        // so the thumbnail built below needs no loader.
        image.smallImageLoaded = true;
        EXPECT_TRUE(patient_.UpdateImage(&image));
        return std::make_unique<DiagnosePreview>(&model_, imageId_, &patient_, service_.get(), userOf(userType));
    }
    Image record()
    {
        // Reads the record afresh, so call it again after an event instead of keeping an older
        // copy.
        Image image;
        EXPECT_TRUE(patient_.GetImage(imageId_, image));
        return image;
    }
    static void release(QWidget *w, QPoint at)
    {
        // The press point is fixed inside the thumbnail and only the release point varies, which
        // lets a test release outside the widget.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
    }

    Patient patient_;
    QString imageId_;
    DiagnoseInfo model_;
    QStringList boxes_;
};

}  // namespace

TEST(DiagnoseThumbnailBar, LevelsAndHeights)
{
    const struct {
        int stored;
        // Levels are held within 2 to 99: -1 becomes 2, 50 stays, 250 becomes 99.
        int shown;
    } levels[] = {{-1, 2}, {0, 2}, {1, 2}, {2, 2}, {50, 50}, {99, 99}, {100, 99}, {250, 99}};
    for (const auto &c : levels)
        EXPECT_EQ(DiagnosePreview::clampedLevel(c.stored), c.shown) << c.stored;
    // Heights below 51 are raised to 51 and larger ones pass through.
    EXPECT_EQ(DiagnosePreview::barHeight(40), 51);
    EXPECT_EQ(DiagnosePreview::barHeight(50), 51);
    EXPECT_EQ(DiagnosePreview::barHeight(51), 51);
    EXPECT_EQ(DiagnosePreview::barHeight(127), 127);
}

TEST_F(DiagnoseThumbnail, ExposureBarColourHeightAndToolTip)
{
    // The triples are in blue, green, red order, so red is (37, 45, 186).
    const cv::Vec3b red(37, 45, 186), orange(0, 149, 254), green(64, 201, 39), grey(40, 40, 40);
    const struct {
        int level;
        cv::Vec3b colour;
        // The expected tips equal the clamped level times 16384 / 100, cut to a whole number: -1
        // counts as 2 and gives 327, 100 counts as 99 and gives 16220. The cases sit on both sides
        // of the colour changes at 20/21, 40/41 and 80/81.
        const char *tip;
    } cases[] = {{-1, red, "327"},     {50, green, "8192"},  {100, red, "16220"}, {20, red, "3276"},
                 {21, orange, "3440"}, {40, orange, "6553"}, {41, green, "6717"}, {80, green, "13107"},
                 {81, red, "13271"}};
    for (const auto &c : cases) {
        auto thumb = loaded("Sensor", c.level);
        QLabel *dose = thumb->findChild<QLabel *>("label_dose");
        // isHidden() is used because the thumbnail is never shown: isVisible() would be false for
        // every label, while isHidden() tells whether the label itself was hidden.
        ASSERT_FALSE(dose->isHidden()) << c.level;
        EXPECT_EQ(dose->toolTip(), c.tip) << c.level;
        const QImage bar = dose->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(bar.width(), 3);
        const int rows = bar.height();
        // The bar fills from the bottom, and the division drops the remainder. With 127 rows,
        // level 50 gives 63 coloured rows, 64 to 126, and row 63 is the first grey one. Even level
        // 99 colours 125 rows, so a grey row above always exists to check.
        const int coloured = DiagnosePreview::clampedLevel(c.level) * rows / 100;
        auto at = [&](int row) {
            const QColor p = bar.pixelColor(1, row);
            // Puts the channels in the order of the expected colours.
            return cv::Vec3b(uchar(p.blue()), uchar(p.green()), uchar(p.red()));
        };
        EXPECT_EQ(at(rows - 1), c.colour) << c.level;
        EXPECT_EQ(at(rows - coloured), c.colour) << c.level;
        EXPECT_EQ(at(rows - coloured - 1), grey) << c.level;
    }
    // A 50 % bar fills half of the label's rows.
    auto half = loaded("Ostra", 50);
    const QImage bar = half->findChild<QLabel *>("label_dose")->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(bar.height(), 127);
    for (const char *source : {"Kovo", "Sensor", "Ostra"})
        EXPECT_FALSE(loaded(source, 30)->findChild<QLabel *>("label_dose")->isHidden()) << source;
    for (const char *source : {"KPSensor", "File import", ""})
        EXPECT_TRUE(loaded(source, 30)->findChild<QLabel *>("label_dose")->isHidden()) << source;
}

TEST_F(DiagnoseThumbnail, ASmallDoseLabelStillGetsFiftyOneRows)
{
    // The thumbnail's bar is the shared bar at the clamped height.
    const cv::Mat bar = makeDoseBar(DiagnosePreview::clampedLevel(50), 3, DiagnosePreview::barHeight(40));
    EXPECT_EQ(bar.rows, 51);
    // reshape(1) splits pixels into single channels, so column 1 is the second channel of the
    // first pixel, which is 40 in a grey row. The count is 50 * 51 / 100 = 25 coloured rows.
    EXPECT_EQ(cv::countNonZero(bar.reshape(1).col(1) != 40), 25);
}

TEST_F(DiagnoseThumbnail, ClicksOpenOrCloseAndSeveralReleasesSendNothing)
{
    auto thumb = loaded("Sensor", 50);
    // The size makes (30, 30) lie inside the thumbnail and (400, 30) outside.
    thumb->resize(244, 160);
    Requests commands(thumb.get());
    release(thumb.get(), QPoint(30, 30));
    // The command comes from a timer after the release, so the event loop has to run before it can
    // be counted.
    ASSERT_TRUE(waitUntil([&] { return commands.count() == 1; }, 5s));
    EXPECT_EQ(commands.sent.at(0).first, 1);
    EXPECT_EQ(commands.sent.at(0).second, imageId_);

    // Once selected, the same click sends 2 instead of 1.
    thumb->clickState();
    EXPECT_TRUE(thumb->findChild<QWidget *>("widget")->property("selected").toBool());
    release(thumb.get(), QPoint(30, 30));
    ASSERT_TRUE(waitUntil([&] { return commands.count() == 2; }, 5s));
    EXPECT_EQ(commands.sent.at(1).first, 2);
    thumb->clearClickState();
    EXPECT_FALSE(thumb->isSelected());
    EXPECT_FALSE(thumb->findChild<QWidget *>("widget")->property("selected").toBool());

    // Two releases before the timer runs: nothing. A release outside: nothing.
    commands.clear();
    release(thumb.get(), QPoint(30, 30));
    release(thumb.get(), QPoint(30, 30));
    release(thumb.get(), QPoint(400, 30));
    // Nothing signals that no command will come, so the test runs the event loop long enough for a
    // pending timer to fire.
    QTest::qWait(100);
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(DiagnoseThumbnail, SelectionModeTicksWithoutReportingAndReportsTheUsersTick)
{
    auto thumb = loaded("Sensor", 50);
    QSignalSpy choices(thumb.get(), &DiagnosePreview::SendChoiceId);
    QCheckBox *box = thumb->findChild<QCheckBox *>("checkBox");
    EXPECT_TRUE(box->isHidden());
    thumb->ReceiveMultiple_choice(2);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(thumb->findChild<QPushButton *>("pushButton_delete")->isHidden());
    // Ticking from code must stay silent, otherwise the page would take its own request for a
    // user's choice.
    EXPECT_TRUE(choices.isEmpty());
    // click() acts as the user and unticks the box set above, so the one report carries false.
    box->click();
    ASSERT_EQ(choices.count(), 1);
    EXPECT_EQ(choices.at(0).at(0).toString(), imageId_);
    EXPECT_FALSE(choices.at(0).at(1).toBool());
    // A value other than 0 and 2 leaves the box on show.
    thumb->ReceiveMultiple_choice(7);
    EXPECT_FALSE(box->isHidden());
    thumb->ReceiveMultiple_choice(0);
    EXPECT_TRUE(box->isHidden());
    EXPECT_FALSE(box->isChecked());
    // Leaving the mode unticks the box without a report, so the count stays at 1.
    EXPECT_EQ(choices.count(), 1);
}

TEST_F(DiagnoseThumbnail, DeletionAsksAndChecksPermissionAndServer)
{
    auto stranger = loaded("Sensor", 50, 0);
    Requests refused(stranger.get());
    // No answerer is set up because the refusal must come before any question.
    stranger->findChild<QPushButton *>("pushButton_delete")->click();
    EXPECT_EQ(boxes_, QStringList{"Tips: You do not have permission to delete, please contact the administrator to "
                                  "add permission"});
    EXPECT_TRUE(refused.isEmpty());

    auto thumb = loaded("Sensor", 50);
    Requests commands(thumb.get());
    {
        // The answerer lives in its own block so that its answer covers this click alone.
        BoxAnswerer no(BoxAnswerer::No);
        thumb->findChild<QPushButton *>("pushButton_delete")->click();
        EXPECT_EQ(no.texts, QStringList{"Are you sure to delete ?"});
    }
    EXPECT_TRUE(commands.isEmpty());
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        thumb->findChild<QPushButton *>("pushButton_delete")->click();
    }
    // The server is asked on the model's worker.
    ASSERT_TRUE(waitUntil([&] { return !model_.saving(); }, 10s));
    ASSERT_EQ(commands.count(), 1);
    EXPECT_EQ(commands.sent.at(0).first, 3);

    // With the server down: the model's message and no command.
    boxes_.clear();
    server_->stop();
    {
        BoxAnswerer yes(BoxAnswerer::Yes);
        thumb->findChild<QPushButton *>("pushButton_delete")->click();
        ASSERT_TRUE(waitUntil([&] { return !model_.saving(); }, 10s));
    }
    // The count is still the 1 from the successful deletion, since commands was not cleared.
    EXPECT_EQ(commands.count(), 1);
    EXPECT_EQ(boxes_, QStringList{"Tips: Server disconnected, deletion failed"});

    // Asking for information sends its command directly, with no question and with the server
    // still stopped.
    thumb->findChild<QPushButton *>("pushButton_information")->click();
    ASSERT_EQ(commands.count(), 2);
    EXPECT_EQ(commands.sent.at(1).first, 4);
}

TEST_F(DiagnoseThumbnail, PictureLoadedInTheBackgroundEntersThePagesRecord)
{
    ASSERT_FALSE(record().smallImageLoaded);
    DiagnosePreview thumb(&model_, imageId_, &patient_, service_.get(), userOf(1));
    // The constructor has already started the load. The spy can still catch the result because it
    // is delivered once the event loop runs in waitUntil.
    QSignalSpy updated(&thumb, &DiagnosePreview::SendUpdatePatient);
    EXPECT_TRUE(thumb.isLoading());
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }, 10s));
    EXPECT_EQ(updated.at(0).at(0).toString(), imageId_);
    EXPECT_FALSE(thumb.isLoading());
    EXPECT_TRUE(record().smallImageLoaded);
    EXPECT_FALSE(record().GetSmallMat().empty());
    EXPECT_FALSE(thumb.findChild<QLabel *>("label_preview")->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(DiagnoseThumbnail, AMissingPictureStartsNoSecondLoader)
{
    Image image = record();
    image.thumbnailUrl = "/files/missing";
    ASSERT_TRUE(patient_.UpdateImage(&image));
    DiagnosePreview thumb(&model_, imageId_, &patient_, service_.get(), userOf(1));
    QSignalSpy updated(&thumb, &DiagnosePreview::SendUpdatePatient);
    // The update signal is sent for a failed load too, so it does not mean that a picture arrived.
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 1; }, 10s));
    EXPECT_FALSE(record().smallImageLoaded);
    EXPECT_FALSE(thumb.isLoading()) << "the report starts no new loader";
    // Both calls would normally look for the picture. After a failure they must not start another
    // load, or each report could trigger the next request without end.
    thumb.reloadPicture();
    thumb.setPreview();
    EXPECT_FALSE(thumb.isLoading());
    QTest::qWait(100);
    EXPECT_EQ(updated.count(), 1);

    // Shown again: one more attempt.
    thumb.allowNewLoad();
    thumb.reloadPicture();
    EXPECT_TRUE(thumb.isLoading());
    ASSERT_TRUE(waitUntil([&] { return updated.count() == 2; }, 10s));
    EXPECT_FALSE(thumb.isLoading());
}

TEST_F(DiagnoseThumbnail, GoneWhileLoadingLeavesTheRecordAlone)
{
    server_->hook("/test/fault", {{"kind", "delay"}, {"path", "/files/"}, {"delayMs", 500}});
    auto thumb = std::make_unique<DiagnosePreview>(&model_, imageId_, &patient_, service_.get(), userOf(1));
    // Makes sure the load is under way, since otherwise the reset below would prove nothing.
    ASSERT_TRUE(thumb->isLoading());
    thumb.reset();
    // The delayed answer is due after about 500 ms, so 900 ms leaves time for a late result to
    // reach the record if it were still wired to it.
    QTest::qWait(900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(record().smallImageLoaded);
}
