// The "Find a patient" form: its texts go through the catalogue of the dialog, and its list keeps its
// width and place when the window is shown.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTranslator>

#include "Patient/SearchPatients.h"

namespace {

// Finds the widget by object name and returns its visible text by type. For a line edit that is
// the placeholder, not the typed text.
QString shownText(QWidget *dialog, const QString &name)
{
    QObject *o = dialog->findChild<QObject *>(name);
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(o))
        return e->placeholderText();
    // A null lookup fails every cast above, so a missing or unsupported widget ends here: a lost
    // label_13 gives "<no label_13>", a readable mismatch instead of a crash.
    return QStringLiteral("<no %1>").arg(name);
}

const struct { const char *object, *source; } kTexts[] = {
    {"label", "Find a patient"},         {"lineEdit_keyWords", "KeyWords"},
    {"pushButton_advance", "Advance Search"}, {"label_13", "NewDate"},
    {"label_12", "Age"},                 {"label_7", "Sex"},
    {"label_11", "Doctor"},              {"pushButton_name", "Name"},
    {"pushButton_logDate", "View Time"}, {"pushButton_ok", "OK"},
    {"pushButton_cancel", "Cancel"},     {"pushButton_addPatient", "Add Patient"},
};

// The ASSERTs leave only this helper, so the caller still runs on and removes its translator.
void expectTexts(SearchPatients &dialog, bool translated)
{
    auto text = [translated](const char *source) {
        // translate() hands back the source text when the catalogue has no entry, so a missing
        // translation passes this comparison.
        return translated ? QCoreApplication::translate("SearchPatients", source) : QString::fromUtf8(source);
    };
    EXPECT_EQ(dialog.windowTitle(), text("Find a patient"));
    for (const auto &t : kTexts)
        EXPECT_EQ(shownText(&dialog, t.object), text(t.source)) << t.object;
    auto *sex = dialog.findChild<QComboBox *>("comboBox_sex");
    ASSERT_EQ(sex->count(), 3);
    EXPECT_EQ(sex->itemText(2), text("Female"));
    auto *date = dialog.findChild<QComboBox *>("comboBox_newDate");
    ASSERT_EQ(date->count(), 6);
    EXPECT_EQ(date->itemText(5), text("A Month"));
    EXPECT_EQ(dialog.findChild<QLabel *>("label_10")->text(), QString::fromUtf8("一"));
}

}  // namespace

TEST(SearchPatientsForm, TextsAsGivenAndThroughTheCatalogue)
{
    {
        // Scoped so that this dialog is built and gone before a translator is installed.
        SearchPatients dialog(nullptr, nullptr, {}, QString());
        expectTexts(dialog, false);
    }
    QTranslator chinese;
    ASSERT_TRUE(chinese.load(QStringLiteral(QUILLON_QM_DIR "/Translate_CH.qm")));
    qApp->installTranslator(&chinese);
    SearchPatients dialog(nullptr, nullptr, {}, QString());
    // A literal, because expectTexts would also agree if both sides fell back to English.
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("查找患者"));
    expectTexts(dialog, true);
    // The application is shared with later tests, which would otherwise see Chinese texts.
    qApp->removeTranslator(&chinese);
}

TEST(SearchPatientsForm, ListKeepsItsWidthCentredAndTheAdvancedPanelStartsHidden)
{
    SearchPatients dialog(nullptr, nullptr, {}, QString());
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(384, 543));
    auto *table = dialog.findChild<QTableView *>("tableView");
    QWidget *list = dialog.findChild<QWidget *>("widget_patlist");
    QWidget *head = dialog.findChild<QWidget *>("widget_head");
    QWidget *panel = dialog.findChild<QWidget *>("widget_advance");
    EXPECT_EQ(table->width(), 370);
    EXPECT_EQ(head->width(), 370);
    // Allows one pixel for integer rounding: a 370 wide table at x = 7 in a 384 wide list has its
    // centre at (7 + 376) / 2 = 191, against 384 / 2 = 192.
    EXPECT_LE(qAbs(table->geometry().center().x() - list->width() / 2), 1);
    EXPECT_LE(qAbs(head->geometry().center().x() - list->width() / 2), 1);
    EXPECT_FALSE(panel->isVisible());
    const int tallTable = table->height();
    EXPECT_GT(tallTable, 300) << "the table takes the height left over";

    dialog.findChild<QAbstractButton *>("pushButton_advance")->click();
    // Lets the layout work posted by the click run before sizes are read.
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(380, 90));
    // The opened panel takes its height from the table.
    EXPECT_LT(table->height(), tallTable);
}
