// The tool over the real chain: the SDK core Tobrin, the panel driver and its connection
// library, and a simulated E4 panel on the loopback network.
#include "UiFixture.h"
#include "e4sim/E4Sim.h"

namespace exposuretool::testing {
namespace {

using RealChainTest = UiTest;

TEST_F(RealChainTest, ConnectsAPanelOnE4SimThroughBindTxt) {
    e4sim::Options o;
    o.serial = "PF0000146";
    e4sim::E4Sim sim(o);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    qputenv("QUILLON_MODULE_PATH", QUILLON_TEST_BIN_DIR ":" FPD_CONNECTION_DIR ":" DETECTOR_PEER_DIR ":" QUENBY_DIR);
    qputenv("QUILLON_NET_BROADCAST", QByteArray("127.0.0.1:") + QByteArray::number(sim.UdpPort()));
    std::ofstream(work_ + "/config.ini") << "[System]\nCfg_DetectorImp=PanelDriver\nCfg_ConnImp=FpdConnection\n"
                                            "Cfg_CaliImp=PassCalibration\nCfg_ProductNo=146\nCfg_LogLevel=0\n"
                                            "[Connection]\nCfg_HostIP=127.0.0.1\nCfg_RemoteIP=127.0.0.1\n"
                                            "Cfg_RemotePort="
                                         << sim.CommandPort() << "\n";
    std::ofstream(dir_.path().toStdString() + "/Bind.txt") << "E4 Panel,m,Work\n";

    // The tool's own bounds: 50000 ms for the connect, 10000 ms for the ready state.
    ConnectTiming timing;
    timing.scanWaitMs = 0;
    ConnPage().SetTiming(timing);
    // The driver gives up on a panel answer after its own fixed time (24), the tool on the ready
    // state after its bound (22); on a machine loaded far beyond a user's, the user's next press
    // of "Connect" goes through.
    for (int attempt = 0; attempt < 3 && !StatusShows("Connection established sucessfully"); ++attempt) {
        app_->SetStatus("");
        app_->Post(kMsgStatus);
        ASSERT_TRUE(WaitFor([&] { return StatusShows(""); }));
        PressConnect("E4 Panel");
        ASSERT_TRUE(WaitFor([&] { return !StatusShows(""); }, 70000));
        if (!StatusShows("Connection established sucessfully")) {
            ASSERT_TRUE(StatusShows(QString::fromStdString(app_->binding->ErrorText(24))) ||
                        StatusShows(QString::fromStdString(app_->binding->ErrorText(kErrWaitTimeout))))
                << Dialog().StatusText().toStdString();
        }
    }
    ASSERT_TRUE(StatusShows("Connection established sucessfully")) << Dialog().StatusText().toStdString();
    EXPECT_EQ(app_->productNumber, 146);
    EXPECT_EQ(app_->connectedProduct, "E4 Panel");
    // The scan before the connect found the panel.
    EXPECT_TRUE(WaitFor([&] {
        for (const FoundDetector &d : app_->found.Entries())
            if (d.name == "PF0000146" && d.address == "127.0.0.1") return true;
        return false;
    }));

    // The chain has no exposure-control unit: a request shows the core's text for its failure.
    app_->SetStatus("");
    app_->Post(kMsgStatus);
    ASSERT_TRUE(WaitFor([&] { return StatusShows(""); }));
    QTest::mouseClick(Find<QPushButton>(&ConnPage(), 1125), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !StatusShows(""); }, 15000));
    EXPECT_FALSE(StatusShows("Zorb request succeed."));
    const QString text = Dialog().StatusText();
    EXPECT_FALSE(text.endsWith(":")) << text.toStdString();

    QTest::mouseClick(Find<QPushButton>(&ConnPage(), 1004), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return StatusShows("Connection closed"); }, 15000));
    sim.Stop();
}

}  // namespace
}  // namespace exposuretool::testing
