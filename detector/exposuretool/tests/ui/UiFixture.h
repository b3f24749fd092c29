/*
 * Runs the real main window in process against a simulated core and gives the tests helpers to
 * drive it by control id. SetUp prepares the folder, files and simulated attributes, and the
 * window is created by the first call that needs it, so a test changes the panel or files before
 * that call. Clicks go to the controls, and results come back through the status text, the
 * collected messages and the core's journal.
 */
#pragma once
// A main window over the simulated core: a scratch folder with "Bind.txt" and the work folder,
// the simulated panel set up per test, message boxes collected instead of shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <functional>
#include <memory>

#include "DlgConnection.h"
#include "ExposureStyle.h"
#include "ServiceToolDlg.h"
#include "exposuretool/ServiceToolApp.h"
#include "trevisim/Panel.h"

namespace exposuretool::testing {

// Runs the event loop in 20 ms slices, so posted updates get through while waiting. The condition
// is evaluated once more at the end, so it must be repeatable and free of side effects.
inline bool WaitFor(const std::function<bool()> &done, int timeoutMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QTest::qWait(20);
    return done();
}

// Searches all levels below the parent for the object name, e.g. 1004 gives "idc_1004". The result
// is null when the name or the type T does not match, and the callers here use it unchecked.
template <class T = QWidget> T *Find(QWidget *parent, int id) {
    return parent->findChild<T *>(QStringLiteral("idc_%1").arg(id));
}

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QDir::setCurrent(dir_.path());
        qputenv("QUILLON_MODULE_PATH", TREVISIM_DIR ":" QUENBY_DIR);
        qApp->setStyleSheet(ExposureStyleSheet());
        InitExposureResources();
        SetMessageSink([this](const QString &text) { messages_ << text; });
        trevisim::Reset();
        work_ = dir_.path().toStdString() + "/Work";
        QDir().mkpath(QString::fromStdString(work_));
        std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "FPD174,m,Work\nFPD9,m,.\\Work\n";
        WriteIni("[ZorbParamsSetting]\nRegionSelection=5\nScanMode=1\n");
        trevisim::SetAttrText(5001, work_);
        Panel(174, 3);
    }
    void TearDown() override {
        // The window was built on a reference to the application object, so it goes first. The
        // sink captures this fixture and is cleared before the fixture dies.
        dialog_.reset();
        app_.reset();
        SetMessageSink(nullptr);
        QDir::setCurrent(QDir::tempPath());
    }

    void WriteIni(const std::string &text) { std::ofstream(work_ + "/iDetectorConfig.ini") << text; }

    // A panel of the given product and Trevi kind, 2816 x 3000, gate 600, cell 704.
    void Panel(int product, int kind, int authority = 0x7FFF) {
        trevisim::SetAttrInt(2, product);
        trevisim::SetAttrInt(2114, kind);
        trevisim::SetAttrInt(5706, 0);
        trevisim::SetAttrInt(501, 250);
        trevisim::SetAttrInt(5011, authority);
        for (int id : {1009, 1010, 1011, 1012, 2124, 538, 5704, 5708}) trevisim::SetAttrInt(id, 0);
        // With 100 in 1005, the 60000 and 70400 correspond to gate 600 and cell 704.
        for (auto [id, v] : {std::pair{5007, 2816}, {5008, 3000}, {1005, 100}, {1021, 60000}, {1022, 70400},
                             {1023, 0}, {1024, 0}})
            trevisim::SetAttrInt(id, v);
    }

    // Creates the window on first use and returns the same one until TearDown. The scan and pause
    // waits are zero to keep the tests fast.
    CServiceToolDlg &Dialog() {
        if (!dialog_) {
            app_ = std::make_unique<CServiceToolApp>();
            dialog_ = std::make_unique<CServiceToolDlg>(*app_);
            ConnectTiming timing;
            timing.scanWaitMs = 0;
            timing.pauseMs = 0;
            timing.connectWaitMs = 20000;
            timing.readyWaitMs = 10000;
            dialog_->ConnectionPage()->SetTiming(timing);
            dialog_->show();
        }
        return *dialog_;
    }
    CDlgConnection &ConnPage() { return *Dialog().ConnectionPage(); }

    // Chooses the product and presses "Connect".
    void PressConnect(const QString &label) {
        auto *products = Find<QComboBox>(&ConnPage(), 1033);
        products->setCurrentIndex(products->findText(label));
        QTest::mouseClick(Find<QPushButton>(&ConnPage(), 1004), Qt::LeftButton);
    }
    // True once connected.
    bool Connect(const QString &label = QStringLiteral("FPD174")) {
        PressConnect(label);
        return WaitFor([&] { return StatusShows("Connection established sucessfully"); });
    }

    // The status line once the posted updates have run.
    bool StatusShows(const QString &text) { return Dialog().StatusText().endsWith(":" + text); }

    // Copies the matching journal entries. They add up over a test, so clear the journal or
    // compare counts to isolate one action.
    std::vector<trevisim::JournalEntry> Calls(int command) {
        std::vector<trevisim::JournalEntry> out;
        for (auto &e : trevisim::Journal())
            if (e.call == "Invoke" && e.id == command) out.push_back(e);
        return out;
    }

    QTemporaryDir dir_;
    std::string work_;
    QStringList messages_;
    std::unique_ptr<CServiceToolApp> app_;
    std::unique_ptr<CServiceToolDlg> dialog_;
};

}  // namespace exposuretool::testing
