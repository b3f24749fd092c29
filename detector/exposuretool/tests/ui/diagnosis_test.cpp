// The diagnosis page over the simulated core: the correction option, the acquisition, the image
// check, the four factor types and what they store or send.
#include <QCheckBox>
#include <QLineEdit>
#include <cstring>

#include "DlgDiagnosis.h"
#include "DlgThreshold.h"
#include "UiFixture.h"
#include "exposuretool/FactorDatabase.h"

namespace exposuretool::testing {
namespace {

// Extends the window fixture with a ready detector, a database in the work folder and helpers for
// one run of the page: Open, Choose, Acquire, then a look at what was stored (Rows) or sent
// (Sent).
class DiagnosisTest : public UiTest {
protected:
    void SetUp() override {
        // Must come first: it resets the simulated core, which would wipe the attributes below,
        // and it sets work_, where the database goes.
        UiTest::SetUp();
        trevisim::SetAttrInt(5022, 0x15);
        trevisim::SetAttrInt(2032, 1);
        trevisim::SetAttrInt(5002, 1);
        // The tests store factors, so they work on a copy and the fixture database stays as it is.
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        std::ofstream(work_ + "/BaseFunctions.db", std::ios::binary) << in.rdbuf();
    }
    CDlgDiagnosis &Diag() { return *Dialog().DiagnosisPage(); }
    QPushButton *Button(int id) { return Find<QPushButton>(&Diag(), id); }
    QLineEdit *Edit(int id) { return Find<QLineEdit>(&Diag(), id); }
    QComboBox *Combo(int id) { return Find<QComboBox>(&Diag(), id); }
    void Click(int id) { QTest::mouseClick(Button(id), Qt::LeftButton); }

    // Connected, on the diagnosis page.
    void Open() {
        // A failed ASSERT in here leaves Open but not the calling test, which then goes on with
        // the failure recorded.
        ASSERT_TRUE(Connect());
        Dialog().PressPage(Page::Diagnosis);
        ASSERT_TRUE(Diag().isVisible());
    }
    // The kV first (types 0 and 1 show it on a button), then the type.
    void Choose(int type, int kv) {
        if (type <= kTypeCorrectionUser) Button(1110)->setText(QString::number(kv));
        else Edit(1062)->setText(QString::number(kv));
        Combo(1072)->setCurrentIndex(type);
        // The other types keep the kV in an edit box. It is written again after the type change,
        // so the kV given here stands whatever the change put in the box.
        if (type > kTypeCorrectionUser) Edit(1062)->setText(QString::number(kv));
    }
    // One acquisition of a flat image around the centre; true once PrepAcq is back.
    bool Acquire(int center, int averageM = 0, std::vector<trevisim::ImageScript::Pixel> bad = {}) {
        trevisim::ImageScript s;
        s.base = uint16_t(center);
        // Keeps the image at or below 49999: a centre of 3000 gets a spread of 20, while 49999
        // gets 0 and is entirely flat.
        s.spread = center + 20 > 49999 ? 0 : 20;
        s.center = center;
        s.averageM = averageM;
        s.pixels = std::move(bad);
        trevisim::SetImage(s);
        // The capture mode decides which of the two acquisition commands is sent, so both are
        // counted. Comparing with the count before keeps earlier stages from satisfying the wait.
        const size_t before = Calls(1003).size() + Calls(1002).size();
        Click(1025);
        // The command is journalled before the page has finished with it, so the button must be
        // enabled again as well.
        return WaitFor([&] { return Calls(1003).size() + Calls(1002).size() > before && Button(1025)->isEnabled(); }) &&
               WaitFor([&] { return StatusShows("Image received") || Button(1025)->isEnabled(); });
    }
    std::map<int, FactorRow> Rows(int kind) {
        // Opens the database anew for each call, so the rows come from the file in the work folder
        // and not from the page's memory. The map key is the kV.
        FactorDatabase db(work_);
        std::map<int, FactorRow> rows;
        db.ReadFactorRows(kind, rows);
        return rows;
    }
    // Blocks sent with a request code.
    std::vector<std::vector<uint8_t>> Sent(int code) {
        std::vector<std::vector<uint8_t>> out;
        for (auto &e : Calls(3056))
            if (!e.ints.empty() && e.ints[0] == code && !e.blocks.empty()) out.push_back(e.blocks[0]);
        return out;
    }
    void WriteToolConfig(const std::string &text) { std::ofstream(work_ + "/ToolConfig.ini") << text; }
};

template <class T> T At(const std::vector<uint8_t> &b, size_t offset) {
    T v;
    // Copies the bytes because fields lie at unaligned offsets, such as a float at 1 or 10. The
    // offset is not checked: offset + sizeof(T) must not exceed the block size.
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

TEST_F(DiagnosisTest, CorrectionOptionByCaptureModeAndRestoredWhenRefused) {
    // Mode 1 wants 21 (0x15) and mode 0 wants 22 (0x16). They differ in the two lowest bits,
    // matching the pre and post offset in the two messages. An option that is already right stays
    // as it is, and a refused one ends at its old value.
    struct Case {
        int mode, option;
        bool refuse;
        int after;
        const char *status;
    } cases[] = {{1, 0x2, false, 21, nullptr},
                 {0, 0x15, false, 22, nullptr},
                 {1, 0x15, false, 0x15, nullptr},
                 {1, 0x2, true, 0x2, "Cannot set HW_PreOffset & HW_Gain & HW_Defect."},
                 {0, 0x1, true, 0x1, "Cannot set HW_PostOffset & HW_Gain & HW_Defect."}};
    for (const Case &c : cases) {
        // The option is applied while the page opens, so each case needs a new window and a reset
        // core. The attributes of the case come after SetUp, which would overwrite them.
        TearDown();
        SetUp();
        trevisim::SetAttrInt(2032, c.mode);
        trevisim::SetAttrInt(5022, c.option);
        if (c.refuse) trevisim::RefuseCommand(6, 20);
        Open();
        EXPECT_EQ(trevisim::AttrInt(5022), c.after) << c.mode << " " << c.option;
        if (!c.status) {
            // The page checks the box that belongs to the capture mode: 1001 in mode 1, 1004 in
            // mode 0.
            EXPECT_TRUE(Find<QCheckBox>(&Diag(), c.mode == 1 ? 1001 : 1004)->isChecked());
            continue;
        }
        EXPECT_TRUE(WaitFor([&] { return StatusShows(c.status); }));
        // The option is put back, and PrepAcq refuses until the page is shown again.
        EXPECT_EQ(Calls(6).back().ints, std::vector<int>{c.option});
        Choose(kTypeCorrection, 70);
        Click(1025);
        EXPECT_TRUE(WaitFor([&] {
            return StatusShows("Correction option auto load failed, Please check correct template file exist.");
        }));
        // The refusal comes from the page itself, so neither acquisition command reached the core.
        EXPECT_TRUE(Calls(1003).empty() && Calls(1002).empty());
    }
}

TEST_F(DiagnosisTest, PrepAcqRefusedUnlessReady) {
    Open();
    Choose(kTypeCorrection, 70);
    // Any state but ready stops the press before a command is sent, and the type can still be
    // changed afterwards.
    trevisim::SetAttrInt(5002, 2);
    Click(1025);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("State error."); }));
    EXPECT_TRUE(Calls(1003).empty());
    EXPECT_TRUE(Combo(1072)->isEnabled());
    // Ready again: the capture mode picks Acq2, and a refused acquisition shows the core's text.
    trevisim::SetAttrInt(5002, 1);
    trevisim::RefuseCommand(1003, 32);
    Click(1025);
    // A refused call is journalled too, so the count is 1. The press got past the state check,
    // which is why the type list is locked below although no image will come.
    EXPECT_EQ(Calls(1003).size(), 1u);
    EXPECT_TRUE(Button(1025)->isEnabled());
    EXPECT_FALSE(Combo(1072)->isEnabled());
}

TEST_F(DiagnosisTest, CorrectionByGrayOverFiveStagesStoresTheFit) {
    Open();
    Choose(kTypeCorrection, 70);
    EXPECT_EQ(Edit(1063)->text(), "1 / 5");
    EXPECT_EQ(Button(1109)->text(), "1000");
    EXPECT_EQ(Button(1025)->text(), "Acquire2");
    // The default gray stages. No "ToolConfig.ini" is written in this test, so there are five.
    const int grays[] = {1000, 2000, 5000, 10000, 30000};
    for (int stage = 0; stage < 5; ++stage) {
        ASSERT_EQ(Button(1109)->text().toInt(), grays[stage]);
        // expected = 2 x measured - 200
        ASSERT_TRUE(Acquire(grays[stage] / 2 + 100, 10 * (stage + 1)));
        ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
        EXPECT_EQ(Edit(1061)->text().toInt(), grays[stage] / 2 + 100);
        EXPECT_TRUE(Diag().ImageValid());
        Click(1027);
    }
    // The threshold of every stage went out as a gray block.
    const auto blocks = Sent(512);
    // A lower bound, because threshold blocks may also go out for other reasons than a new stage.
    ASSERT_GE(blocks.size(), 5u);
    // The gray is a 16 bit number at offset 0 and the kV one at offset 4. Byte 8 is 0 for gray and
    // 1 for dose.
    EXPECT_EQ(At<uint16_t>(blocks.back(), 0), 30000);
    EXPECT_EQ(At<uint16_t>(blocks.back(), 4), 70);
    EXPECT_EQ(blocks.back()[8], 0);
    // Accepting the last stage turns the accept button into "Calculate" and ends the acquisitions.
    EXPECT_EQ(Button(1027)->text(), "Calculate");
    EXPECT_FALSE(Button(1025)->isEnabled());
    Click(1027);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Calculate finished."); }));
    EXPECT_NEAR(Diag().Factor1(), 2.f, 1e-4);
    EXPECT_NEAR(Diag().Factor2(), 200.f, 0.05);
    // (20 + 30 + 40 + 50) / 4 = 35. The 10 of stage 1 would pull the mean down to 30 if it were
    // included.
    EXPECT_EQ(Diag().Factor3(), 35);  // the images after stage 1: 20, 30, 40, 50
    ASSERT_TRUE(Button(1060)->isEnabled());
    Click(1060);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Correction factor loaded."); }));
    const auto rows = Rows(3);
    ASSERT_EQ(rows.count(70), 1u);
    EXPECT_NEAR(rows.at(70).p1, 2.f, 1e-4);
    EXPECT_NEAR(rows.at(70).p2, 200.f, 0.05);
    EXPECT_EQ(rows.at(70).p3, 35);
    // Storing the factor also closes the correction run.
    EXPECT_FALSE(app_->correctionOpen);
}

TEST_F(DiagnosisTest, CorrectionByDoseOnAWirelessDynamicDetectorStoresKind8) {
    // Set before Open, because the factor kind is settled by the time the connection stands, as
    // the check of dynamicFactor shows.
    trevisim::SetAttrInt(2124, 26);
    Open();
    ASSERT_EQ(app_->dynamicFactor, 1);
    Choose(kTypeCorrection, 80);
    Combo(1075)->setCurrentIndex(1);
    EXPECT_EQ(Button(1109)->text(), "5.00");
    const auto dose = Sent(512).back();
    EXPECT_EQ(dose[8], 1);
    // In dose mode the value is a float at offset 10 and the gray field at offset 0 is zero.
    EXPECT_EQ(At<float>(dose, 10), 5.f);
    EXPECT_EQ(At<uint16_t>(dose, 0), 0);
    for (int stage = 0; stage < 5; ++stage) {
        const float expected = Button(1109)->text().toFloat();
        ASSERT_TRUE(Acquire(3000));
        ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
        // The gray of the image plays no part here, since the measured dose is typed in. For 5.00
        // it is 2.6, and 2 x 2.6 - 0.2 gives 5 again.
        Edit(1061)->setText(QString::number(expected / 2 + 0.1f));
        Click(1027);
        ASSERT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    }
    Click(1027);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Calculate finished."); }));
    EXPECT_NEAR(Diag().Factor1(), 2.f, 1e-3);
    EXPECT_NEAR(Diag().Factor2(), 0.2f, 1e-3);
    Click(1060);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Correction factor loaded."); }));
    // The same fit goes to kind 8 here, and kind 3, used for the gray correction above, must not
    // get a row for this kV.
    EXPECT_EQ(Rows(8).count(80), 1u);
    EXPECT_EQ(Rows(3).count(80), 0u);
}

TEST_F(DiagnosisTest, OneStageMakesTheFitFail) {
    WriteToolConfig("[Threshold]\nCfg_MeasurePoints=1\n");
    Open();
    Choose(kTypeCorrection, 70);
    EXPECT_EQ(Edit(1063)->text(), "1 / 1");
    ASSERT_TRUE(Acquire(600));
    ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
    Click(1027);
    EXPECT_EQ(Button(1027)->text(), "Calculate");  // the first point was the last
    Click(1027);
    // One point does not determine a line, so the calculation ends without factors and the load
    // button stays disabled.
    EXPECT_FALSE(StatusShows("Calculate finished."));
    EXPECT_FALSE(Button(1060)->isEnabled());
    EXPECT_EQ(Diag().Factor1(), 0.f);
}

TEST_F(DiagnosisTest, InvalidImageIsRefusedAtAccept) {
    // With a bad point limit of 0 a single deviating pixel is enough: the one at (3, 4) is 0 in an
    // image around 600.
    WriteToolConfig("[Threshold]\nCfg_BadPointPrecent=0\n");
    Open();
    Choose(kTypeCorrection, 70);
    ASSERT_TRUE(Acquire(600, 0, {{3, 4, 0}}));
    ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
    EXPECT_FALSE(Diag().ImageValid());
    Click(1027);
    EXPECT_EQ(messages_, QStringList{"Current image invalid."});
    // The image is shown all the same.
    EXPECT_EQ(app_->preview.width, 64);
    EXPECT_EQ(app_->preview.PixelAt(3, 4), 0);
}

TEST_F(DiagnosisTest, CorrectionUserInterpolatesTheFactoryTable) {
    FactoryTable t;
    t.kv[0] = 60;
    t.p1[0] = 1.f;
    t.p3[0] = 10;
    t.kv[1] = 70;
    t.p1[1] = 2.f;
    t.p3[1] = 15;
    const auto block = FactoryTableBlock(t);
    trevisim::SetZorbAnswer(2055, std::vector<uint8_t>(block.begin(), block.end()));
    Open();
    Choose(kTypeCorrectionUser, 65);
    EXPECT_EQ(Button(1109)->text(), "5000");
    ASSERT_TRUE(Acquire(2600));
    ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
    Click(1027);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Calculate finished."); }));
    EXPECT_FLOAT_EQ(Diag().Factor1(), 1.5f);
    // 65 lies halfway between 60 and 70, so the first factor is 1.5. The third would be 12.5 and
    // is kept as the integer 12.
    EXPECT_EQ(Diag().Factor3(), 12);
    // The second factor comes from the one image: 2600 - 1.5 x 5000 = -4900.
    EXPECT_FLOAT_EQ(Diag().Factor2(), 2600.f - 1.5f * 5000.f);
    EXPECT_EQ(Sent(2055).back(), std::vector<uint8_t>{0});
    Click(1060);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Factory correction factor loaded."); }));
    // The result is stored under the kV chosen, 65, which the factory table itself does not
    // contain.
    ASSERT_EQ(Rows(3).count(65), 1u);
    EXPECT_EQ(Rows(3).at(65).p3, 12);
}

TEST_F(DiagnosisTest, CorrectionUserQueryFailingOrUnanswered) {
    Open();
    // Shortens the wait for the factory table, so the silent round ends after 300 ms.
    Diag().SetFactoryAnswerWait(300);
    for (bool silent : {false, true}) {
        Choose(kTypeCorrectionUser, 65);
        ASSERT_TRUE(Acquire(2600));
        ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
        // Two ways to get no table: the core stays silent and the wait runs out, or the command
        // fails with a code. Both must end in the same status.
        if (silent) trevisim::SilenceCommand(3056);
        else trevisim::FailCommand(3056, 32);
        Click(1027);
        EXPECT_FALSE(Button(1026)->isEnabled());
        EXPECT_TRUE(WaitFor([&] { return StatusShows("Calculate failed, query FPD factor failed."); })) << silent;
        EXPECT_TRUE(Button(1026)->isEnabled());
        // Reset lifts the failure but also clears the attributes, so those the page needs are set
        // again. The window stays connected throughout.
        trevisim::Reset();
        Panel(174, 3);
        trevisim::SetAttrText(5001, work_);
        trevisim::SetAttrInt(5002, 1);
        trevisim::SetAttrInt(2032, 1);
        trevisim::SetAttrInt(5022, 0x15);
        // Clears the old text, or the next round's wait would be satisfied by this round's
        // message.
        app_->SetStatus("");
        Click(1026);
    }
}

TEST_F(DiagnosisTest, RegulationFactorAndItsBlock) {
    Open();
    struct Case {
        int expected, measured;
        float factor;
    } cases[] = {{5000, 5000, 1.f}, {5000, 6000, 1.2f}, {450, 49999, 1.f}};
    // The factor is measured / expected, so 6000 / 5000 gives 1.2. In the last case the quotient
    // would be about 111, and the factor stays at 1 instead.
    for (const Case &c : cases) {
        Choose(kTypeRegulation, 70);
        EXPECT_EQ(Edit(1062)->text(), "70");
        Button(1109)->setText(QString::number(c.expected));
        ASSERT_TRUE(Acquire(c.measured));
        ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
        Click(1027);
        EXPECT_FLOAT_EQ(Diag().RegulationValue(), c.factor) << c.measured;
        Click(1060);
        EXPECT_TRUE(WaitFor([&] { return StatusShows("Coefficients download finished."); }));
        const auto sent = Sent(1798);
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().size(), 128u);
        // The float starts at offset 1, directly after the first byte, and is followed by a zero
        // byte.
        EXPECT_FLOAT_EQ(At<float>(sent.back(), 1), c.factor);
        EXPECT_EQ(sent.back()[5], 0);
        std::vector<uint8_t> kept;
        // Reads back what the simulated core keeps under this code, to show that the block arrived
        // as it was sent.
        ASSERT_TRUE(trevisim::ZorbBlock(1798, kept));
        EXPECT_EQ(kept, sent.back());
        app_->SetStatus("");
    }
    // The threshold blocks of this type ask for the regulation check.
    EXPECT_EQ(Sent(512).back()[14], 2);
}

TEST_F(DiagnosisTest, SensitivityFactorLimitsAndStores) {
    // The wider authority is set before Open, since the type list is checked right after it and
    // must have four entries.
    trevisim::SetAttrInt(5011, 0x7FFFFFFF);
    trevisim::SetSensitivity(100.f);
    Open();
    ASSERT_EQ(Combo(1072)->count(), 4);
    Choose(kTypeSensitivity, 70);
    // A kV of 70 is refused as a reference, and no image is taken. With 80 the same press goes
    // through.
    Click(1025);
    EXPECT_EQ(messages_, QStringList{"Reference value can not be correct"});
    messages_.clear();
    Edit(1062)->setText("80");
    ASSERT_TRUE(Acquire(2400));
    ASSERT_TRUE(WaitFor([&] { return Button(1027)->isEnabled(); }));
    Edit(1058)->setText("2");
    Click(1027);
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join('|').toStdString();
    EXPECT_EQ(Edit(1063)->text(), "10.000000");  // ((2400 - 400) / 2) / 100
    // The factor must be above 0 and at most 20: 20.001 and 0 are refused, 20 itself is stored
    // below. takeLast removes each message, so the next round cannot match an old one.
    for (const char *refused : {"20.001", "0"}) {
        Edit(1063)->setText(refused);
        Click(1060);
        EXPECT_EQ(messages_.takeLast(), "Sens Factor invalid.");
    }
    Edit(1063)->setText("20");
    Click(1060);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Correction factor loaded."); }));
    FactorDatabase db(work_);
    std::map<int, float> values;
    db.ReadFloatColumn(4, values);
    EXPECT_FLOAT_EQ(values.at(80), 20.f);
    std::map<int, FactorRow> factory;
    db.ReadFactorRows(6, factory);
    // The user's factor goes to kind 4, and the factory rows of kind 6 must stay empty.
    EXPECT_TRUE(factory.empty());
}

TEST_F(DiagnosisTest, KeypadEntersKvAndValue) {
    Open();
    Choose(kTypeCorrection, 70);
    Click(1110);
    ASSERT_NE(Diag().Keypad(), nullptr);
    EXPECT_EQ(Diag().Keypad()->windowTitle(), "KV Input");
    Click(1109);
    EXPECT_EQ(Diag().Keypad()->windowTitle(), "Gray Input");
    EXPECT_FALSE(Button(1027)->isEnabled());
    QTest::keyClicks(Diag().Keypad(), "00");
    // The keys are appended to the 1000 already there. The keypad does not limit the range while
    // typing.
    EXPECT_EQ(Diag().Keypad()->Number(), "100000");
    // The kV is checked when the value is clicked, before anything is entered for it.
    Button(1110)->setText("200");
    Click(1109);
    EXPECT_EQ(messages_.takeLast(), "Invalid KV.");
}

}  // namespace
}  // namespace exposuretool::testing
