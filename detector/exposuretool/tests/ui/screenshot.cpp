// Writes the tool's windows into a folder: exposuretool_screenshot <folder>, over the
// simulated core. Run it under Xvfb.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <cmath>
#include <functional>
#include <memory>

#include "DlgDiagnosis.h"
#include "DlgIndexSelect.h"
#include "DlgKVFactor.h"
#include <QTableWidget>
#include "DlgConnection.h"
#include "DlgThreshold.h"
#include "PreviewDlg.h"
#include "ExposureStyle.h"
#include "ServiceToolDlg.h"
#include "trevisim/Panel.h"

using namespace exposuretool;

namespace {

// Runs the Qt event loop in steps of 20 ms until the condition holds or the time is up. The
// condition is asked once more for the result, so one that turns true during the last step still
// counts. It is called many times and should change nothing itself.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 8000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QTest::qWait(20);
    return done();
}

// Looks a control up by its object name, at any depth below the parent: 1004 becomes "idc_1004".
// The result is null when no child has that name, and the callers here use it unchecked, so an id
// has to exist on the page it is asked of.
QWidget *Find(QWidget *parent, int id) { return parent->findChild<QWidget *>(QStringLiteral("idc_%1").arg(id)); }

// Qt takes a click on a radio button or check box only on the indicator and its label. In a box
// wider than its label the centre can miss both, so these are pressed 8 pixels from the left edge;
// other widgets are pressed in the middle.
void Click(QWidget *w) {
    const bool box = qobject_cast<QRadioButton *>(w) || qobject_cast<QCheckBox *>(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, box ? QPoint(8, w->height() / 2) : w->rect().center());
}

// The 300 ms let pending layout and paint events run before the window is grabbed. The image
// format follows from the file suffix.
void Save(QWidget *window, const QString &file) {
    window->show();
    window->raise();
    QTest::qWait(300);
    window->grab().save(file);
}

// A product on the simulated panel: number, Trevi kind, 34 x 10 cells over 3400 x 3000.
void Panel(int product, int kind, int cells5706 = 0) {
    // Clears what the previous scene left in the simulator. A scene therefore calls Panel first
    // and sets its own attributes afterwards; the other way round they would be lost.
    trevisim::Reset();
    for (auto [id, v] : {std::pair{2, product}, {2114, kind}, {5706, cells5706}, {501, 250}, {5011, 0x7FFF},
                         {5007, 3400}, {5008, 3000}, {1005, 100}, {1021, 30000}, {1022, 10000}, {1023, 0},
                         {1024, 0}, {538, 1}, {5704, 1}, {5708, 0}, {2124, 0}, {5002, 1}})
        trevisim::SetAttrInt(id, v);
}

// One run of the tool for one scene. The simulated panel, the ini file and Bind.txt must be in
// place before Connect. Leaving the scope closes the window and ends the application object, so
// the next scene can reset the simulator.
struct Session {
    std::unique_ptr<CServiceToolApp> app = std::make_unique<CServiceToolApp>();
    // Declared after app because it is built on a reference to it; members are destroyed in
    // reverse order, so the dialog goes first.
    std::unique_ptr<CServiceToolDlg> dialog = std::make_unique<CServiceToolDlg>(*app);
    Session() {
        // With both waits at zero a scene does not sit through the pauses of a real connect.
        ConnectTiming timing;
        timing.scanWaitMs = 0;
        timing.pauseMs = 0;
        dialog->ConnectionPage()->SetTiming(timing);
        dialog->show();
    }
    QWidget *Page() { return dialog->ConnectionPage(); }
    // Choosing a product enables button 1004, so the choice has to come before the click. A label
    // that is not in the list gives index -1, the button stays off, and the wait ends with false
    // after 8 seconds.
    bool Connect(const QString &label) {
        auto *products = static_cast<QComboBox *>(Find(Page(), 1033));
        products->setCurrentIndex(products->findText(label));
        Click(Find(Page(), 1004));
        return WaitFor([&] { return dialog->StatusText().endsWith("Connection established sucessfully"); });
    }
};

}  // namespace

int main(int argc, char *argv[]) {
    // Made absolute before the current directory changes below; a relative folder such as "shots"
    // would otherwise end up inside the temporary directory and be deleted with it.
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".")).absolutePath();
    QTemporaryDir scratch;
    // The connection page reads Bind.txt from the current directory when it is built, so the
    // directory and the file must exist before the first Session.
    QDir::setCurrent(scratch.path());
    qputenv("QUILLON_MODULE_PATH", TREVISIM_DIR ":" QUENBY_DIR);
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ExposureTool"));
    ApplyExposureStyle(qapp);
    QDir().mkpath(out);
    const std::string work = scratch.path().toStdString() + "/Work";
    QDir().mkpath(QString::fromStdString(work));
    std::ofstream(scratch.path().toStdString() + "/Bind.txt")
        << "FPD100,m,Work\nFPD152,m,Work\nFPD173,m,Work\nFPD174,m,Work\n";
    // Replaces the whole ini file, so no key of an earlier scene survives. The temporary stream
    // closes at the end of the statement, which puts the text on disk before a Session reads it.
    auto ini = [&](const char *text) { std::ofstream(work + "/iDetectorConfig.ini") << text; };

    // "--user": the main window connected to a simulated product 174 with the committed factor
    // database, left open for a person (or xdotool) to try; "--stop-after S" unplugs the panel.
    if (argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--user")) {
        Panel(174, 3);
        // Applied after Panel, which has just set 5011 to 0x7FFF; here the wider value replaces
        // it.
        for (auto [id, v] : {std::pair{2032, 1}, {5022, 0x15}, {5011, 0x7FFFFFFF}, {5702, 40}, {5703, 160}})
            trevisim::SetAttrInt(id, v);
        trevisim::SetAttrText(5001, work);
        trevisim::SetScanEntries({{1, "FPD174", "127.0.0.1"}});
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        std::ofstream(work + "/BaseFunctions.db", std::ios::binary) << in.rdbuf();
        Session s;
        s.dialog->move(0, 0);
        if (!s.Connect("FPD174")) return 1;
        // The seconds are argument 4, hence the test for more than four arguments: "out --user
        // --stop-after 30" unplugs the panel after 30000 ms.
        if (argc > 4 && QString::fromLocal8Bit(argv[3]) == QStringLiteral("--stop-after"))
            QTimer::singleShot(QString::fromLocal8Bit(argv[4]).toInt() * 1000, [] { trevisim::Unplug(); });
        // The session lives in this block, so the window stays usable until the event loop ends.
        return qapp.exec();
    }

    {
        // No panel is set up and Connect is not called, so the page is shown in its initial state.
        Session s;
        Save(s.dialog.get(), out + "/connection-disconnected.png");
    }
    {
        // A round exposure field on a darker ground, shown at window 8000 around 20000.
        CServiceToolApp app;
        const int w = 1001, h = 800;
        app.preview.Allocate(w, h);
        std::vector<uint16_t> pixels(size_t(w) * h);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                // Distance from the middle of the image. At row 400, column 500 it is 0.5, which
                // gives 24000 - 10 + 0 = 23990. Outside the circle the value rises with the row,
                // from 16500 in row 0 to 18098 in row 799, so the values stay well inside 16 bits.
                const double d = std::hypot(c - w / 2.0, r - h / 2.0);
                pixels[size_t(r) * w + size_t(c)] = uint16_t(d < 300 ? 24000 - d * 20 + (c % 50) * 10 : 16500 + r * 2);
            }
        app.preview.Store(pixels.data());
        app.rowPadding = RowPadding(w);
        CPreviewDlg preview(app);
        preview.resize(640, 480);
        preview.Table().Update(65535, 8000.f, 20000.f);
        Save(&preview, out + "/preview.png");
        CDlgThreshold keypad(app);
        keypad.setWindowTitle(QStringLiteral("Gray Input"));
        keypad.OpenForValue(0, 70, QStringLiteral("5000"), false);
        Save(&keypad, out + "/keypad.png");
    }
    {
        // 0x05 goes into attribute 5706, bits 0 and 2; the scene with five regions uses 0x18, bits
        // 3 and 4.
        Panel(100, 0, 0x05);
        ini("[ZorbParamsSetting]\nRegionSelection=3\nScanMode=0\n");
        trevisim::SetAttrText(5001, work);
        Session s;
        if (!s.Connect("FPD100")) return 1;
        Click(Find(s.Page(), 1115));
        Save(s.dialog.get(), out + "/connection-three-regions.png");
    }
    {
        Panel(100, 0, 0x18);
        ini("[ZorbParamsSetting]\nRegionSelection=5\nScanMode=1\n");
        trevisim::SetAttrText(5001, work);
        Session s;
        if (!s.Connect("FPD100")) return 1;
        Click(Find(s.Page(), 1116));
        Save(s.dialog.get(), out + "/connection-five-regions.png");
    }
    {
        Panel(174, 3);
        ini("[ZorbParamsSetting]\nScanMode=0\n");
        trevisim::SetAttrText(5001, work);
        // One byte for each of the 34 x 10 cells, row by row: row 2, column 4 is byte 2 * 34 + 4 =
        // 72. The three patches are two rows by four columns, 24 cells together.
        std::vector<uint8_t> mask(340, 0);
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 34; ++c)
                if ((r >= 2 && r <= 3 && c >= 4 && c <= 7) || (r >= 5 && r <= 6 && c >= 15 && c <= 18) ||
                    (r >= 8 && r <= 9 && c >= 26 && c <= 29))
                    mask[size_t(r * 34 + c)] = 1;
        trevisim::SetRegionAnswer(0, 100, mask);
        Session s;
        if (!s.Connect("FPD174")) return 1;
        // Full mode has to be chosen before the read: it brings up button 1133 for the grid and
        // makes the press query the panel's active regions instead of reading attribute 5706.
        Click(Find(s.Page(), 1144));
        static_cast<QComboBox *>(Find(s.Page(), 1165))->setCurrentIndex(0);
        Click(Find(s.Page(), 1133));
        // Row 2, column 4 is the first cell set in the mask, so the picture waits until the
        // panel's answer has reached the grid.
        WaitFor([&] { return s.app->cells.Cell(2, 4); });
        QTest::qWait(200);
        Save(s.dialog.get(), out + "/connection-template.png");
        {
            // The dialog gets a pointer to this variable, which is declared first so that it
            // outlives the dialog.
            int index = 0;
            DlgIndexSelect dialog(&index, 2, 0, s.dialog.get());
            Save(&dialog, out + "/index-select.png");
        }
        trevisim::SetSyncBox(true, 1, 1200, 1);
        Click(s.dialog->PageButton(Page::SyncBox));
        Click(Find(s.dialog->findChild<QWidget *>("CDlgSyncBox"), 1085));
        WaitFor([&] {
            return static_cast<QLineEdit *>(Find(s.dialog->findChild<QWidget *>("CDlgSyncBox"), 1081))->text() ==
                   "1200";
        });
        Save(s.dialog.get(), out + "/syncbox-ready.png");
        // The config page fills its fields when it is shown, so the values must be in the
        // simulator before the page is pressed.
        trevisim::SetAttrText(2518, "192.168.10.20");
        trevisim::SetAttrText(2519, "0A1B00FF2007");
        trevisim::SetAttrInt(2510, 35);
        s.dialog->PressPage(Page::Config);
        Save(s.dialog.get(), out + "/config.png");
        for (auto [id, v] : {std::pair{4508, 1}, {4503, 9}, {4504, 0}, {4505, 0}, {4506, 6}})
            trevisim::SetAttrInt(id, v);
        trevisim::SetAttrText(4501, "TreviPanel-AP");
        trevisim::SetAttrText(4502, "panel-key-1");
        s.dialog->PressPage(Page::Wireless);
        Save(s.dialog.get(), out + "/wireless-ap.png");
    }
    {
        Panel(152, 9);
        // Has to follow Panel, which sets 1021 to 30000 and so gives 10 rows instead of 30.
        trevisim::SetAttrInt(1021, 10000);  // gate lines as wide as the cells: 34 x 30 cells
        ini("[ZorbParamsSetting]\nScanMode=0\n");
        trevisim::SetAttrText(5001, work);
        Session s;
        if (!s.Connect("FPD152")) return 1;
        // The event queue takes ownership of a posted event and deletes it, so it must come from
        // new. It is delivered while the next line runs the event loop.
        QCoreApplication::postEvent(s.dialog.get(), new ToolEvent(kMsgShowPage, 11));
        QTest::qWait(300);
        Save(s.dialog.get(), out + "/region-selection-152.png");
    }
    {
        // The diagnosis page in the Correction type at stage 3, an image in the preview.
        Panel(174, 3);
        // The panel size is brought in line with the 1200 x 900 image scripted below.
        for (auto [id, v] : {std::pair{5007, 1200}, {5008, 900}, {2032, 1}, {5022, 0x15}}) trevisim::SetAttrInt(id, v);
        trevisim::SetAttrText(5001, work);
        trevisim::ImageScript image;
        image.width = 1200;
        image.height = 900;
        image.base = 5100;
        image.spread = 90;
        image.center = 5100;
        image.averageM = 48;
        trevisim::SetImage(image);
        Session s;
        if (!s.Connect("FPD174")) return 1;
        s.dialog->PressPage(Page::Diagnosis);
        CDlgDiagnosis *page = s.dialog->DiagnosisPage();
        static_cast<QPushButton *>(Find(page, 1110))->setText(QStringLiteral("70"));
        static_cast<QComboBox *>(Find(page, 1072))->setCurrentIndex(kTypeCorrection);
        // Two full rounds of 1025, wait, 1027 carry the page through two stages. The third press
        // of 1025 comes without 1027, so the page is grabbed at stage 3 with its image still
        // waiting to be accepted.
        for (int stage = 0; stage < 2; ++stage) {
            Click(Find(page, 1025));
            if (!WaitFor([&] { return Find(page, 1027)->isEnabled(); })) return 1;
            Click(Find(page, 1027));
        }
        Click(Find(page, 1025));
        if (!WaitFor([&] { return Find(page, 1027)->isEnabled(); })) return 1;
        // The position shown is the middle of the 1200 x 900 image.
        page->ShowPosition(QStringLiteral("X:   600\r\nY:   450\r\nLSB:  5112"));
        Save(s.dialog.get(), out + "/diagnosis-correction.png");
    }
    {
        // The per-kV page on the correction factors: real values, then the encoded view.
        std::ifstream in(std::string(FIXTURE_DIR) + "/BaseFunctions.db", std::ios::binary);
        std::ofstream(work + "/BaseFunctions.db", std::ios::binary) << in.rdbuf();
        // The same page is shot twice with different values of attribute 5011: 0x7FFFFFFF gives
        // the real factors, 0x7FFF the encoded view. Each pass resets the panel and builds a new
        // Session, so nothing read under the first value carries over.
        for (int authority : {0x7FFFFFFF, 0x7FFF}) {
            Panel(174, 3);
            trevisim::SetAttrInt(5011, authority);
            trevisim::SetAttrText(5001, work);
            Session s;
            if (!s.Connect("FPD174")) return 1;
            s.dialog->PressPage(Page::Factor);
            static_cast<QComboBox *>(Find(s.dialog->FactorPage(), 1075))->setCurrentIndex(2);
            auto *list = static_cast<QTableWidget *>(Find(s.dialog->FactorPage(), 1047));
            list->selectRow(1);
            Save(s.dialog.get(), out + (authority == 0x7FFF ? "/factor-encoded.png" : "/factor-correction.png"));
        }
    }
    return 0;
}
