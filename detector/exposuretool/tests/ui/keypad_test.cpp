// The value keypad over the simulated core.
#include <QLineEdit>
#include <cstring>

#include "DlgThreshold.h"
#include "UiFixture.h"

namespace exposuretool::testing {
namespace {

// Tests the keypad apart from the diagnosis page: a small acceptor takes the page's place and
// records what it is offered.
class KeypadTest : public UiTest {
protected:
    CDlgThreshold &Keypad() {
        if (!keypad_) {
            // app_ exists once Dialog() has run, so a test calls Dialog() or Connect() before the
            // first Keypad().
            keypad_ = std::make_unique<CDlgThreshold>(*app_, &Dialog());
            keypad_->SetMaxExposureTime(1200);
            keypad_->SetAcceptor([this](KeypadMode mode, const QString &number) {
                // Records mode and number as one text, e.g. "0:6000" for gray, "2:90" for kV.
                // Refusing 3000 plays a page that already has this value.
                accepted_ << QStringLiteral("%1:%2").arg(int(mode)).arg(number);
                return number != QStringLiteral("3000");
            });
        }
        return *keypad_;
    }
    void Press(int id) { QTest::mouseClick(Find<QPushButton>(&Keypad(), id), Qt::LeftButton); }
    void Type(const QString &keys) {
        // The button ids do not follow the order of the digits, hence the table. A character
        // outside it gives id 0, for which there is no button to press.
        const QMap<QChar, int> ids{{'0', 1101}, {'1', 1097}, {'2', 1099}, {'3', 1100}, {'4', 1108}, {'5', 1106},
                                   {'6', 1107}, {'7', 1104}, {'8', 1103}, {'9', 1105}, {'.', 1102}};
        for (QChar k : keys) Press(ids.value(k));
    }
    // The 256-byte blocks of request 512 in the journal.
    std::vector<std::vector<uint8_t>> Sent() {
        std::vector<std::vector<uint8_t>> out;
        for (auto &e : Calls(3056))
            if (e.blocks.size() == 1 && e.blocks[0].size() == 256 && e.ints.size() >= 1 && e.ints[0] == 512)
                out.push_back(e.blocks[0]);
        return out;
    }
    void TearDown() override {
        // The keypad was built on app_ and the main window, so it must be gone before the base
        // class destroys them.
        keypad_.reset();
        UiTest::TearDown();
    }
    std::unique_ptr<CDlgThreshold> keypad_;
    QStringList accepted_;
};

TEST_F(KeypadTest, ButtonsAndKeysEditTheNumber) {
    Dialog();
    Keypad().OpenForValue(1, 70, QString(), false);
    EXPECT_EQ(Keypad().Number(), QStringLiteral("0"));
    // The first point turns "0" into "0." and the second is ignored, as a number has at most one.
    Type("..");
    EXPECT_EQ(Keypad().Number(), QStringLiteral("0."));
    Press(1111);
    // A digit replaces the lone "0". Deleting that digit with 1112 gives "0" again, so the entry
    // is not left empty.
    Type("7");
    Press(1112);
    EXPECT_EQ(Keypad().Number(), QStringLiteral("0"));
    Keypad().show();
    QTest::keyClicks(&Keypad(), QStringLiteral("12.5."));
    EXPECT_EQ(Keypad().Number(), QStringLiteral("12.5"));
    // Delete takes off the last character, leaving "12.", and the 4 of the numeric pad is appended
    // to it.
    QTest::keyClick(&Keypad(), Qt::Key_Delete);
    QTest::keyClick(&Keypad(), Qt::Key_4, Qt::KeypadModifier);
    EXPECT_EQ(Keypad().Number(), QStringLiteral("12.4"));
}

TEST_F(KeypadTest, GraySetSendsTheBlockAndHides) {
    ASSERT_TRUE(Connect());
    Keypad().OpenForValue(0, 70, QStringLiteral("5000"), true);
    Keypad().show();
    // Clears the 5000 the keypad opened with, or the keys would be appended to it.
    Press(1111);
    Type("1200.5");
    Press(1109);
    // A gray must be a whole number. The refused entry sends nothing, and the keypad can be used
    // again at once.
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Invalid Gray!")});
    EXPECT_TRUE(Sent().empty());
    messages_.clear();
    Press(1111);
    Type("6000");
    Press(1109);
    ASSERT_EQ(Sent().size(), 1u);
    const auto b = Sent()[0];
    EXPECT_EQ(b[0] | b[1] << 8, 6000);
    // 1200 is the exposure time given to SetMaxExposureTime in Keypad().
    EXPECT_EQ(b[2] | b[3] << 8, 1200);
    EXPECT_EQ(b[4] | b[5] << 8, 70);
    EXPECT_EQ(b[14], 2);
    EXPECT_EQ(accepted_, QStringList{QStringLiteral("0:6000")});
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Finished.")});
    EXPECT_FALSE(Keypad().isVisible());
}

// Return confirms the entry as the Set button does (both the main and the numeric pad key);
// Escape closes the keypad and sends nothing.
TEST_F(KeypadTest, ReturnSetsAndEscapeCancels) {
    ASSERT_TRUE(Connect());
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool sent;
    } cases[] = {{Qt::Key_Return, Qt::NoModifier, true},
                 {Qt::Key_Enter, Qt::KeypadModifier, true},
                 {Qt::Key_Escape, Qt::NoModifier, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // The journal runs on through the cases, so the count before tells whether this key sent a
        // block.
        const size_t before = Sent().size();
        messages_.clear();
        accepted_.clear();
        Keypad().OpenForValue(0, 70, QStringLiteral("5000"), true);
        Keypad().show();
        Press(1111);
        QTest::keyClicks(&Keypad(), QStringLiteral("6500"));
        QTest::keyClick(&Keypad(), Qt::Key(c.key), c.modifiers);
        EXPECT_FALSE(Keypad().isVisible());
        ASSERT_EQ(Sent().size(), before + (c.sent ? 1 : 0));
        if (c.sent) {
            const auto b = Sent().back();
            EXPECT_EQ(b[0] | b[1] << 8, 6500);
            EXPECT_EQ(accepted_, QStringList{QStringLiteral("0:6500")});
            EXPECT_EQ(messages_, QStringList{QStringLiteral("Finished.")});
        } else {
            EXPECT_TRUE(accepted_.isEmpty());
            EXPECT_TRUE(messages_.isEmpty());
        }
    }
}

TEST_F(KeypadTest, ValueThePageHasStaysOpen) {
    ASSERT_TRUE(Connect());
    Keypad().OpenForValue(0, 70, QStringLiteral("3000"), false);
    Keypad().show();
    Press(1109);
    // The acceptor refuses 3000, so the message appears and the keypad stays open for another
    // value.
    EXPECT_EQ(messages_, QStringList{QStringLiteral("Current expect value exist.")});
    EXPECT_TRUE(Keypad().isVisible());
}

TEST_F(KeypadTest, RefusedSendShowsTheErrorAndStaysOpen) {
    ASSERT_TRUE(Connect());
    // Set after Connect, so that the refusal cannot disturb the connecting.
    trevisim::RefuseCommand(3056, 7);
    Keypad().OpenForValue(1, 70, QStringLiteral("2.5"), false);
    Keypad().show();
    Press(1109);
    // Without a successful send there is no "Finished." and the page is not offered the number.
    EXPECT_TRUE(messages_.isEmpty());
    EXPECT_TRUE(accepted_.isEmpty());
    EXPECT_TRUE(Keypad().isVisible());
    // Takes the expected text from the core by its code, 7, so the test does not depend on the
    // wording.
    const QString error = QString::fromStdString(app_->binding->ErrorText(7));
    EXPECT_TRUE(WaitFor([&] { return StatusShows(error); })) << Dialog().StatusText().toStdString();
}

TEST_F(KeypadTest, KVEntryResendsTheKeptDose) {
    ASSERT_TRUE(Connect());
    Keypad().OpenForKV(1, 70, QStringLiteral("1.5"), false);
    // The number edited is the kV, while the dose of 1.5 is kept aside and goes out with the new
    // kV in the same block.
    EXPECT_EQ(Keypad().Number(), QStringLiteral("70"));
    Keypad().show();
    Press(1111);
    Type("90");
    Press(1109);
    ASSERT_EQ(Sent().size(), 1u);
    const auto b = Sent()[0];
    EXPECT_EQ(b[4] | b[5] << 8, 90);
    EXPECT_EQ(b[8], 1);
    float dose = 0;
    std::memcpy(&dose, &b[10], 4);
    EXPECT_EQ(dose, 1.5f);
    EXPECT_EQ(accepted_, QStringList{QStringLiteral("2:90")});
    EXPECT_FALSE(Keypad().isVisible());
}

}  // namespace
}  // namespace exposuretool::testing
