// The application's look on the common controls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

#include "Global/Global.h"
#include "Landing/Landing.h"
#include "Main/StartUp.h"
#include "Report/ReportSetting.h"
#include "Setting/SettingInterfaceProcessing.h"
#include "Setting/XRaySource.h"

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

// The first box of a window that is not checked yet.
template <class Button>
Button *firstUnchecked(QWidget *window)
{
    for (Button *button : window->findChildren<Button *>())
        if (!button->isChecked() && button->isEnabled() && !button->text().isEmpty())
            return button;
    return nullptr;
}
}  // namespace

// A box laid out at its own width (a spacer beside it, as in the image list's "select all")
// keeps its whole text once checked: the checked mark takes no more room than the empty one,
// and the windows whose marks are pictures keep them at their size.
TEST(DarkStyle, ACheckedBoxOrRadioButtonKeepsItsWholeText)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    Global::setDataRoot(root.path());
    qApp->setStyleSheet(StartUp::applicationStyleSheet());
    Landing landing(nullptr);
    XRaySource source;
    ReportSetting report;
    SettingInterfaceProcessing processing;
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
        {"the X-ray source's radio button", &source, firstUnchecked<QRadioButton>(&source), QStyle::CT_RadioButton},
        {"the report settings' radio button", &report, firstUnchecked<QRadioButton>(&report), QStyle::CT_RadioButton},
        {"the report settings' check box", &report, firstUnchecked<QCheckBox>(&report), QStyle::CT_CheckBox},
        {"the processing page's check box", &processing, firstUnchecked<QCheckBox>(&processing), QStyle::CT_CheckBox},
    };
    for (const auto &row : rows) {
        row.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.window)) << row.name;
    }
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.button, nullptr);
        ASSERT_FALSE(row.button->isChecked());
        const int unchecked = neededWidth(row.button, row.type);
        EXPECT_LE(unchecked, row.button->width());
        row.button->setChecked(true);
        QApplication::processEvents();
        const int checked = neededWidth(row.button, row.type);
        EXPECT_LE(checked, row.button->width()) << "the text is cut";
        EXPECT_LE(checked, unchecked) << "the checked mark is larger";
        // The report settings' picture marks have no frame, the empty box a 1-pixel one.
        EXPECT_GE(checked, unchecked - 2) << "the checked mark shrank";
    }
    Global::setDataRoot(QString());
}
