// The paper page is the editor's page scaled to the paper: a two-page report is put together in
// the editor, exported as a PDF and printed through the private CUPS queue, and each paper page
// is read back with poppler and compared with the editor's page at the same scale.
#include <QDir>
#include <QPageLayout>
#include <QPlainTextEdit>
#include "Report/ReportPrintDialog.h"
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <iostream>

#include <quillon/platform/qt/FontSubstitutes.h>

#include "CupsFixture.h"
#include "PdfPages.h"
#include "Report/HVKQLabel.h"
#include "Report/IconQLabel.h"
#include "Report/Printing.h"
#include "Report/tests/EditorFixture.h"

namespace {

// Findings with long English lines, Chinese words and a Chinese run longer than a line.
const QStringList kFindings = {
    "Plan: caries on tooth 16 distal (paragraph 1), a composite filling at the next visit and a bitewing "
    "radiograph to check the contact.",
    "Recall in six months; watch the periapical lesion on tooth 36 (paragraph 2) and compare with this picture.",
    "诊断 龋齿 16 远中面 复诊 六个月",
    "牙周检查显示下颌前牙区牙龈退缩明显建议进行牙周基础治疗并在三个月后复查评估治疗效果以及口腔卫生状况",
    "Brushing twice a day with a fluoride toothpaste."};

// A text block as the editor shows it: its name, its box as fractions of the page, and its lines.
struct Block {
    QString name;
    QRectF box;
    QStringList lines;       // empty lines left out
    QStringList splitWords;  // the two halves of each word the editor broke across lines
};

bool isHan(QChar c)
{
    return c.script() == QChar::Script_Han;
}

QRectF fractionOf(const QWidget *page, const QWidget *widget, const QRect &rect)
{
    const QPointF at = widget->mapTo(page, rect.topLeft());
    return QRectF(at.x() / page->width(), at.y() / page->height(), double(rect.width()) / page->width(),
                  double(rect.height()) / page->height());
}

// The editor's text blocks: the comment box's lines as its document lays them out, and the
// header and footer labels that show their text whole.
QVector<Block> editorBlocks(ReportPage *page)
{
    QVector<Block> out;
    auto *edit = page->findChild<QPlainTextEdit *>("plainTextEdit_comment");
    Block comment{"comment", fractionOf(page, edit, edit->rect()), {}, {}};
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        edit->document()->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        const QString text = block.text();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const int start = layout->lineAt(i).textStart();
            const QString line = text.mid(start, layout->lineAt(i).textLength()).simplified();
            if (!line.isEmpty())
                comment.lines << line;
            // A break between two letters of a word (Chinese characters may part anywhere).
            if (start > 0 && text[start - 1].isLetterOrNumber() && text[start].isLetterOrNumber() &&
                !isHan(text[start - 1]) && !isHan(text[start]))
                comment.splitWords << text.mid(0, start).section(' ', -1) + " / " + text.mid(start).section(' ', 0, 0);
        }
    }
    out << comment;
    for (const char *name : {"label_patInformation", "label_datetime", "label_Name", "label_doctor", "label_Address",
                             "label_phone"}) {
        auto *label = page->findChild<IconQLabel *>(name);
        if (label->text().contains(QChar(0x2026)) || label->text().isEmpty())
            continue;
        out << Block{name, fractionOf(page, label, label->rect()), label->text().split('\n'), {}};
    }
    return out;
}

// The lines of a paper page inside a box given as fractions of the page's place on paper
// (area, in points), top to bottom; the box is widened by slack (a fraction) on every side.
QStringList paperLines(const QVector<pdfpages::Line> &lines, const QRectF &fraction, const QRectF &area, double slack)
{
    const QRectF box(area.left() + (fraction.left() - slack) * area.width(),
                     area.top() + (fraction.top() - slack) * area.height(),
                     (fraction.width() + 2 * slack) * area.width(), (fraction.height() + 2 * slack) * area.height());
    QVector<pdfpages::Line> inside;
    for (const pdfpages::Line &line : lines)
        if (box.contains(line.box))
            inside << line;
    std::sort(inside.begin(), inside.end(),
              [](const pdfpages::Line &a, const pdfpages::Line &b) { return a.box.top() < b.box.top(); });
    QStringList out;
    for (const pdfpages::Line &line : inside)
        out << line.text().simplified();
    return out;
}

}  // namespace

class PaperPageTest : public EditorFixture {
protected:
    // The program's own font set up as at start-up.
    void SetUp() override
    {
        EditorFixture::SetUp();
        quillon::platform::installFontSubstitutes();
        savedFont_ = QApplication::font();
        QFont font("Microsoft YaHei", 10);
        font.setPixelSize(13);
        QApplication::setFont(font);
    }
    void TearDown() override
    {
        QApplication::setFont(savedFont_);
        EditorFixture::TearDown();
    }

    // A two-page report for Mira Okafor in the editor: on each page a corner pattern in the
    // image cell (framed in magenta) and the findings.
    std::unique_ptr<ReportInterface> twoPageReport()
    {
        storeClinic();
        currentPatient("Okafor", "Mira");
        auto e = editor();
        e->ReceiveInitReportInterface();
        e->ReceiveNewPage();
        Patient patient;
        patients_.GetPatient(patients_.GetCurrentPatientGuid(), patient);
        const QStringList ids = {patient.images.front().id, std::next(patient.images.begin())->id};
        for (int i = 0; i < 2; ++i) {
            ReportPage *page = e->pages()[i];
            page->ReceiveImageId(ids[i]);
            loaded(*page);
            page->imageCell()->setImage(i == 0 ? pdfpages::cornerPattern(480, 320) : pdfpages::cornerPattern(320, 480));
            page->imageCell()->setCellStyle(1, QColor(255, 0, 255), Qt::white);
            auto *edit = page->findChild<QPlainTextEdit *>("plainTextEdit_comment");
            edit->setPlainText(QString("Page %1. ").arg(i + 1) + kFindings.join('\n'));
            EXPECT_FALSE(edit->toPlainText().isEmpty()) << "the findings fit the comment's limits";
        }
        return e;
    }

    // The paper page against the editor's page, both as fractions of the page: every text block
    // breaks after the same words, and the picture lies where the editor shows it.
    void expectPaperIsTheEditor(ReportInterface &e, const QString &pdf, const QRectF &sheet)
    {
        QTemporaryDir renders;
        for (int p = 0; p < e.pages().size(); ++p) {
            SCOPED_TRACE(QString("page %1").arg(p + 1).toStdString());
            ReportPage *page = e.pages()[p];
            const QRectF area = pdfpages::placeOnSheet(page->size(), sheet);
            const QImage shown = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QVector<pdfpages::Line> lines = pdfpages::lines(pdf, p + 1);
            const QVector<Block> blocks = editorBlocks(page);
            ASSERT_GE(blocks.size(), 5) << "the comment and most labels show their text whole";
            ASSERT_GT(blocks.first().lines.size(), kFindings.size()) << "the findings wrap in the editor";
            for (const Block &block : blocks) {
                EXPECT_EQ(paperLines(lines, block.box, area, 0.015).join(" | ").toStdString(),
                          block.lines.join(" | ").toStdString())
                    << block.name.toStdString();
                EXPECT_EQ(block.splitWords.join(", ").toStdString(), "") << block.name.toStdString();
            }

            const int dpi = 100;
            const QRect onScreen = pdfpages::patternBox(shown);
            const QRect onPaper = pdfpages::patternBox(pdfpages::render(pdf, p + 1, dpi, renders.path()));
            ASSERT_FALSE(onScreen.isNull() || onPaper.isNull());
            const QRectF editor(double(onScreen.left()) / shown.width(), double(onScreen.top()) / shown.height(),
                                double(onScreen.width()) / shown.width(), double(onScreen.height()) / shown.height());
            const double points = 72.0 / dpi;
            const QRectF paper((onPaper.left() * points - area.left()) / area.width(),
                               (onPaper.top() * points - area.top()) / area.height(),
                               onPaper.width() * points / area.width(), onPaper.height() * points / area.height());
            for (const auto &edge : {std::make_pair(editor.left(), paper.left()), {editor.top(), paper.top()},
                                     {editor.width(), paper.width()}, {editor.height(), paper.height()}})
                EXPECT_NEAR(edge.second, edge.first, 0.02);
        }
    }

    QFont savedFont_;
};

// The default size (none stored, and "60") and two others, on A4 and A5.
TEST_F(PaperPageTest, ExportedPagesAreTheEditorPagesScaled)
{
    struct Case {
        QString fontSize;
        QString pageSize;
    };
    for (const Case &c : {Case{"", "0"}, Case{"60", "9"}, Case{"40", "0"}, Case{"90", "9"}}) {
        SCOPED_TRACE(QString("font size '%1', paper %2").arg(c.fontSize, c.pageSize).toStdString());
        setReportSetting("1", "0_1_2", "0_1_2_3_4", c.pageSize, c.fontSize);
        auto e = twoPageReport();
        QTemporaryDir out;
        pdfAnswer = out.path() + "/report.pdf";
        boxes.clear();
        e->ReceiveExport();
        exported(*e);
        ASSERT_EQ(boxes, QStringList{"Generate PDF|Pdf file saved successfully"});
        const pdfpages::Info info = pdfpages::info(pdfAnswer);
        ASSERT_EQ(info.pages, 2);
        EXPECT_TRUE(info.size.endsWith(c.pageSize == "0" ? "(A4)" : "(A5)")) << info.size.toStdString();
        // The sheet less the export's margins holds the page.
        expectPaperIsTheEditor(*e, pdfAnswer, QRectF(20, 20, info.points.width() - 40, info.points.height() - 50));
    }
}

TEST_F(PaperPageTest, PrintedPagesAreTheEditorPagesScaled)
{
    PrivateCups cups;
    ASSERT_TRUE(cups.start()) << "the private CUPS scheduler did not come up";
    setReportSetting("1", "0_1_2", "0_1_2_3_4", "0", "60");
    auto e = twoPageReport();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<ReportPrintDialog *>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    answer.start(20);
    boxes.clear();
    ASSERT_TRUE(print(*e));
    answer.stop();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
    ASSERT_TRUE(cups.waitForJobs(1));
    const QString job = cups.jobsDir() + "/" + cups.jobs().first();
    ASSERT_EQ(pdfpages::info(job).pages, 2);
    // The sheet less the export's margins holds the page, as in the export.
    const pdfpages::Info info = pdfpages::info(job);
    EXPECT_TRUE(info.size.endsWith("(A4)")) << info.size.toStdString();
    expectPaperIsTheEditor(*e, job, QRectF(20, 20, info.points.width() - 40, info.points.height() - 50));
}
