/*
 * Pins down what the rest of the client relies on from Look.h: text lookup, class names and
 * colours, rounded paths, the object registry, drag scrolling and message boxes. The translation
 * tests work on a table that is loaded once per process, so each constructs a ClientFolder to drop
 * the previous one. Tests of broken or unusual tables start from a folder without translations and
 * write their own file. Widget tests send events directly or act from a timer while a modal box is
 * open.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <QTimer>
#include <QPushButton>
#include <QMessageBox>
#include <QLabel>
#include <QApplication>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Look.h"
#include "TestFixtures.h"

namespace {

// Filled by collect() and shared between tests, so a test clears it before installing the handler.
QStringList debugMessages;

// While installed it replaces Qt's own output: debug messages are kept and other types are
// dropped.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg)
        debugMessages.append(message);
}

void writeTable(const QString &folder, const QString &name, const QByteArray &json)
{
    QDir().mkpath(folder + "/translation");
    QFile file(folder + "/translation/" + name);
    // A failed ASSERT leaves only this helper, which must therefore return void; the calling test
    // carries on with the failure recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so the table is complete before
    // the caller's first lookup.
    file.write(json);
}

}  // namespace

TEST(Translate, OnlyExactZhCnSelectsTheChineseFile)
{
    struct Case {
        const char *language;
        const char *expected;
    } cases[] = {{"zh_cn", "正在识别中..."}, {"en_us", "Identifying..."}, {"EN", "Identifying..."},
                 {"en_US", "Identifying..."}, {"zh_CN", "Identifying..."}, {"", "Identifying..."}};
    for (const Case &c : cases) {
        // A new folder for each case resets the table; otherwise the first language would answer
        // for all six.
        ClientFolder folder(QString::fromUtf8(c.language));
        EXPECT_EQ(translate("FlashingDialog", "BE IDENTIFYING..."), QString::fromUtf8(c.expected)) << c.language;
    }
}

TEST(Translate, TableIsLoadedOnceAndALaterLanguageChangeHasNoEffect)
{
    ClientFolder folder("en_us");
    EXPECT_EQ(translate("TopWidget", "Re-Analyze"), "Repeat Analysis");
    // Changed without a reset, so the second lookup must still be answered from the English table.
    currentLanguage = "zh_cn";
    EXPECT_EQ(translate("TopWidget", "Re-Analyze"), "Repeat Analysis");
}

TEST(Translate, MissingFolderWritesOneDebugMessageForTheFirstLookupOnly)
{
    ClientFolder folder("en_us", false);
    debugMessages.clear();
    qInstallMessageHandler(collect);
    const QString first = translate("TopWidget", "Re-Analyze");
    // Another context and text, to show that the failed load is remembered as a whole and not per
    // entry.
    const QString second = translate("Global", "Dental Caries");
    // Qt's default handler is put back before the checks, so their own messages are not collected.
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(first, "Re-Analyze");
    EXPECT_EQ(second, "Dental Caries");
    // ASSERT rather than EXPECT, because first() below needs a list that is not empty.
    ASSERT_EQ(debugMessages.size(), 1);
    EXPECT_TRUE(debugMessages.first().startsWith("error: ")) << debugMessages.first().toStdString();
}

// An entry is found by class and original text together. The later of two equal entries wins, an
// empty or absent translation gives an empty text, and only a pair without an entry falls back to
// the original. "other" therefore stays as it is under A but becomes "B text" under B. The element
// that is not an object must not stop the entries after it from loading.
TEST(Translate, EntriesOfAWrittenTable)
{
    ClientFolder folder("en_us", false);
    writeTable(folder.path(), "en_us.txt", R"({"version": "1", "infos": [
        {"class": "A", "originText": "empty", "translation": ""},
        {"class": "A", "originText": "twice", "translation": "first"},
        {"class": "A", "originText": "twice", "translation": "second"},
        "not an object",
        {"class": "A", "originText": "no translation key"},
        {"class": "B", "originText": "other", "translation": "B text"}]})");
    struct Case {
        const char *context, *text, *expected;
    } cases[] = {{"A", "empty", ""},
                 {"A", "twice", "second"},
                 {"A", "no translation key", ""},
                 {"A", "other", "other"},
                 {"B", "other", "B text"},
                 {"C", "twice", "twice"}};
    for (const Case &c : cases)
        EXPECT_EQ(translate(c.context, c.text), QString::fromUtf8(c.expected)) << c.context << "/" << c.text;
}

// Unlike a missing folder, a file that opens but does not parse gives no debug message.
TEST(Translate, BrokenJsonLeavesTextsUntranslatedWithoutMessage)
{
    ClientFolder folder("en_us", false);
    writeTable(folder.path(), "en_us.txt", "{\"infos\": [");
    debugMessages.clear();
    qInstallMessageHandler(collect);
    EXPECT_EQ(translate("TopWidget", "Re-Analyze"), "Re-Analyze");
    qInstallMessageHandler(nullptr);
    EXPECT_TRUE(debugMessages.isEmpty());
}

// 110 entries but 109 distinct pairs means that one pair occurs twice in each file. A text added
// to one language only makes the final comparison of the two sets fail.
TEST(Translate, ShippedFilesHave110EntriesOfTheSamePairs)
{
    QSet<QString> pairs[2];
    const char *names[2] = {"en_us.txt", "zh_cn.txt"};
    for (int i = 0; i < 2; ++i) {
        QFile file(shippedClientFolder() + "/translation/" + names[i]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << names[i];
        const QByteArray data = file.readAll();
        const QJsonObject root = QJsonDocument::fromJson(data).object();
        EXPECT_EQ(root.value("version").toString(), "1.0.0");
        const QJsonArray infos = root.value("infos").toArray();
        EXPECT_EQ(infos.size(), 110) << names[i];
        // The separator keeps pairs apart that would join to the same string, such as "A" + "BC"
        // and "AB" + "C".
        for (const QJsonValue &info : infos)
            pairs[i].insert(info["class"].toString() + '\x1f' + info["originText"].toString());
        EXPECT_EQ(pairs[i].size(), 109) << names[i];
        EXPECT_FALSE(parseTranslationFile(data).isEmpty());
    }
    EXPECT_EQ(pairs[0], pairs[1]);
}

// Rows with the same text in all columns come back unchanged in both languages. Keys must match to
// the character, including a trailing space or line break, and %1 has to survive translation
// because a number is filled in later.
TEST(Translate, ShippedTextsAsTheClientShowsThem)
{
    struct Case {
        const char *context, *text, *english, *chinese;
    } cases[] = {
        {"Global", "Dental Caries", "Carious lesion", "龋齿"},
        {"Global", "No Problem Tooth", "No Problem Tooth", "No Problem Tooth"},
        {"BottomWidget", "Outline", "Outline", "Outline"},
        {"BottomWidget", "DentalPulp", "Pulp Cavity", "牙髓"},
        {"FlashingDialog", "OK", "OK", "确定"},
        {"UserNoticeDialog", "No prompt", "Don't Show Again", "不再提示"},
        {"UserNoticeDialog", "The setting could not be saved: ", "The setting could not be saved: ", "设置无法保存："},
        {"UserNoticeDialog", "OK", "OK", "确定"},
        {"NotesForUsers", "Notice for Users", "User Agreement", "用户须知"},
        {"TopWidget", "Show All Label", "Show All Descriptions", "显示所有标签"},
        {"CurrentToothWidget", "Missing Tooth", "Missing Tooth", "缺失牙"},
        {"ImageViewer", "1 finding could not be shown", "1 finding could not be shown", "1 个识别结果无法显示"},
        {"ExportToPDF", "%1 findings could not be shown", "%1 findings could not be shown", "%1 个识别结果无法显示"},
        {"HoverWidget", "%1 more teeth are not listed", "%1 more teeth are not listed", "另有 %1 颗牙未列出"},
        {"ImageViewer", "1 more tooth is not listed", "1 more tooth is not listed", "另有 1 颗牙未列出"},
        {"ExportToPDF", "%1 more teeth are not listed", "%1 more teeth are not listed", "另有 %1 颗牙未列出"},
        {"MainWindow", "Finishing what was asked; the window closes when it is done.",
         "Finishing what was asked; the window closes when it is done.", "正在完成所要求的操作，完成后窗口将关闭。"},
        {"MainWindow", "The window was closed before these were ready; they were not made:",
         "The window was closed before these were ready; they were not made:", "窗口在以下内容完成前被关闭，它们未能生成："},
        {"MainWindow", "PDF report %1", "PDF report %1", "PDF报告 %1"},
        {"FlashingDialog", "HTTP request failed, please check the network status and restart latter.\n error = ",
         "HTTP request failed, please check the network status and restart latter.\n error = ",
         "HTTP请求失败，请检查网络状态稍后重新启动。\n 错误 = "},
    };
    for (const char *language : {"en_us", "zh_cn"}) {
        ClientFolder folder(language);
        for (const Case &c : cases) {
            // Wrapped in QByteArray to compare the characters; two plain char pointers would
            // compare addresses.
            const char *expected = QByteArray(language) == "en_us" ? c.english : c.chinese;
            EXPECT_EQ(translate(c.context, c.text), QString::fromUtf8(expected)) << language << " " << c.text;
        }
    }
}

TEST(Look, ClassDisplayNamesAndColours)
{
    ClientFolder folder("en_us");
    // Numbers without a class, whether zero, past the end or negative, get the name "None" instead
    // of failing.
    EXPECT_EQ(classDisplayName(0), "None");
    EXPECT_EQ(classDisplayName(15), "None");
    EXPECT_EQ(classDisplayName(-3), "None");
    EXPECT_EQ(classDisplayName(1), "Outline");
    EXPECT_EQ(classDisplayName(9), "Carious Lesion");
    EXPECT_EQ(classDefaultColor(5), QColor(254, 41, 31));
    EXPECT_EQ(classDefaultColor(14), QColor(120, 200, 123));
    // A valid black is expected here; a default-constructed, invalid QColor would not compare
    // equal.
    EXPECT_EQ(classDefaultColor(0), QColor(0, 0, 0));
}

// Mask 3 rounds the top pair of corners, 12 the bottom pair, 15 all four and 0 none. With radius
// 10 the top left arc has its centre at (10, 10), and the test point (1, 1) is about 12.7 away
// from it, so it lies outside a rounded corner but inside a square one.
TEST(Look, RoundedRectPathRoundsOnlyTheMaskedCorners)
{
    const QRect rect(0, 0, 100, 60);
    struct Case {
        int mask;
        bool topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {{15, true, true, true, true}, {3, true, true, false, false}, {12, false, false, true, true},
                 {0, false, false, false, false}};
    for (const Case &c : cases) {
        const QPainterPath path = roundedRectPath(rect, 10, c.mask);
        // With winding fill, overlapping parts of the path stay filled; the odd-even rule could
        // leave holes where they overlap.
        EXPECT_EQ(path.fillRule(), Qt::WindingFill);
        // A point right inside a corner is outside the path only when that corner is rounded.
        EXPECT_EQ(!path.contains(QPointF(1, 1)), c.topLeft) << c.mask;
        EXPECT_EQ(!path.contains(QPointF(99, 1)), c.topRight) << c.mask;
        EXPECT_EQ(!path.contains(QPointF(1, 59)), c.bottomLeft) << c.mask;
        EXPECT_EQ(!path.contains(QPointF(99, 59)), c.bottomRight) << c.mask;
        EXPECT_TRUE(path.contains(QPointF(50, 30)));
        // Rounding must not shrink the shape: the arcs still touch all four sides.
        EXPECT_EQ(path.boundingRect(), QRectF(rect));
    }
}

// A second object under the same name takes the place of the first, and a destroyed object must
// not be handed out again.
TEST(Look, ObjectRegistryReplacesAndAnswersNullForMissingNames)
{
    QObject first, second;
    EXPECT_EQ(objectRegistry::lookUp("NoSuchName"), nullptr);
    objectRegistry::enter("Thing", &first);
    objectRegistry::enter("Thing", &second);
    EXPECT_EQ(objectRegistry::lookUp("Thing"), &second);
    {
        // The inner scope destroys the object while its name is still entered.
        QObject gone;
        objectRegistry::enter("Gone", &gone);
    }
    EXPECT_EQ(objectRegistry::lookUp("Gone"), nullptr);
}

TEST(Look, ScrollAreaScrollsByLeftDragOnly)
{
    ClientFolder folder;
    auto *content = new QWidget;
    // Much taller than the 300 pixel area, so there is room to scroll in both directions.
    content->setMinimumHeight(2000);
    ScrollArea_V area(nullptr, content);
    area.resize(200, 300);
    area.show();
    // Sends press, move and release straight to the viewport, without a real pointer. The move
    // names no button of its own but carries the held one in its button state, as real drags do.
    auto drag = [&area](Qt::MouseButton button, int fromY, int toY) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, fromY), button, button, Qt::NoModifier);
        QCoreApplication::sendEvent(area.viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(50, toY), Qt::NoButton, button, Qt::NoModifier);
        QCoreApplication::sendEvent(area.viewport(), &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(50, toY), button, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area.viewport(), &release);
    };
    // Done first, at position 0 and with the same path as the left drag, so a difference can only
    // come from the button.
    drag(Qt::RightButton, 200, 100);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    // The content follows the pointer: 100 pixels up scrolls from 0 to 100, and the next drag, 50
    // down, goes back to 50.
    drag(Qt::LeftButton, 200, 100);
    EXPECT_EQ(area.verticalScrollBar()->value(), 100);
    drag(Qt::LeftButton, 100, 150);
    EXPECT_EQ(area.verticalScrollBar()->value(), 50);
}

// A box of the client shows each line of its text whole in the sheet's font and padding,
// wrapped only past the widest box.
TEST(Look, AClientBoxShowsEachLineOfItsTextWhole)
{
    // Also applies the client's style sheet to the application, from which the box gets the font
    // checked below.
    ClientFolder folder;
    const QString texts[] = {
        "Saved.",
        "The PDF could not be written: No such file or directory",
        "The window was closed before these were ready; they were not made:\nPDF report /home/staff/reports/2026-12-29 Ann Lee.pdf",
        QString::fromUtf8("PDF无法写入：No space left on device"),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        // Proves that the checks ran; without it a box that never appeared would pass.
        bool seen = false;
        QTimer look;
        // showClientMessage() returns only after the box is closed, so the checks run from a timer
        // inside the box's own event loop.
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The timer may fire before the box is up; it then simply tries again 10 ms later.
            if (!box || !box->isVisible())
                return;
            seen = true;
            // This is the object name Qt itself gives the text label of a QMessageBox.
            auto *label = box->findChild<QLabel *>("qt_msgbox_label");
            ASSERT_NE(label, nullptr);
            int widest = 0;
            for (const QString &line : text.split('\n'))
                widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
            EXPECT_EQ(label->font().pixelSize(), 16);
            EXPECT_GE(label->width(), widest + 2 * 16) << label->width() << " for " << widest;
            EXPECT_LE(label->geometry().right(), box->contentsRect().right());
            // Closes the box, which lets showClientMessage() return and the loop go on to the next
            // text.
            box->buttons().first()->click();
        });
        look.start(10);
        showClientMessage(nullptr, "ExportPDF", text, "OK");
        EXPECT_TRUE(seen);
    }
}
