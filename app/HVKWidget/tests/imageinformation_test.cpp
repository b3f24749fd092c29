/*
 * Drives the image details dialog through its widgets and slots, then compares the dialog's own
 * state, the record read back through listed() and the copy held in patients_. The ImageDetails
 * tests start from one stored patient with one image, which the dialog finds by guid and image id.
 * Picture downloads and saves finish after the starting call has returned, so the tests wait on a
 * condition before they check the outcome. Settings, cache entries and the patient finder are read
 * by the dialog, so they have to be in place before it is built or the slot is called. The last
 * test needs no fixture and checks the pictures built into the program.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMovie>
#include <QSet>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "FullMouthFixture.h"
#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/OriginalPictureLoader.h"
#include "HVKWidget/imageinformation.h"

using quillon::testing::waitUntil;

namespace {

// Uses EXPECT_NE because the ASSERT_ macros need a function returning void. A wrong widget name is
// therefore reported by name and the null pointer still goes back to the caller.
template <class T>
T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// Emits the signal directly instead of simulating a mouse click, so a tooth can be pressed on a
// chart that is currently hidden. The ASSERT leaves just this helper; the calling test carries on
// after a failure.
void pressTooth(QWidget *chart, const QString &id)
{
    QPushButton *button = chart->findChild<QPushButton *>("pushButton_" + id);
    ASSERT_NE(button, nullptr) << id.toStdString();
    emit button->pressed();
}

// Stands in for the "Find a patient" dialog: picks the given patient as soon as it runs.
class FakeFinder : public QDialog {
    Q_OBJECT
public:
    FakeFinder(Patient pick, QWidget *parent) : QDialog(parent), pick_(std::move(pick)) {}
    int exec() override
    {
        // Emitted before exec() returns and without an event loop, so the receiver has the patient
        // by the time its own call to exec() comes back.
        emit SendChangePatient(pick_);
        return QDialog::Accepted;
    }
signals:
    // The finder is handed over as a plain QDialog pointer, so this signal can be found just by
    // its name and signature. Renaming it or changing the parameter would cut the connection
    // without a compile error.
    void SendChangePatient(Patient patient);

private:
    Patient pick_;
};

}  // namespace

class ImageDetails : public FullMouthFixture {
protected:
    // front() needs a non-empty image list, so the patient is stored with one image here. "Ek" in
    // the move test is stored with 0 and must not be used this way.
    void SetUp() override
    {
        FullMouthFixture::SetUp();
        patient_ = storePatient("Lind", 1);
        imageId_ = patient_.images.front().id;
    }
    // Reads through listed() and not through patients_, so that the saved record and the cache can
    // be checked separately. The result of GetImage is ignored: an image that isn't found comes
    // back as a default Image, and the caller's comparison of its fields fails.
    Image storedImage(const QString &guid)
    {
        Image image;
        listed(guid).GetImage(imageId_, &image);
        return image;
    }
    Patient patient_;
    QString imageId_;
};

TEST_F(ImageDetails, LoadsTheImageAndClosesWithoutAskingWhenUnchanged)
{
    BoxAnswerer answerer;
    ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
    EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_patient")->text(), "Ann Lind");
    EXPECT_EQ(child<QDoubleSpinBox>(&dialog, "doubleSpinBox_Voltage")->value(), 70.0);
    EXPECT_EQ(child<QDoubleSpinBox>(&dialog, "doubleSpinBox_exposureTime")->value(), 0.25);
    EXPECT_EQ(dialog.analysisText(), "Acceptable");
    EXPECT_EQ(child<QTextEdit>(&dialog, "textEdit_annotation")->toPlainText(), "fine");
    EXPECT_EQ(dialog.heldPatientType(), "Adult");
    EXPECT_EQ(dialog.heldToothLocation(), "u1");
    EXPECT_FALSE(dialog.adultChart()->isHidden());
    EXPECT_TRUE(dialog.childChart()->isHidden());
    EXPECT_EQ(child<QLabel>(&dialog, "label_type")->text(), "(Palmer)");
    // The real picture's size and depth, filled in when the download in the background ends.
    auto *details = child<QTextEdit>(&dialog, "textEdit_details");
    EXPECT_TRUE(waitUntil([&] { return details->toPlainText().contains("Image size: 40x60"); }, std::chrono::seconds(20)))
        << details->toPlainText().toStdString();
    // The stored picture has one channel of 16 bits, hence 1 x 16 and a total of 16bit.
    EXPECT_TRUE(details->toPlainText().contains("gray scale,16bit(1 x 16bit)")) << details->toPlainText().toStdString();
    EXPECT_FALSE(child<QToolButton>(&dialog, "toolButton_save")->isEnabled());
    EXPECT_FALSE(dialog.isChanged());

    auto *tree = child<QTreeWidget>(&dialog, "treeWidget");
    // Index 3 is the fourth top-level entry. Pressing it replaces the general text with one whose
    // last line is the patient's guid.
    dialog.on_treeWidget_itemPressed(tree->topLevelItem(3), 0);
    EXPECT_TRUE(child<QTextEdit>(&dialog, "textEdit_details")->toPlainText().endsWith("\n" + patient_.guid));

    QSignalSpy updated(&dialog, &ImageInformation::SendUpdateToothLocation);
    failPath("");  // nothing may be sent
    dialog.on_toolButton_clicked();
    EXPECT_TRUE(answerer.texts.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(updated.count(), 0);
}

TEST_F(ImageDetails, ThePictureIsDownloadedOnceAndKeptInTheCache)
{
    // Declared outside the block because the first dialog is destroyed at its end. What the second
    // opening shows can then come from the cache alone, not from a dialog that is still alive.
    QString first;
    {
        ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
        auto *details = child<QTextEdit>(&dialog, "textEdit_details");
        ASSERT_TRUE(waitUntil([&] { return details->toPlainText().contains("40x60"); }, std::chrono::seconds(20)));
        first = details->toPlainText();
    }
    Patient cached;
    Image image;
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &cached) && cached.GetImage(imageId_, &image));
    EXPECT_EQ(image.GetOriginalMat().size(), cv::Size(40, 60));

    // Opened again: read from the cache at once, nothing is downloaded.
    ImageInformation again(service_.get(), &patients_, patient_.guid, imageId_);
    // Compared without any wait: the text must be complete when the constructor returns. A
    // download started here would show the loading text first and leave a pending entry in the
    // loader.
    EXPECT_EQ(child<QTextEdit>(&again, "textEdit_details")->toPlainText(), first);
    EXPECT_EQ(OriginalPictureLoader::instance()->pendingCount(), 0);
}

// A picture server that takes the request and never answers: the dialog opens at once and
// says the size is loading; a second opening joins the running download.
TEST_F(ImageDetails, OpensAtOnceAgainstASilentPictureServerAndDownloadsOnce)
{
    QTcpServer silent;
    // No port is given, so the system picks a free one; serverPort() below puts it into the
    // picture's URL.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied
        // and each socket counted. The sockets remain children of the server, which the clean-up
        // further down relies on.
        while (silent.nextPendingConnection())
            ++connections;  // kept open by the server, never answered
    });
    Patient cached;
    Image image;
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &cached) && cached.GetImage(imageId_, &image));
    image.originalImageUrl = QString("http://127.0.0.1:%1/pictures/original.png").arg(silent.serverPort());
    // The URL is changed in the cache before a dialog has loaded the picture, so both openings
    // have to ask the silent server for it.
    ASSERT_TRUE(patients_.UpdatePatientImage(patient_.guid, image));

    // The first dialog is destroyed at the end of its turn while its download is still pending.
    // The second must find that download and join it, so the count stays at 1.
    for (int opening = 0; opening < 2; ++opening) {
        QElapsedTimer clock;
        clock.start();
        ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
        EXPECT_LT(clock.elapsed(), 5000) << opening;
        const QString general = child<QTextEdit>(&dialog, "textEdit_details")->toPlainText();
        EXPECT_TRUE(general.contains("Image size: loading")) << general.toStdString();
        EXPECT_TRUE(waitUntil([&] { return connections == 1; }, std::chrono::seconds(10))) << opening;
    }
    // The wait above ends as soon as the first connection arrives. These 200 ms give a wrongly
    // started second one time to show up.
    QTest::qWait(200);
    EXPECT_EQ(connections, 1);

    // The server goes away: the download ends without a picture, and the cache holds none.
    silent.close();
    // close() just stops listening; accepted sockets stay open. Deleting them is what breaks the
    // connection and lets the download end.
    qDeleteAll(silent.findChildren<QTcpSocket *>());
    // The loader is one instance shared by the whole process, so waiting for 0 also keeps this
    // download from running on into the next test.
    ASSERT_TRUE(waitUntil([] { return OriginalPictureLoader::instance()->pendingCount() == 0; }, std::chrono::seconds(30)));
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &cached) && cached.GetImage(imageId_, &image));
    EXPECT_TRUE(image.GetOriginalMat().empty());
}

TEST_F(ImageDetails, EditSaveAndReset)
{
    ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
    QSignalSpy updated(&dialog, &ImageInformation::SendUpdateToothLocation);

    // Each press toggles a tooth in the held list, starting from the stored "u1": u2 gives u1_u2,
    // u3 gives u1_u2_u3, and the second u3 takes it out again, leaving u1_u2.
    pressTooth(dialog.adultChart(), "u2");
    pressTooth(dialog.adultChart(), "u3");
    pressTooth(dialog.adultChart(), "u3");  // twice: as before
    EXPECT_EQ(dialog.heldToothLocation(), "u1_u2");
    child<QDoubleSpinBox>(&dialog, "doubleSpinBox_Voltage")->setValue(65.5);
    dialog.on_toolButton_good_clicked();
    child<QTextEdit>(&dialog, "textEdit_annotation")->setPlainText("caries 26");
    EXPECT_TRUE(child<QToolButton>(&dialog, "toolButton_save")->isEnabled());

    // Reset brings back the stored values.
    dialog.on_toolButton_giveup_clicked();
    EXPECT_EQ(dialog.heldToothLocation(), "u1");
    EXPECT_EQ(child<QDoubleSpinBox>(&dialog, "doubleSpinBox_Voltage")->value(), 70.0);
    EXPECT_EQ(dialog.analysisText(), "Acceptable");
    EXPECT_FALSE(dialog.isChanged());
    EXPECT_FALSE(child<QToolButton>(&dialog, "toolButton_giveup")->isEnabled());

    // A tooth on the other chart starts a new location of that type.
    pressTooth(dialog.childChart(), "u6");
    EXPECT_EQ(dialog.heldPatientType(), "Child");
    EXPECT_EQ(dialog.heldToothLocation(), "u6");
    // The edits are made again because the reset above has dropped them.
    child<QDoubleSpinBox>(&dialog, "doubleSpinBox_Voltage")->setValue(65.5);
    dialog.on_toolButton_UnAcceptable_clicked();
    child<QTextEdit>(&dialog, "textEdit_annotation")->setPlainText("caries 26");
    dialog.on_toolButton_save_clicked();
    // The slot returns while the request is still under way. This has to be checked before the
    // event loop runs again, since the answer could arrive there and end the saving state.
    EXPECT_TRUE(dialog.isSaving());
    EXPECT_FALSE(child<QToolButton>(&dialog, "toolButton_save")->isEnabled()) << "the save waits for its answer";
    ASSERT_TRUE(waitUntil([&] { return !dialog.isSaving(); }, std::chrono::seconds(20)));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Exactly one signal for the save: the presses and the reset before it must not have sent any.
    ASSERT_EQ(updated.count(), 1);
    EXPECT_EQ(updated.at(0), (QList<QVariant>{imageId_, "Child", "u6"}));

    const Image stored = storedImage(patient_.guid);
    EXPECT_EQ(stored.patientType, "Child");
    EXPECT_EQ(stored.toothLocation, "u6");
    EXPECT_EQ(stored.voltage, "65.5");
    // Not edited in this test: the save must carry untouched values along unchanged.
    EXPECT_EQ(stored.exposureTime, "0.25");
    EXPECT_EQ(stored.imageAnalysis, "UnAcceptable");
    EXPECT_EQ(stored.annotation, "caries 26");
    Patient cached;
    Image cachedImage;
    // The cache has to follow the save as well, since the next dialog takes its image from there.
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &cached) && cached.GetImage(imageId_, &cachedImage));
    EXPECT_EQ(cachedImage.toothLocation, "u6");
}

TEST_F(ImageDetails, RefusedSaveKeepsDialogOpenAndClosingAsks)
{
    BoxAnswerer answerer(BoxAnswerer::Yes);
    ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
    // A new QDialog already has result 0, which equals Rejected. With -1 set, an unchanged result
    // proves that the dialog has not been closed.
    dialog.setResult(-1);
    // Clicking the rating that is already set clears it: "Acceptable" becomes "No Analysis", which
    // counts as a change.
    dialog.on_toolButton_Acceptable_clicked();  // deselects the stored rating
    EXPECT_EQ(dialog.analysisText(), "No Analysis");

    // The fault stays in force until clearFaults(), so it hits both the save button and the save
    // started by closing.
    failPath("/image/update");
    dialog.on_toolButton_save_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isSaving(); }, std::chrono::seconds(20)));
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.at(0), "Modify failed, maybe server connection failed");
    EXPECT_EQ(dialog.result(), -1);
    EXPECT_TRUE(dialog.isChanged());

    // Closing asks; "Yes" saves, and a refusal keeps the dialog open again.
    dialog.on_toolButton_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isSaving(); }, std::chrono::seconds(20)));
    // One text from the first refusal, then two from closing: the question at index 1 and the
    // second failure message at index 2.
    ASSERT_EQ(answerer.texts.size(), 3);
    EXPECT_EQ(answerer.texts.at(1), "Do you want to save the changes?");
    EXPECT_EQ(dialog.result(), -1);
    clearFaults();
    dialog.on_toolButton_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isSaving(); }, std::chrono::seconds(20)));
    // A save started by closing ends in Rejected even when it succeeds; the save button ends in
    // Accepted. Callers can't tell from Rejected that nothing was stored.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(storedImage(patient_.guid).imageAnalysis, "No Analysis");

    // "No" discards.
    ImageInformation second(service_.get(), &patients_, patient_.guid, imageId_);
    second.on_toolButton_good_clicked();
    // With "No" the slot closes the dialog at once and sends no save, so no wait is needed before
    // the checks.
    answerer.setAnswer(BoxAnswerer::No);
    second.on_toolButton_clicked();
    EXPECT_EQ(second.result(), QDialog::Rejected);
    EXPECT_EQ(storedImage(patient_.guid).imageAnalysis, "No Analysis");
}

TEST_F(ImageDetails, MovesImageToAnotherPatient)
{
    const Patient target = storePatient("Ek", 0);
    // The finder is set for the class, not for one dialog, so it must be in place before the
    // choose button is clicked. The lambda captures local variables by reference and may not
    // outlive this test.
    ImageInformation::setPatientFinder([&](Service *, Patients *, std::vector<QString> *guids, QString current,
                                           QWidget *parent) -> QDialog * {
        // Both stored patients, "Lind" and "Ek", are offered, with the present owner named
        // separately.
        EXPECT_EQ(guids->size(), 2u);
        EXPECT_EQ(current, patient_.guid);
        return new FakeFinder(target, parent);
    });
    ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
    QSignalSpy listChanged(&dialog, &ImageInformation::SendUpdateImageList);
    dialog.on_toolButton_choosePatient_clicked();
    // Taken out right after its single use, so that no later test calls a lambda whose captured
    // objects are gone.
    ImageInformation::setPatientFinder(nullptr);
    // Choosing a patient just marks the move and shows the new name; the image changes owner when
    // the dialog is saved.
    EXPECT_TRUE(dialog.isMovePending());
    EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_patient")->text(), "Ann Ek");

    // A patient without guid is no target.
    Patient nobody;
    dialog.ReceiveChangePatient(nobody);
    EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_patient")->text(), "Ann Ek");

    dialog.on_toolButton_save_clicked();
    ASSERT_TRUE(waitUntil([&] { return !dialog.isSaving(); }, std::chrono::seconds(20)));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(listChanged.count(), 1);
    // The image keeps its id under the new patient. It must then be gone from the old one twice
    // over: in the listed record and in the cache.
    EXPECT_EQ(storedImage(target.guid).id, imageId_);
    EXPECT_TRUE(listed(patient_.guid).images.empty());
    Patient source;
    Image gone;
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &source));
    EXPECT_FALSE(source.GetImage(imageId_, &gone));
}

TEST_F(ImageDetails, TextLimitByLanguageAndXrayBlockByEdition)
{
    struct Case {
        const char *language;
        const char *edition;
        int limit;
        // Whether the dose field and the two labels checked with it are expected to be visible;
        // just edition "3" among these cases hides them.
        bool xray;
        const char *toothCode;
        // A known code is shown in brackets, such as "(FDI)". An empty or unknown one, such as
        // "XYZ", falls back to "Palmer" without brackets.
        const char *shownCode;
    };
    for (const Case &c : {Case{"EN", "0", 500, true, "FDI", "(FDI)"}, Case{"CH", "3", 200, false, "UNS", "(UNS)"},
                          Case{"EN", "2", 500, true, "", "Palmer"}, Case{"EN", "1", 500, true, "XYZ", "Palmer"}}) {
        SettingStore().GetBaseSetting();
        ASSERT_TRUE(SettingStore().UpdateBaseSetting({"", "", c.toothCode}));
        SettingStore().UpdateLanguageSetting(c.language);
        QSettings oem(QDir(root_.path()).filePath("Config/HVKOEM.ini"), QSettings::IniFormat);
        oem.setValue("Logo/logo", c.edition);
        // QSettings may hold written values back for a while; sync() puts them into the file
        // before the dialog is built and its edition is read.
        oem.sync();
        ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
        // Needed for the isVisible() checks below: a child widget reports false as long as its
        // window has not been shown.
        dialog.show();
        EXPECT_EQ(dialog.textLimit(), c.limit) << c.language;
        EXPECT_EQ(child<QLabel>(&dialog, "label_type")->text(), c.shownCode) << c.toothCode;
        auto *comment = child<QTextEdit>(&dialog, "textEdit_annotation");
        // 600 characters exceed both limits, so the text must be cut to 200 or 500, even when it
        // is set by code and not typed.
        comment->setPlainText(QString(600, QChar('x')));
        EXPECT_EQ(comment->toPlainText().size(), c.limit) << c.language;
        EXPECT_EQ(child<QDoubleSpinBox>(&dialog, "doubleSpinBox_dose")->isVisible(), c.xray) << c.edition;
        EXPECT_EQ(child<QLabel>(&dialog, "label_4")->isVisible(), c.xray) << c.edition;
        EXPECT_EQ(child<QLabel>(&dialog, "label_16")->isVisible(), c.xray) << c.edition;
        // The language also decides the name's order: family name first and no space for "CH",
        // given name first with a space for "EN".
        EXPECT_EQ(child<QLineEdit>(&dialog, "lineEdit_patient")->text(),
                  QString(c.language) == "CH" ? "LindAnn" : "Ann Lind");
    }
}

TEST_F(ImageDetails, MissingImageIsReportedAndClosesTheDialog)
{
    // Created before the dialog because the message box already appears inside the dialog's
    // constructor.
    BoxAnswerer answerer;
    ImageInformation dialog(service_.get(), &patients_, patient_.guid, "424242");
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts.at(0), "Image does not exist,Or the server connection fails");
    // exec() must return by itself here. A dialog that stayed open would block the test, as
    // nothing in it closes the window.
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST_F(ImageDetails, ImageWithoutPatientTypeOpensOnChildChart)
{
    Patient cached;
    ASSERT_TRUE(patients_.GetPatient(patient_.guid, &cached));
    Image image;
    ASSERT_TRUE(cached.GetImage(imageId_, &image));
    image.patientType.clear();
    image.toothLocation.clear();
    // The image was fetched into a separate object, so the cleared fields go back in two steps:
    // into the patient copy here, then into patients_ with UpdatePatient.
    cached.UpdateImage(&image);
    ASSERT_TRUE(patients_.UpdatePatient(cached));

    ImageInformation dialog(service_.get(), &patients_, patient_.guid, imageId_);
    EXPECT_TRUE(dialog.adultChart()->isHidden());
    EXPECT_FALSE(dialog.childChart()->isHidden());
    EXPECT_TRUE(dialog.heldPatientType().isEmpty());
    // The first press takes its chart's type.
    pressTooth(dialog.childChart(), "d7");
    EXPECT_EQ(dialog.heldPatientType(), "Child");
    EXPECT_EQ(dialog.heldToothLocation(), "d7");
    // Switching charts changes what is shown but not what is held: the type stays "Child" while
    // the adult chart is visible, because no tooth was pressed there.
    dialog.ReceivePatientTypeClicked("adult");
    EXPECT_FALSE(dialog.adultChart()->isHidden());
    EXPECT_EQ(dialog.heldPatientType(), "Child");
}

#include "imageinformation_test.moc"

// The pictures the details dialog and the full-mouth pages name are in the program, and the
// thumbnails' placeholder is in the build's data root.
TEST(ShippedPictures, FormsFindTheirPictures)
{
    // Resource paths are looked up at run time, so a wrong name or a picture left out of the build
    // compiles and just gives a null QImage.
    const char *const pictures[] = {
        ":/patient/images/patient/clear.png",
        "://patient_icon/images/icon/good.png",
        "://patient_icon/images/icon/good_click.png",
        "://patient_icon/images/icon/Acceptable.png",
        "://patient_icon/images/icon/Acceptable_click.png",
        "://patient_icon/images/icon/UnAcceptable.png",
        "://patient_icon/images/icon/UnAcceptable_click.png",
        ":/patient/images/patient/up.png",
        ":/patient/images/patient/down.png",
        ":/patient/images/patient/left.png",
        ":/patient/images/patient/right.png",
        ":/patient/images/patient/scroll_up.png",
        ":/patient/images/patient/scroll_up_hover.png",
        ":/patient/images/patient/scroll_down.png",
        ":/patient/images/patient/scroll_down_hover.png",
    };
    for (const char *name : pictures)
        EXPECT_FALSE(QImage(QString::fromLatin1(name)).isNull()) << name;
    // Selected and plain rating buttons look different.
    for (const char *rating : {"good", "Acceptable", "UnAcceptable"}) {
        const QString base = QStringLiteral("://patient_icon/images/icon/%1").arg(rating);
        // Also fails when both pictures are null, since two null images compare equal.
        EXPECT_NE(QImage(base + ".png"), QImage(base + "_click.png")) << rating;
    }

    // The loading animation turns: eight frames, each lighting another dot.
    QMovie movie(":/patient/images/patient/13.gif");
    ASSERT_TRUE(movie.isValid());
    EXPECT_EQ(movie.frameCount(), 8);
    QSet<QByteArray> frames;
    for (int i = 0; i < movie.frameCount(); ++i) {
        ASSERT_TRUE(movie.jumpToFrame(i));
        // One fixed format makes the bytes of different frames comparable. A row takes 48 x 3 =
        // 144 bytes, a multiple of 4, so there are no padding bytes that could make equal frames
        // look different.
        const QImage frame = movie.currentImage().convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(frame.size(), QSize(48, 48));
        // QByteArray copies the 144 x 48 = 6912 bytes, so the set stays valid after the frame is
        // gone.
        frames.insert(QByteArray(reinterpret_cast<const char *>(frame.constBits()), int(frame.sizeInBytes())));
    }
    // The set drops equal entries, so eight entries mean that no two frames are alike.
    EXPECT_EQ(frames.size(), 8);

    // The placeholder thumbnail, read from the build's data root as the image browser does.
    Global::setDataRoot(QStringLiteral(QUILLON_TEST_BIN_DIR));
    Patient patient;
    Image image;
    // The id has to be set before the image is appended, because it is the key for fetching the
    // image again after loading.
    image.id = "1";
    patient.AppendImage(image);
    EXPECT_TRUE(Service(nullptr).loadDemoImage(&patient));
    ASSERT_TRUE(patient.GetImage("1", &image));
    // Three channels of 8 bits each. An empty matrix would not have this type, so the check also
    // shows that a picture was stored in the image.
    EXPECT_EQ(image.GetSmallMat().type(), CV_8UC3);
    // The data root is global state and would otherwise stay pointed at the build directory for
    // tests that run later.
    Global::setDataRoot(QString());
}
