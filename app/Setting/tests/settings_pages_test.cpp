// What each settings page writes to the configuration files, and when.
#include <QCheckBox>
#include <QColorDialog>
#include <QInputDialog>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QSpinBox>
#include <QToolButton>
#include <QTranslator>
#include <QTabWidget>
#include <memory>

#include "PageFixture.h"
#include "Setting/SettingInterface.h"
#include "Setting/SettingInterfaceBasic.h"
#include "Setting/SettingInterfaceDICOM.h"
#include "Setting/SettingInterfaceDevice.h"
#include "Setting/SettingInterfaceIp.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/XRaySource.h"

using Pages = PageFixture;

// ---- X-ray source dialog -------------------------------------------------------------------------

TEST_F(Pages, XRaySourceSnapsStoredValuesAndOkWritesThem)
{
    // One round of the dialog: the three stored texts it opens with, the radio buttons that must
    // then be checked, and the texts OK must leave in the files. The stored and written texts are
    // kept apart because the dialog maps an off-list value onto one of its buttons.
    struct Case {
        QString dcac, voltage, electric;
        QString checkedType, checkedVoltage, checkedElectric;  // object names
        QString writtenType, writtenVoltage, writtenElectric;
    };
    // Off-list numbers go up to the next step, not to the nearest: 62 becomes 65 although 60 is
    // closer, and 0.3 becomes 0.5 although 0.2 is closer. Above the top step the top one is taken,
    // 95 giving 80. Text that is no number, and 0, give the defaults 70 and 2.0. The type is
    // compared with case, so "dc" is not DC and ends as AC.
    const QList<Case> cases = {
        {"DC", "62", "0.3", "radioButton_dc", "radioButton_65", "radioButton_05", "DC", "65", "0.5"},
        {"dc", "abc", "2.5", "radioButton_ac", "radioButton_70", "radioButton_30", "AC", "70", "3.0"},
        {"AC", "0", "0", "radioButton_ac", "radioButton_70", "radioButton_20", "AC", "70", "2.0"},
        {"DC", "95", "0.1", "radioButton_dc", "radioButton_80", "radioButton_02", "DC", "80", "0.2"},
        {"DC", "60", "1", "radioButton_dc", "radioButton_60", "radioButton_10", "DC", "60", "1.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.dcac + "/" + c.voltage + "/" + c.electric).toStdString());
        SettingStore store;
        // Both reads are made for their effect on the files, as their results are dropped. They
        // come before the setIni calls, so nothing the store writes while reading can replace the
        // values of the case.
        store.GetDCACSetting();
        store.GetParameterSetting();
        setIni("HVKXRaySetting.ini", "DCAC/dcac", c.dcac);
        // Seeded with 0 so that the 1 expected after OK can only come from the dialog.
        setIni("HVKXRaySetting.ini", "FirstUse/firstUse", "0");
        setIni("HVKSetting.ini", "Parameter/voltage", c.voltage);
        setIni("HVKSetting.ini", "Parameter/electric", c.electric);
        // Exposure and dose have no button in this test. They are seeded to show that OK leaves
        // their neighbours in the same group alone, down to the text form: "0.00" must not come
        // back as "0".
        setIni("HVKSetting.ini", "Parameter/expose", "1.25");
        setIni("HVKSetting.ini", "Parameter/dose", "0.00");
        XRaySource dialog;
        for (const QString &name : {c.checkedType, c.checkedVoltage, c.checkedElectric})
            EXPECT_TRUE(child<QRadioButton>(&dialog, name.toLatin1())->isChecked()) << name.toStdString();
        // The spy is attached after construction, so it counts what OK causes and not what filling
        // the dialog may emit.
        QSignalSpy changed(&dialog, &XRaySource::SendxRaySourceChange);
        child<QPushButton>(&dialog, "pushButton_ok")->click();
        // The click may return before the dialog has finished, so the test waits for the signal
        // before it reads the files. The count is then checked again, because the wait would also
        // pass with two signals.
        EXPECT_TRUE(answered([&] { return changed.count() > 0; })) << "the dialog never ended";
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(ini("HVKXRaySetting.ini", "FirstUse/firstUse"), "1");
        EXPECT_EQ(ini("HVKXRaySetting.ini", "DCAC/dcac"), c.writtenType);
        EXPECT_EQ(ini("HVKSetting.ini", "Parameter/voltage"), c.writtenVoltage);
        EXPECT_EQ(ini("HVKSetting.ini", "Parameter/electric"), c.writtenElectric);
        EXPECT_EQ(ini("HVKSetting.ini", "Parameter/expose"), "1.25");
        EXPECT_EQ(ini("HVKSetting.ini", "Parameter/dose"), "0.00");
    }
}

// Runs the same three choices twice, once ended by Cancel and once by OK, so the written values
// can be put down to OK and not to the clicks on the radio buttons.
TEST_F(Pages, XRaySourceChoiceIsWrittenAndCancelWritesNothing)
{
    SettingStore store;
    store.GetDCACSetting();
    store.GetParameterSetting();
    {
        // The inner block destroys the cancelled dialog before the second one is built, which
        // therefore has to start from the files and not from leftover choices.
        XRaySource dialog;
        child<QRadioButton>(&dialog, "radioButton_ac")->click();
        child<QRadioButton>(&dialog, "radioButton_75")->click();
        child<QRadioButton>(&dialog, "radioButton_02")->click();
        // Taken after the three clicks, so the comparison below is about Cancel by itself.
        const auto before = snapshot();
        QSignalSpy changed(&dialog, &XRaySource::SendxRaySourceChange);
        child<QPushButton>(&dialog, "pushButton_cancel")->click();
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    XRaySource dialog;
    child<QRadioButton>(&dialog, "radioButton_ac")->click();
    child<QRadioButton>(&dialog, "radioButton_75")->click();
    child<QRadioButton>(&dialog, "radioButton_02")->click();
    child<QPushButton>(&dialog, "pushButton_ok")->click();
    // QDialog::result() starts out as Rejected, so waiting for Accepted cannot succeed before OK
    // has been handled.
    EXPECT_TRUE(answered([&] { return dialog.result() == QDialog::Accepted; })) << "the dialog never ended";
    EXPECT_EQ(ini("HVKXRaySetting.ini", "DCAC/dcac"), "AC");
    EXPECT_EQ(ini("HVKSetting.ini", "Parameter/voltage"), "75");
    EXPECT_EQ(ini("HVKSetting.ini", "Parameter/electric"), "0.2");
}

// ---- image-processing page --------------------------------------------------------------------------

TEST_F(Pages, ProcessingFirstHideRewritesOnlyTheToolOrder)
{
    // The spy is connected before the page is filled, so the zero expected at the end covers the
    // filling as well as the hide.
    SettingInterfaceProcessing page;
    QSignalSpy sizes(&page, &SettingInterfaceProcessing::SendMagnifierFlash);
    page.ReceiveInitProcessing();
    EXPECT_TRUE(child<QCheckBox>(&page, "checkBox_enhance")->isChecked());
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_magnifier")->currentIndex(), 1);
    // Taken after the page is filled: whatever filling writes belongs to the starting state, and
    // the difference to the later snapshot is the work of hideAndSave().
    const auto before = snapshot();
    page.hideAndSave();
    auto after = snapshot();
    // The tool list is written back in the order of the page, which is not numeric: 16 and 15
    // stand before 13. That is why a hide without an edit can still change this file.
    EXPECT_EQ(ini("HVKSetting.ini", "DiagnosticTools/tools"), "6_16_15_13_14_17");
    // HVKSetting.ini is taken out of both snapshots because its tool list may change. What remains
    // must be equal, which proves that no other file was touched or created; the settings inside
    // HVKSetting.ini are checked one by one below.
    after.remove("Config/HVKSetting.ini");
    auto rest = before;
    rest.remove("Config/HVKSetting.ini");
    EXPECT_EQ(after, rest);
    EXPECT_EQ(ini("HVKSetting.ini", "Aperture/flash"), "1");
    EXPECT_EQ(ini("HVKSetting.ini", "Enhance/enhance"), "1");
    EXPECT_EQ(sizes.count(), 0);
    // Nothing changed since: a second hide writes nothing at all.
    const auto settled = snapshot();
    page.hideAndSave();
    EXPECT_EQ(snapshot(), settled);
}

// Follows two kinds of write: an out-of-range enhance value is corrected while the page is being
// filled, whereas the sizes wait for the hide and are announced by a signal once per change.
TEST_F(Pages, ProcessingCorrectsEnhanceAtOnceAndWritesChangedSizesOnce)
{
    SettingStore().GetEnhanceSetting();
    // 5 is no valid enhance value. It must already read 1 after ReceiveInitProcessing(), before a
    // hide has taken place.
    setIni("HVKSetting.ini", "Enhance/enhance", "5");
    SettingInterfaceProcessing page;
    QSignalSpy sizes(&page, &SettingInterfaceProcessing::SendMagnifierFlash);
    page.ReceiveInitProcessing();
    EXPECT_EQ(ini("HVKSetting.ini", "Enhance/enhance"), "1");

    // The combo index is what gets stored: flash at index 2 is written as "2", while the untouched
    // magnifier at index 1 stays "1". The signal carries both, magnifier first, even though just
    // one of them changed.
    child<QComboBox>(&page, "comboBox_flash")->setCurrentIndex(2);
    page.hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "Aperture/magnifier"), "1");
    EXPECT_EQ(ini("HVKSetting.ini", "Aperture/flash"), "2");
    ASSERT_EQ(sizes.count(), 1);
    EXPECT_EQ(sizes.at(0).at(0).toStringList(), (QStringList{"1", "2"}));
    // The first hide has to make the new sizes the page's reference values; otherwise this second
    // hide would announce the same change again.
    page.hideAndSave();
    EXPECT_EQ(sizes.count(), 1);

    // Unchecking HD writes 0; "Fine" writes 2.
    child<QCheckBox>(&page, "checkBox_enhance")->setChecked(false);
    // The page is never shown here, so isVisible() would be false in either case. isVisibleTo()
    // tells whether the box would appear if the page did.
    EXPECT_FALSE(child<QComboBox>(&page, "comboBox")->isVisibleTo(&page));
    page.hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "Enhance/enhance"), "0");
    // The value 0 is taken by the unchecked box, so the entries of the combo are stored one higher
    // than their index: index 1 becomes "2".
    child<QCheckBox>(&page, "checkBox_enhance")->setChecked(true);
    child<QComboBox>(&page, "comboBox")->setCurrentIndex(1);
    page.hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "Enhance/enhance"), "2");
}

// Stored colours that don't fit are replaced on the swatch but not in the file. A write needs a
// colour picked in the dialog.
TEST_F(Pages, ProcessingMeasureColourTextsAndPick)
{
    struct Case {
        QString stored;
        QString swatch;  // the swatch's colour
    };
    // A part above 255 wraps around instead of being clipped: 300 - 256 = 44, hence rgb(44,0,0). A
    // text with two parts instead of three is not a colour and shows as white.
    for (const Case &c : QList<Case>{{"300_0_0", "rgb(44,0,0)"}, {"12_34", "rgb(255,255,255)"}, {"", "rgb(255,255,0)"}}) {
        SCOPED_TRACE(c.stored.toStdString());
        SettingStore().GetMeasureColorSetting();
        setIni("HVKMeasureColor.ini", "MeasureColor/color", c.stored);
        SettingInterfaceProcessing page;
        page.ReceiveInitProcessing();
        EXPECT_TRUE(child<QLabel>(&page, "label_color")->styleSheet().contains("background:" + c.swatch));
        // The swatch may now differ from the stored text, yet this hide must not write the
        // replacement back.
        page.hideAndSave();
        EXPECT_EQ(ini("HVKMeasureColor.ini", "MeasureColor/color"), c.stored) << "nothing written until a pick";
    }
    SettingInterfaceProcessing page;
    page.ReceiveInitProcessing();
    // Registered before the click, because the handler must already be waiting when the dialog
    // opens. Accepting matters as well as setting the colour, since the current colour of a
    // cancelled dialog is not a pick.
    whenModal<QColorDialog>([](QColorDialog *d) { d->setCurrentColor(Qt::red); d->accept(); });
    child<QToolButton>(&page, "toolButton_measure")->click();
    page.hideAndSave();
    EXPECT_EQ(ini("HVKMeasureColor.ini", "MeasureColor/color"), "255_0_0");
}

// The stored list is filtered through the tools the page knows and then written in page order, so
// it can be repaired by opening and hiding the page.
TEST_F(Pages, ProcessingToolListKeepsKnownToolsInPageOrder)
{
    // "2_2" loses its duplicate. In "25_06__3" the 25 is no known tool, "06" is not accepted as 6
    // and the empty part is dropped, leaving 3. The last pair shows the order of the page, where 0
    // comes after 9 and before 13.
    for (const auto &c : QList<QPair<QString, QString>>{{"2_2", "2"}, {"25_06__3", "3"}, {"0_21_4_17_9_13_1", "1_4_9_0_13_17_21"}}) {
        SCOPED_TRACE(c.first.toStdString());
        SettingStore().GetDiagnosticToolsSetting();
        setIni("HVKSetting.ini", "DiagnosticTools/tools", c.first);
        SettingInterfaceProcessing page;
        page.ReceiveInitProcessing();
        page.hideAndSave();
        EXPECT_EQ(ini("HVKSetting.ini", "DiagnosticTools/tools"), c.second);
    }
}

// The page asks through a signal whose bool reference the receiver fills in, and shows its message
// when the answer is true.
TEST_F(Pages, ProcessingSaveShowsTheAnswerOfTheDiagnosisPage)
{
    SettingInterfaceProcessing page;
    page.ReceiveInitProcessing();
    // This local hides the fixture's member of the same name, which the DICOM tests use to answer
    // message boxes.
    bool answer = false;
    // The slot writes through the reference, so it must run as a direct call: the page reads the
    // flag as soon as the emit returns. Capturing the local by reference lets the test change the
    // answer between two clicks.
    QObject::connect(&page, &SettingInterfaceProcessing::SendImageCorrection, [&answer](bool &ok) { ok = answer; });
    child<QPushButton>(&page, "pushButton_set")->click();
    EXPECT_EQ(child<QLabel>(&page, "label_save")->text(), "");
    answer = true;
    child<QPushButton>(&page, "pushButton_set")->click();
    // The text is awaited and not read at once, since it need not be there when click() returns.
    EXPECT_TRUE(answered([&] { return !child<QLabel>(&page, "label_save")->text().isEmpty(); }));
    EXPECT_EQ(child<QLabel>(&page, "label_save")->text(), "Save successfully, please restart the software");
}

// ---- basic page -------------------------------------------------------------------------------------

TEST_F(Pages, BasicLanguageIsWrittenOnlyAtDestructionAndOnlyWhenChanged)
{
    SettingStore store;
    EXPECT_EQ(store.GetLanguageSetting(), "EN");
    {
        // Held by a pointer because the moment of destruction is what is being tested: reset()
        // stands for closing the page.
        auto page = std::make_unique<SettingInterfaceBasic>();
        page->ReceiveInitSettingInterfaceBasic();
        QComboBox *chooser = child<QComboBox>(page.get(), "comboBox_change_langue");
        EXPECT_EQ(chooser->currentIndex(), 1);
        // Setting a combo index in code does not emit activated(), which Qt keeps for choices made
        // by the user. The test therefore emits it by hand, here with the entry that is already
        // current, so no restart may be offered.
        emit chooser->activated(1);
        EXPECT_FALSE(child<QPushButton>(page.get(), "pushButton_restart")->isVisibleTo(page.get()));
        page.reset();
        EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/Language"), "EN");
    }
    auto page = std::make_unique<SettingInterfaceBasic>();
    page->ReceiveInitSettingInterfaceBasic();
    QComboBox *chooser = child<QComboBox>(page.get(), "comboBox_change_langue");
    // Both steps are needed: the index gives the page the new choice and the signal tells it that
    // a user made it.
    chooser->setCurrentIndex(0);
    emit chooser->activated(0);
    EXPECT_TRUE(child<QPushButton>(page.get(), "pushButton_restart")->isVisibleTo(page.get()));
    EXPECT_EQ(child<QLabel>(page.get(), "label_tips")->text(), "You need to restart the propram!");
    // A hide writes other settings of this page but must leave the language as it was; the new
    // value reaches the file with the reset() below.
    page->hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/Language"), "EN");
    page.reset();
    EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/Language"), "CH");
}

// An unknown tooth code is replaced on the page at once and in the file at the first hide. Later
// hides write just the group that changed.
TEST_F(Pages, BasicToothCodeAndSwitchAreWrittenAtTheFirstHide)
{
    SettingStore().GetBaseSetting();
    // "fdi" is not a code the page accepts, so it falls back to Palmer.
    setIni("HVKSetting.ini", "BaseSetting/ToothCode", "fdi");
    SettingInterfaceBasic page;
    // Both spies are connected before the page is filled, so a signal sent during filling would be
    // counted and fail the checks below.
    QSignalSpy toForm(&page, &SettingInterfaceBasic::SendToothCodeToForm);
    QSignalSpy location(&page, &SettingInterfaceBasic::SendToothLocationShowHide);
    page.ReceiveInitSettingInterfaceBasic();
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_tooth_code")->currentText(), "Palmer");
    EXPECT_EQ(toForm.count(), 0) << "filling the page tells only its charts";
    // Filling has already replaced the code on the page, but the file keeps the old text until
    // hideAndSave().
    EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/ToothCode"), "fdi");
    page.hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/ToothCode"), "Palmer");
    EXPECT_EQ(location.count(), 0);

    child<QComboBox>(&page, "comboBox_tooth_code")->setCurrentText("UNS");
    // The form is told as soon as the choice changes, without waiting for a hide.
    ASSERT_EQ(toForm.count(), 1);
    EXPECT_EQ(toForm.at(0).at(0).toString(), "UNS");
    // Only the switch changed: only [ToothShowOnImage] is written.
    child<QComboBox>(&page, "comboBox_tooth_code")->setCurrentText("Palmer");
    // The code is back at Palmer, the value stored by the first hide, so passing through UNS in
    // between must not count as a change. The switch is the one difference left.
    child<QCheckBox>(&page, "checkBox_toothShowOnImage")->setChecked(false);
    // The raw bytes are compared instead of single keys, so that rewriting the file with reordered
    // or additional entries would be noticed too.
    const QByteArray setting = bytes("HVKSetting.ini");
    page.hideAndSave();
    EXPECT_EQ(bytes("HVKSetting.ini"), setting);
    EXPECT_EQ(ini("HVKImageFormat.ini", "ToothShowOnImage/toothShowOnImage"), "0");
    ASSERT_EQ(location.count(), 1);
    EXPECT_EQ(location.at(0).at(0).toString(), "0");
}

// A path is cleaned while it is entered, stored on hide, and its folder is created at the same
// time.
TEST_F(Pages, BasicPathsAreWrittenOnHideAndTheirFoldersMade)
{
    SettingInterfaceBasic page;
    page.ReceiveInitSettingInterfaceBasic();
    QLineEdit *image = child<QLineEdit>(&page, "lintEdit_image_path");
    // Blanks alone do not count as a path: the field empties itself at once, so a hide can't store
    // them.
    image->setText("   ");
    EXPECT_EQ(image->text(), "");
    image->setText(path("pictures/new"));
    EXPECT_EQ(child<QLabel>(&page, "label_image")->text(), "You need to restart the propram!");
    page.hideAndSave();
    EXPECT_EQ(ini("HVKSetting.ini", "BaseSetting/ImagePath"), path("pictures/new"));
    // The path is two levels deep, and the folder has to exist right after the hide, not after a
    // restart.
    EXPECT_TRUE(QFileInfo(path("pictures/new")).isDir());
    // Emptying the field takes the restart hint away again, so the hint follows the current text
    // and not the fact that something was typed.
    image->setText("");
    EXPECT_EQ(child<QLabel>(&page, "label_image")->text(), "");
}

// The page holds several language choosers and shows the one that belongs to the edition. The page
// is not filled here, so the choice and the texts must be in place after construction.
TEST_F(Pages, BasicLanguageChooserByEdition)
{
    struct Case {
        QString edition;
        const char *visible;
        QStringList texts;
    };
    // The texts are compared in index order because the index is what identifies a language: the
    // language test above relies on English being index 1 in comboBox_change_langue. The same
    // index means another language in another chooser, so an entry can't be inserted or moved
    // without regard to the stored codes.
    const QList<Case> cases = {
        {"3", "comboBox_change_langue_pty", {"English", "Português"}},
        {"2", "comboBox_change_langue_2",
         {"English", "العربية(Arabic)", "Español", "Français", "Україна", "Türkçe", "فارسی(Persia)", "Portugal", "Tiếng Việt",
          "Slovák", "Deutsch"}},
        {"0", "comboBox_change_langue",
         {"中文(简体)", "English", "العربية(Arabic)", "Español", "Français", "Україна", "Türkçe", "فارسی(Persia)", "Português",
          "Tiếng Việt", "Slovák", "Deutsch", "Русский", "Хасек", "Polski"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edition.toStdString());
        // The edition has to be set before the page is built, since this test makes no later call
        // that could pass it on.
        setEdition(c.edition);
        SettingInterfaceBasic page;
        QStringList texts;
        // The pattern matches the start of the object name and so finds the chooser without a
        // suffix as well as those ending in _2 and _pty. Each must be visible exactly when it is
        // the expected one, so two visible choosers would fail.
        for (QComboBox *box : page.findChildren<QComboBox *>(QRegularExpression("^comboBox_change_langue"))) {
            EXPECT_EQ(box->isVisibleTo(&page), box->objectName() == c.visible) << box->objectName().toStdString();
        }
        QComboBox *box = child<QComboBox>(&page, c.visible);
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        EXPECT_EQ(texts, c.texts);
    }
}

// ---- DICOM page -------------------------------------------------------------------------------------

TEST_F(Pages, DicomModifyWritesTheFiveGroupsTrimmedAndEndsTheProgram)
{
    SettingStore().GetDICOMStorageSetting();
    // Neither stored value names one of the radio buttons. The page must fall back to
    // radioButton_quillon and radioButton_methodAll, and saving then turns the fallbacks into the
    // valid values 0 and 1.
    setIni("RERAZORU.ini", "Storage/Location", "7");
    setIni("RERAZORU.ini", "UploadMethod/uploadMethod", "");
    SettingInterfaceDICOM page;
    page.ReceiveInitDICOM();
    EXPECT_TRUE(child<QRadioButton>(&page, "radioButton_quillon")->isChecked());
    EXPECT_TRUE(child<QRadioButton>(&page, "radioButton_methodAll")->isChecked());
    // fields, values and the keys further down run in parallel: entry i of each belongs to the
    // same setting. A new field has to be added at the same place in the three lists.
    const QStringList fields = {"lineEdit_serverip", "lineEdit_serverport", "lineEdit_serverAeTitle", "lineEdit_worklistip",
                                "lineEdit_worklistport", "lineEdit_worklistAeTitle", "lineEdit_clientip", "lineEdit_clientport",
                                "lineEdit_clientAeTitle"};
    // Hosts, ports and AE titles as typed, with blanks around them.
    const QStringList values = {"v0", "104", "PACS_1", "v3", "1", "WL-ONE", "v6", "65535", "MY AE"};
    for (int i = 0; i < fields.size(); ++i)
        child<QLineEdit>(&page, fields[i].toLatin1())->setText("  " + values[i] + " ");

    // Refusing the question must leave the program running: exitCodeOf() gives -1 when no exit was
    // requested, the files stay as they were and no relaunch is pending.
    answer = QMessageBox::No;
    const auto before = snapshot();
    EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); }), -1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(takeRelaunch());

    answer = QMessageBox::Yes;
    boxes.clear();
    // The second argument tells exitCodeOf() what to wait for. Two boxes are expected, the
    // question and then the success message, so a count above one means the save has got through.
    // Exit code 0 then tells the ordered end from the -1 of the refusal.
    EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); }, [this] { return boxes.size() > 1; }), 0);
    EXPECT_TRUE(takeRelaunch()) << "the program starts again once it has ended";
    // A box is recorded as its title and text joined by "|". Comparing the whole list also fixes
    // the order and rules out an additional box.
    EXPECT_EQ(boxes, (QStringList{"Modify|Are you sure to modify?", "tips|Successfully modified, the software restarts now"}));
    const QStringList keys = {"StorageHost/ip", "StorageHost/port", "StorageHost/AETitle", "WORKLIST/ip", "WORKLIST/port",
                              "WORKLIST/AETitle", "LocalHost/ip", "LocalHost/port", "LocalHost/AETitle"};
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(ini("RERAZORU.ini", keys[i]), values[i]) << keys[i].toStdString();
    EXPECT_EQ(ini("RERAZORU.ini", "Storage/Location"), "0");
    EXPECT_EQ(ini("RERAZORU.ini", "UploadMethod/uploadMethod"), "1");
}

// Two barriers are tested separately: the validators of the fields, which see typed keys, and the
// check on saving, which catches text that never went through a validator.
TEST_F(Pages, DicomPortsAndAeTitlesAreCheckedAtEntryAndBeforeTheyAreStored)
{
    SettingInterfaceDICOM page;
    page.ReceiveInitDICOM();
    QLineEdit *port = child<QLineEdit>(&page, "lineEdit_serverport");
    QLineEdit *title = child<QLineEdit>(&page, "lineEdit_clientAeTitle");
    // Typing: what the field takes.
    const QList<QPair<QString, QString>> typed{{"0", ""}, {"65536", "6553"}, {"99999", "9999"}, {"8a0", "80"},
                                               {"104", "104"}, {"65535", "65535"}};
    // Keys arrive one at a time, so each intermediate text is judged. For 65536 the first four
    // digits are fine and the last 6 would exceed 65535, which leaves 6553. A leading 0 is refused
    // at once, and in "8a0" the letter is skipped while typing goes on to 80.
    for (const auto &t : typed) {
        port->clear();
        QTest::keyClicks(port, t.first);
        EXPECT_EQ(port->text(), t.second) << t.first.toStdString();
    }
    // The first title has 17 letters and loses the last. The backslash and the non-ASCII letter
    // are refused as single keys, so the characters after them still get in.
    const QList<QPair<QString, QString>> titles{{"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"}, {"A\\B", "AB"},
                                                {QString::fromUtf8("Ä1"), "1"}, {"my ae-1_x", "my ae-1_x"}};
    for (const auto &t : titles) {
        title->clear();
        QTest::keyClicks(title, t.first);
        EXPECT_EQ(title->text(), t.second) << t.first.toStdString();
    }

    // Stored values come back into the fields as they are: they are checked before a write.
    struct Bad {
        // One field to spoil, the unsuitable text for it, and the box that must refuse it.
        const char *field, *value, *box;
    };
    // The values sit just outside the limits: 0 and 65536 around the port range, and a title of 17
    // characters against a maximum of 16. They are spread over different fields, so a check that
    // looked at just one port or one title would not pass.
    const Bad bad[] = {
        {"lineEdit_serverport", "0", "Tips|Please enter a port from 1 to 65535"},
        {"lineEdit_worklistport", "65536", "Tips|Please enter a port from 1 to 65535"},
        {"lineEdit_clientport", "port", "Tips|Please enter a port from 1 to 65535"},
        {"lineEdit_serverAeTitle", "SEVENTEEN_LETTERS", "Tips|An AE title has at most 16 letters, digits, spaces or signs, without \\"},
        {"lineEdit_worklistAeTitle", "A\\B", "Tips|An AE title has at most 16 letters, digits, spaces or signs, without \\"},
    };
    answer = QMessageBox::Yes;
    for (const Bad &b : bad) {
        // The page is reloaded and its ports and titles are set to good values, so the text spoilt
        // in the previous round is gone and one field is wrong at a time. setText() bypasses the
        // validators, which is how these values get in.
        page.ReceiveInitDICOM();
        for (const char *f : {"lineEdit_serverport", "lineEdit_worklistport", "lineEdit_clientport"})
            child<QLineEdit>(&page, f)->setText("104");
        for (const char *f : {"lineEdit_serverAeTitle", "lineEdit_worklistAeTitle", "lineEdit_clientAeTitle"})
            child<QLineEdit>(&page, f)->setText("AE");
        child<QLineEdit>(&page, b.field)->setText(b.value);
        boxes.clear();
        const auto before = snapshot();
        EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); }), -1) << b.value;
        // Box 0 is the question whether to modify, answered with Yes; box 1 is the refusal.
        // value() returns an empty text when there is no second box, so the check fails instead of
        // reading past the end.
        EXPECT_EQ(boxes.value(1), b.box) << b.value;
        // The checks must come before the first write. Otherwise a bad value in a later field
        // would leave the earlier groups already changed.
        EXPECT_EQ(snapshot(), before) << b.value;
    }
}

// A save that finds its file gone is reported and does not end the program. The entries stay on
// the page, so pressing the button again is enough.
TEST_F(Pages, DicomModifyOnADeletedFileFailsOnceThenSucceeds)
{
    SettingInterfaceDICOM page;
    page.ReceiveInitDICOM();
    child<QRadioButton>(&page, "radioButton_pacs")->setChecked(true);
    child<QRadioButton>(&page, "radioButton_single")->setChecked(true);
    child<QLineEdit>(&page, "lineEdit_serverip")->setText("127.0.0.7");
    onDisk();  // then another program removes the file
    ASSERT_TRUE(QFile::remove(config("RERAZORU.ini")));
    answer = QMessageBox::Yes;
    // The failed attempt also shows a box, so the wait ends at that exact message and not at a
    // number of boxes.
    const auto refused = [this] { return boxes.contains("Tips|Modify failed, please try again"); };
    EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); }, refused), -1);
    EXPECT_EQ(boxes.last(), "Tips|Modify failed, please try again");
    boxes.clear();
    // Nothing is typed again before this second attempt: the address and the two radio buttons
    // checked below must come from what the page still holds.
    EXPECT_EQ(exitCodeOf([&] { child<QPushButton>(&page, "pushButton_modify")->click(); }, [this] { return boxes.size() > 1; }), 0);
    EXPECT_EQ(ini("RERAZORU.ini", "StorageHost/ip"), "127.0.0.7");
    EXPECT_EQ(ini("RERAZORU.ini", "Storage/Location"), "1");
    EXPECT_EQ(ini("RERAZORU.ini", "UploadMethod/uploadMethod"), "0");
}

// The edition decides the label, and it is read while the page is being built, so it is set first.
// Editions 0 and 1 share one text.
TEST_F(Pages, DicomOwnServerLabelByEdition)
{
    for (const auto &c : QList<QPair<QString, QString>>{{"0", "Quillon"}, {"1", "Quillon"}, {"2", "Sorel"}, {"3", "Local"}, {"4", "Plorex"}}) {
        setEdition(c.first);
        SettingInterfaceDICOM page;
        EXPECT_EQ(child<QRadioButton>(&page, "radioButton_quillon")->text(), c.second) << c.first.toStdString();
    }
}

// ---- device page ------------------------------------------------------------------------------------

TEST_F(Pages, DeviceShowsTheReportedTriggerAndKeepsTheExposureTime)
{
    SettingStore().GetKPExposureTimeSetting();
    // Text that is no number must show as 1.
    setIni("HVKKPSensorSetting.ini", "ExposureTime/exposureTime", "abc");
    // Held by a pointer because the exposure time is written when the page is destroyed, which
    // reset() brings about at the end.
    auto page = std::make_unique<SettingInterfaceDevice>();
    QSpinBox *time = child<QSpinBox>(page.get(), "spinBox_time");
    EXPECT_EQ(time->value(), 1);
    EXPECT_FALSE(child<QWidget>(page.get(), "widget_reboot")->isHidden());
    EXPECT_EQ(child<QLabel>(page.get(), "label_sensorTitle")->text(), "Sensor X-Ray");

    QComboBox *shold = child<QComboBox>(page.get(), "comboBox_shold");
    QComboBox *mode = child<QComboBox>(page.get(), "comboBox_mode");
    QTabWidget *tabs = child<QTabWidget>(page.get(), "tabWidget");
    // The second tab is opened first, so that the jump back to tab 0 caused by a "sensor" report
    // can be seen.
    page->showDeviceTab(1);
    // With state 2 the list holds two indexes, threshold first and mode second: 3 selects the 100
    // uGy entry and 1 the AED_AC entry. The threshold box stays locked although the modify button
    // is enabled.
    page->ReceiveSetX_Pay(2, {"3", "1"}, "sensor");
    EXPECT_EQ(shold->currentText(), "Enm_TriggerThreshold_100uGy");
    EXPECT_EQ(mode->currentText(), "Enm_TriggerMode_AED_AC");
    EXPECT_FALSE(shold->isEnabled());
    EXPECT_TRUE(child<QPushButton>(page.get(), "pushButton_modify")->isEnabled());
    EXPECT_EQ(tabs->currentIndex(), 0);
    page->showDeviceTab(1);
    // The same kind of report from "KPSensor" must leave the second tab open, so the tab follows
    // the name and not the state.
    page->ReceiveSetX_Pay(2, {"0", "0"}, "KPSensor");
    EXPECT_EQ(tabs->currentIndex(), 1);
    // State 0 comes with an empty list, so the page may not index into it; the first threshold
    // must be showing. State 1, also with an empty list, clears the selection and locks the modify
    // button.
    page->ReceiveSetX_Pay(0, {}, "sensor");
    EXPECT_EQ(shold->currentText(), "Enm_TriggerThreshold_5uGy");
    page->ReceiveSetX_Pay(1, {}, "sensor");
    EXPECT_EQ(shold->currentIndex(), -1);
    EXPECT_FALSE(child<QPushButton>(page.get(), "pushButton_modify")->isEnabled());

    time->setValue(7);
    page.reset();
    EXPECT_EQ(ini("HVKKPSensorSetting.ini", "ExposureTime/exposureTime"), "7");
}

// Follows a setup in two stages: the immediate answer given through the signal's references, and
// the later report with state 3, which has the last word on the outcome and the values shown.
TEST_F(Pages, DeviceSetupOutcomeAfterTheXRaySourceDialog)
{
    SettingInterfaceDevice page;
    // Puts the threshold at index 1 first, so that a failed attempt has a visible value to keep.
    page.ReceiveSetX_Pay(2, {"1", "0"}, "sensor");
    bool accept = false;
    QStringList answerTrigger;
    // The receiver fills both references while the page waits in its emit. The lambda reads the
    // two locals anew at each call, so changing them is enough to prepare the next answer.
    QObject::connect(&page, &SettingInterfaceDevice::SendSetX_PayToAcq, [&](bool &ok, QStringList &trigger) {
        ok = accept;
        trigger = answerTrigger;
    });
    QLabel *out = child<QLabel>(&page, "label_out");
    // The modify button opens the X-ray source dialog first, and the handler presses its OK. It is
    // registered again before each click on modify.
    whenModal<XRaySource>([](XRaySource *d) { d->findChild<QPushButton *>("pushButton_ok")->click(); });
    child<QPushButton>(&page, "pushButton_modify")->click();
    EXPECT_EQ(out->text(), "Sorry,Setup failed");
    EXPECT_EQ(out->property("outcome").toString(), "failure");
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_shold")->currentIndex(), 1) << "no trigger came back";
    // Taken: the sensor's writes end behind the page, and their outcome follows.
    accept = true;
    // Acceptance is not yet success: the threshold moves to index 5, the 200 uGy entry, while the
    // label says that writing is still going on.
    answerTrigger = QStringList{"5", "1"};
    whenModal<XRaySource>([](XRaySource *d) { d->findChild<QPushButton *>("pushButton_ok")->click(); });
    child<QPushButton>(&page, "pushButton_modify")->click();
    EXPECT_EQ(out->text(), "Writing the settings to the sensor");
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_shold")->currentText(), "Enm_TriggerThreshold_200uGy");
    // State 3 closes the setup. An empty third argument means success, and the values reported now
    // replace the earlier answer: the threshold goes from index 5 to 4.
    page.ReceiveSetX_Pay(3, {"4", "1"}, QString());
    EXPECT_EQ(out->text(), "OK,Setup succeeded");
    EXPECT_EQ(out->property("outcome").toString(), "success");
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_shold")->currentIndex(), 4);
    const QString why = "the sensor is exposing continuously; the setting was not written";
    whenModal<XRaySource>([](XRaySource *d) { d->findChild<QPushButton *>("pushButton_ok")->click(); });
    child<QPushButton>(&page, "pushButton_modify")->click();
    // A text in the third argument means failure. The label keeps its short wording, the reason
    // goes into the tooltip, and the threshold returns to the value reported with it.
    page.ReceiveSetX_Pay(3, {"1", "0"}, why);
    EXPECT_EQ(out->text(), "Sorry,Setup failed");
    EXPECT_EQ(out->toolTip(), why);
    EXPECT_EQ(out->property("outcome").toString(), "failure");
    EXPECT_EQ(child<QComboBox>(&page, "comboBox_shold")->currentIndex(), 1) << "the values the sensor holds";
}

// ---- network page (no server needed) ----------------------------------------------------------------

TEST_F(Pages, NetworkAddressSaveWritesAddressAndMacForgetsUsersAndEnds)
{
    SettingStore store;
    // The read comes first and the update second, so the known address and port are what the page
    // finds when it is filled.
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", "8003");
    QDir().mkpath(path("Config"));
    QFile users(config("Users.json"));
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    users.write("[{\"name\":\"Admin\"}]");
    // Closing flushes the text, so the user list has content on disk before the page could clear
    // it.
    users.close();
    SettingInterfaceIp page(nullptr);
    page.ReceiveSettingInterfaceIp();
    QPushButton *modify = child<QPushButton>(&page, "pushButton_modify");
    EXPECT_FALSE(modify->isEnabled()) << "filling the edits enables nothing";

    // The same address: no file changes, the program goes on.
    child<QLineEdit>(&page, "lineEdit_ip")->setText("127.0.0.1 ");
    // An edit enables the button even if the address stays the same apart from a blank. Whether
    // something really changed is decided when saving, which has to trim before it compares.
    EXPECT_TRUE(modify->isEnabled());
    const auto before = snapshot();
    EXPECT_EQ(exitCodeOf([&] { modify->click(); }), -1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(takeRelaunch());

    child<QLineEdit>(&page, "lineEdit_port")->setText("65000");
    EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_port")->text(), "65000");
    boxes.clear();
    EXPECT_EQ(exitCodeOf([&] { modify->click(); }, [this] { return !boxes.isEmpty(); }), 0);
    EXPECT_TRUE(takeRelaunch());
    EXPECT_EQ(boxes, QStringList{"tips|Saved, the software restarts now"});
    EXPECT_EQ(ini("HVKSetting.ini", "IPConnection/ip"), "127.0.0.1");
    EXPECT_EQ(ini("HVKSetting.ini", "IPConnection/port"), "65000");
    EXPECT_NE(ini("HVKMacAddress.ini", "MacAddress/macAddress"), "<none>");
    // The stored users are forgotten together with the old address: the list written at the start
    // of the test must have no content left.
    EXPECT_EQ(bytes("Users.json"), "");
}

// As on the DICOM page, typing and saving are guarded separately, and a refused save leaves the
// stored port in place.
TEST_F(Pages, NetworkAddressTakesOnlyPortsOneTo65535)
{
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", "8003");
    SettingInterfaceIp page(nullptr);
    page.ReceiveSettingInterfaceIp();
    QLineEdit *port = child<QLineEdit>(&page, "lineEdit_port");
    QLineEdit *ip = child<QLineEdit>(&page, "lineEdit_ip");
    QPushButton *modify = child<QPushButton>(&page, "pushButton_modify");
    // The limit is applied to the number so far: 6553 is accepted and the next 6 is not. In "080"
    // the leading zero is refused, and the remaining keys give 80.
    const QList<QPair<QString, QString>> typed{{"0", ""}, {"65536", "6553"}, {"99999", "9999"}, {"080", "80"},
                                               {"1", "1"}, {"65535", "65535"}};
    for (const auto &t : typed) {
        port->clear();
        QTest::keyClicks(port, t.first);
        EXPECT_EQ(port->text(), t.second) << t.first.toStdString();
    }
    // Text set from elsewhere is checked before it is stored.
    const QList<QPair<QStringList, QString>> refused{
        {{"127.0.0.1", "0"}, "Tips|Please enter a port from 1 to 65535"},
        {{"127.0.0.1", "65536"}, "Tips|Please enter a port from 1 to 65535"},
        {{"127.0.0.1", "99999"}, "Tips|Please enter a port from 1 to 65535"},
        {{"127.0.0.1", ""}, "Tips|Please enter a port from 1 to 65535"},
        {{"127.0.0", "8004"}, "Tips|The IP address is incorrect. Please modify it again"},
    };
    for (const auto &r : refused) {
        ip->setText(r.first[0]);
        port->setText(r.first[1]);
        // The texts are set in code and not typed, and the button must react to that too; a
        // disabled button would ignore the click and the test would prove nothing.
        ASSERT_TRUE(modify->isEnabled());
        boxes.clear();
        const auto before = snapshot();
        EXPECT_EQ(exitCodeOf([&] { modify->click(); }), -1) << r.first.join(':').toStdString();
        EXPECT_EQ(boxes, QStringList{r.second}) << r.first.join(':').toStdString();
        EXPECT_EQ(snapshot(), before);
    }
    // Read once more after the five refused attempts: the port stored at the start is still there.
    EXPECT_EQ(ini("HVKSetting.ini", "IPConnection/port"), "8003");
}

// The network group is locked until the edit button is pressed. A bad address then stops the save
// before anything is written, and a good one leads to the write and the restart.
TEST_F(Pages, NetworkModeSaveWritesWifiGroupAndWlanAddressAndEnds)
{
    SettingInterfaceIp page(nullptr);
    page.ReceiveSettingInterfaceIp();
    const QString wifi = path("Wifi/wifi/win10/setting.ini");
    const QString ips = path("Wifi/wifi/win10/IPsetting.ini");
    EXPECT_EQ(ini(wifi, "WIFI/enable"), "1") << "the defaults are written back while reading";
    QPushButton *save = child<QPushButton>(&page, "pushButton_modifyNetwork");
    QRadioButton *wlan = child<QRadioButton>(&page, "radioButton_wlan");
    EXPECT_FALSE(wlan->isEnabled());
    child<QPushButton>(&page, "pushButton_edit")->click();
    ASSERT_TRUE(wlan->isEnabled());
    EXPECT_EQ(child<QPushButton>(&page, "pushButton_edit")->text(), "Close edit");
    // Clicked rather than set, so that the page reacts as it does to a user: the address field and
    // the save button become available.
    wlan->click();
    QLineEdit *address = child<QLineEdit>(&page, "lineEdit_wlan");
    EXPECT_TRUE(address->isEnabled());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(child<QLabel>(&page, "label_networkSetting")->text(), "Please click to modify");
    address->setText("127.0.5");
    EXPECT_EQ(exitCodeOf([&] { save->click(); }), -1);
    EXPECT_FALSE(takeRelaunch());
    EXPECT_EQ(boxes.last(), "Tips|The IP address is incorrect. Please modify it again");
    // The network mode was chosen on the page before the refused save, yet the file still holds
    // the old 0, so the address is checked before the mode is written.
    EXPECT_EQ(ini(wifi, "WIFI/wirednetwork"), "0");

    address->setText("127.0.5.9");
    // Unchecked is stored as 2, not 0; the checked default read at the start was 1.
    child<QCheckBox>(&page, "checkBox")->setChecked(false);
    boxes.clear();
    EXPECT_EQ(exitCodeOf([&] { save->click(); }, [this] { return !boxes.isEmpty(); }), 0);
    EXPECT_TRUE(takeRelaunch());
    EXPECT_EQ(ini(wifi, "WIFI/enable"), "2");
    EXPECT_EQ(ini(wifi, "WIFI/wirednetwork"), "2");
    EXPECT_EQ(ini(ips, "NetworkIPs/IP0"), "127.0.5.9");
}

// In this edition the edit button asks for a password before it unlocks the network group, and the
// expected text is the one kept in the settings.
TEST_F(Pages, NetworkEditionTwoAsksTheStoredUnlockPassword)
{
    setEdition("2");
    const QString password = SettingStore().GetWifiPasswordSetting();
    // The first case leaves the input empty and the last types the stored text, so an empty
    // password would make the two indistinguishable.
    ASSERT_FALSE(password.isEmpty());
    SettingInterfaceIp page(nullptr);
    page.ReceiveSettingInterfaceIp();
    QRadioButton *wired = child<QRadioButton>(&page, "radioButton_wired");
    struct Case {
        QString typed;
        bool accept;
        bool unlocked;
    };
    // The unlocking case has to be last, because the same page is used throughout and stays
    // unlocked afterwards. It also shows that blanks around the password are ignored.
    for (const Case &c : QList<Case>{{"", false, false}, {"wrong", true, false}, {" " + password + " ", true, true}}) {
        SCOPED_TRACE(c.typed.toStdString());
        boxes.clear();
        // The case is captured by value, so the handler does not depend on the loop variable when
        // it runs.
        whenModal<QInputDialog>([c](QInputDialog *d) {
            EXPECT_EQ(d->textEchoMode(), QLineEdit::PasswordEchoOnEdit);
            d->setTextValue(c.typed);
            c.accept ? d->accept() : d->reject();
        });
        child<QPushButton>(&page, "pushButton_edit")->click();
        EXPECT_EQ(wired->isEnabled(), c.unlocked);
        // Cancelling is silent: the message about a wrong password appears just when the input was
        // confirmed and did not match.
        EXPECT_EQ(boxes, c.accept && !c.unlocked ? QStringList{"Tips|Wrong password"} : QStringList{});
        for (const QString &b : boxes)
            EXPECT_FALSE(b.contains(password));
    }
}

// An entry picked from the server search has the form address, then name in parentheses. The
// address part goes into its field, and the port is reset as well.
TEST_F(Pages, NetworkSearchEntryIsCutAtTheLastParenthesis)
{
    SettingStore store;
    store.GetIpAddress_Port();
    store.UpdateIpAddress_Port("127.0.0.1", "8003");
    SettingInterfaceIp page(nullptr);
    page.ReceiveSettingInterfaceIp();
    // A port differing from the stored one is entered first, so the return to 8003 below shows
    // that choosing a server discards it.
    child<QLineEdit>(&page, "lineEdit_port")->setText("9");
    page.ReceiveChooseIP("127.0.0.4(server)");
    EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_ip")->text(), "127.0.0.4");
    EXPECT_EQ(child<QLineEdit>(&page, "lineEdit_port")->text(), "8003");
}

// ---- English catalogue ------------------------------------------------------------------------------

TEST_F(Pages, EnglishCatalogueRenamesTheListedTexts)
{
    // Declared outside the inner block so that it outlives the widgets and can be removed after
    // they are gone.
    QTranslator english;
    ASSERT_TRUE(english.load(QString(QUILLON_QM_DIR) + "/Translate_EN.qm"));
    // Installed before the widgets are built, since they fetch their texts while being set up.
    QCoreApplication::installTranslator(&english);
    {
        SettingInterfaceDevice device;
        EXPECT_EQ(child<QPushButton>(&device, "pushButton_help")->text(), "Calibration Help");
        EXPECT_EQ(child<QPushButton>(&device, "pushButton_makeCar")->text(), "Make correction file");
        SettingInterfaceProcessing processing;
        // Entry 0 of this combo is the one stored as 1 in the processing tests, so the translated
        // text must stay at that index.
        EXPECT_EQ(child<QComboBox>(&processing, "comboBox")->itemText(0), "HD");
        EXPECT_EQ(child<QLabel>(&processing, "label_magnifier")->text(), "Magnifying lens");
        // Pairs the object name of a tool's check box with its English text. Looking them up by
        // name keeps the check independent of their order on the page.
        const QList<QPair<const char *, QString>> tools = {
            {"checkBox1", "Adapt to window"}, {"checkBox2", "Forward rotation 90°"}, {"checkBox7", "Pseudo-color"},
            {"checkBox9", "Smart diagnosis"}, {"checkBox10", "Zooming to 100%"}, {"checkBox11", "Reverse rotation 90°"},
            {"checkBox14", "Magnifying lens"}, {"checkBox17", "Up and down reverse"}, {"checkBox20", "Left and right reverse"},
            {"checkBox0", "Free rendering"}, {"checkBox21", "Hide/Display scale"}};
        for (const auto &t : tools)
            EXPECT_EQ(child<QCheckBox>(&processing, t.first)->text(), t.second) << t.first;
        SettingInterface window(nullptr);
        EXPECT_EQ(child<QPushButton>(&window, "pushButton_image_processing")->text(), "Image Processing");
    }
    // The translator belongs to the application and not to this test. Left installed, it would
    // change the texts that later tests in the same process compare.
    QCoreApplication::removeTranslator(&english);
}
