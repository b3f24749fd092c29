// The application's look on the common controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>

#include "Landing/Landing.h"
#include "Main/StartUp.h"

namespace {
// The width a check box or radio button needs for its text in the state it is in.
int neededWidth(QAbstractButton *button, QStyle::ContentsType type)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.state |= button->isChecked() ? QStyle::State_On : QStyle::State_Off;
    const QSize text = button->style()->itemTextRect(button->fontMetrics(), QRect(), Qt::TextShowMnemonic, false,
                                                     button->text()).size();
    return button->style()->sizeFromContents(type, &option, text, button).width();
}
}  // namespace

// A box laid out at its own width (a spacer beside it, as in the image list's "select all")
// keeps its whole text once checked: the checked mark takes no more room than the empty one.
TEST(DarkStyle, ACheckedBoxOrRadioButtonKeepsItsWholeText)
{
    qApp->setStyleSheet(StartUp::applicationStyleSheet());
    Landing landing(nullptr);
    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    auto *box = new QCheckBox("select all");
    auto *radio = new QRadioButton("Female");
    layout->addWidget(box);
    layout->addWidget(radio);
    layout->addStretch();
    const struct {
        const char *name;
        QWidget *window;
        QAbstractButton *button;
        QStyle::ContentsType type;
    } rows[] = {
        {"check box", &window, box, QStyle::CT_CheckBox},
        {"radio button", &window, radio, QStyle::CT_RadioButton},
        {"the login's check box", &landing, landing.findChild<QCheckBox *>("checkBox_remember"), QStyle::CT_CheckBox},
    };
    window.show();
    landing.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&landing));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.button, nullptr);
        ASSERT_FALSE(row.button->isChecked());
        const int unchecked = neededWidth(row.button, row.type);
        EXPECT_LE(unchecked, row.button->width());
        row.button->setChecked(true);
        QApplication::processEvents();
        EXPECT_LE(neededWidth(row.button, row.type), row.button->width()) << "the text is cut";
        EXPECT_EQ(neededWidth(row.button, row.type), unchecked);
    }
}
