// Connecting the detector to the simulated panel: the sequence on the wire, failures and
// disconnecting.
#include "SimFixture.h"

using namespace fpd;

TEST_F(ConnectTest, ConnectRunsTheInitialisationToReady) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    // The order is part of the expectation. 0xE6 goes out twice and is told apart by its payload
    // below: {1, 2, 0} first, then {1, 4, 0}.
    EXPECT_EQ(commands(), (std::vector<int>{0x00, 0x04, 0xC9, 0x65, 0x75, 0xE6, 0xE6}));
    std::vector<Bytes> payloads;
    // Requests hold their payload from byte 10, and the last two bytes are not part of it, so the
    // slice keeps what lies between.
    for (auto &f : sim->ReceivedFrames())
        if (f.channel == 0 && (f.cmd == 0x65 || f.cmd == 0xE6)) payloads.emplace_back(f.bytes.begin() + 10, f.bytes.end() - 2);
    EXPECT_EQ(payloads, (std::vector<Bytes>{{1, 0x62}, {1, 2, 0}, {1, 4, 0}}));
    // The detector is Ready before the host hears that the connect succeeded.
    const std::vector<std::string> log = logLines();
    const auto ready = std::find(log.begin(), log.end(), "State changed from State_Busy to State_Ready");
    const auto told = std::find(log.begin(), log.end(), "CDetectorE4::FireTaskSucceed: Cmd_Connect");
    // Checking told is enough: if the ready line were missing, ready would be the end iterator,
    // which lies behind told, and the comparison would fail.
    ASSERT_NE(told, log.end());
    EXPECT_LT(ready, told);
    AttrValue v{};
    for (auto [id, want] : {std::pair<int, int>{kAttrState, 1}, {kAttrConnState, 4}, {kAttrFsmState, 2},
                            {kAttrWidth, static_cast<int>(sim->Geom().width)},
                            {kAttrHeight, static_cast<int>(sim->Geom().height)}, {kAttrUromProductNo, 146}}) {
        ASSERT_EQ(det->GetAttr(id, &v), 0);
        EXPECT_EQ(v.intValue, want) << id;
    }
    ASSERT_EQ(det->GetAttr(2062, &v), 0);  // the serial number read from the panel
    EXPECT_STREQ(v.text, "SIM0000000001");
    EXPECT_EQ(logCount("CDetectorE4::SDK Version : 4.5.0.7867 "), 1);
    EXPECT_EQ(logCount("CDetectorE4::ConnectParam[Cfg_RemoteIP]: 127.0.0.1"), 1);
}

// Every row ends with a single failure of task 2, state 7 and no task left over. The four address
// rows are refused with 44 before a frame leaves the host; the last two have a matching address
// and fail on the closed port and on the missing answer.
TEST_F(ConnectTest, ConnectFailures) {
    struct Case {
        std::string host, remote;
        bool refusedPort, silentPanel;
        int error;
        bool generalError;  // event 3 with 44
    };
    const Case cases[] = {
        {"127.0.1.1", "127.0.0.1", false, false, 44, false},
        {"128.0.0.1", "127.0.0.1", false, false, 44, false},
        {"", "127.0.0.1", false, false, 44, false},
        {"127.0.0", "127.0.0.1", false, false, 44, false},
        {"127.0.0.1", "127.0.0.1", true, false, kConnFailed, true},
        {"127.0.0.1", "127.0.0.1", false, true, 24, false},
    };
    for (const Case &c : cases) {
        // The previous row's detector goes first and the simulator's faults are cleared, so no row
        // inherits a connection or a silent command 00.
        if (det) fpd::DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        sim->Control("fault clear");
        if (c.silentPanel) sim->Control("fault cmd 00 silent");
        ASSERT_TRUE(createFor(c.host, c.remote, c.refusedPort ? closedPort() : sim->CommandPort()));
        // The simulator serves all rows, so the check that nothing was sent compares with this
        // count rather than with zero.
        const size_t framesBefore = commands().size();
        seen.clear();
        connect();
        if (c.silentPanel) {
            // The clock is moved once state 8 is reached, where the panel's answer is awaited;
            // 5000 ms more end that wait with error 24 without the test sitting it out.
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 8; }));
            g_tickOffset += 5000;
        }
        EXPECT_EQ(taskEnd(2).event, 5) << c.host;
        EXPECT_EQ(det->FsmState(), 7) << c.host;
        EXPECT_EQ(det->Tasks().Count(), 0) << c.host;
        std::vector<HostEvent> failed, general;
        for (auto &e : seen) {
            if (e.event == 5) failed.push_back(e);
            if (e.event == 3) general.push_back(e);
        }
        EXPECT_EQ(failed, (std::vector<HostEvent>{{5, 2, c.error}})) << c.host << " " << c.remote;
        EXPECT_EQ(general.size(), c.generalError ? 1u : 0u) << c.host;
        if (c.error == 44) {
            EXPECT_EQ(commands().size(), framesBefore) << c.host;
        }
        AttrValue v{};
        det->GetAttr(kAttrState, &v);
        EXPECT_EQ(v.intValue, 0);
    }
}

// The address is right in these rows, and the outcome is decided during initialisation by the
// configured product and serial number or by a panel fault. Each row must report exactly one end
// of the connect task.
TEST_F(ConnectTest, InitialisationOutcomes) {
    struct Case {
        const char *name;
        std::string system, fault;
        bool silentStop;
        int error;  // 0: the connect succeeds
    };
    // Not every deviation ends the connect: a self-test answered with status 81 is passed over
    // while status 8A fails with 1008, and a differing serial number is accepted when
    // Cfg_AllowMismatchSN is 1.
    const Case cases[] = {
        {"product mismatch", "Cfg_ProductNo=41\n", "", false, 23},
        {"serial mismatch", "Cfg_ProductNo=146\nCfg_SN=SIM0000000002\n", "", false, 23},
        {"serial mismatch allowed", "Cfg_ProductNo=146\nCfg_SN=SIM0000000002\n[SDK]\nCfg_AllowMismatchSN=1\n", "", false, 0},
        {"stop never answered", "Cfg_ProductNo=146\n", "fault cmd 04 silent", true, 24},
        {"self-test unknown to the panel", "Cfg_ProductNo=146\n", "fault cmd C9 status 81", false, 0},
        {"self-test error", "Cfg_ProductNo=146\n", "fault cmd C9 status 8A", false, 1008},
        {"image channel down", "Cfg_ProductNo=146\n", "fault cmd E6 closedata", false, 30},
    };
    for (const Case &c : cases) {
        if (det) fpd::DestroyDetectorObjT<E4UnderTest>(det);
        det = nullptr;
        sim->Control("reset");
        if (!c.fault.empty()) {
            // A fault the simulator did not accept would leave a healthy panel, and the row would
            // test something else.
            ASSERT_EQ(sim->Control(c.fault), "ok");
        }
        ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort(), c.system));
        seen.clear();
        connect();
        if (c.silentStop) {
            // State 11 is where the stop's answer is awaited; the 3100 ms added afterwards run out
            // that wait.
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 11; }));
            g_tickOffset += 3100;
        }
        const HostEvent want = c.error ? HostEvent{5, 2, c.error} : HostEvent{4, 2, 0};
        EXPECT_EQ(taskEnd(2), want) << c.name;
        std::vector<HostEvent> ends;
        for (auto &e : seen)
            if (e.event == 4 || e.event == 5) ends.push_back(e);
        EXPECT_EQ(ends, std::vector<HostEvent>{want}) << c.name;
        // A connect that failed on a lost channel may still be closing the channels when its end
        // is reported; the machine comes back to its initial state after that.
        const int settled = c.error ? 7 : 2;
        EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == settled; })) << c.name << ": state " << det->FsmState();
        AttrValue v{};
        det->GetAttr(kAttrState, &v);
        EXPECT_EQ(v.intValue, c.error ? 0 : 1) << c.name;
        // With the stop (0x04) unanswered, the sequence must not go on to the self-test (0xC9).
        if (c.silentStop) {
            for (int cmd : commands()) EXPECT_NE(cmd, 0xC9);
        }
        // The configuration names SIM0000000002, yet attribute 3 shows the panel's own number
        // after the connect.
        if (std::string(c.name) == "serial mismatch allowed") {
            det->GetAttr(3, &v);
            EXPECT_STREQ(v.text, "SIM0000000001");
        }
    }
}

TEST_F(ConnectTest, DispatchInReady) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    // With the largest int as authority, the refusals below come from the state or the parameters
    // and not from missing rights.
    det->GetAttrById(kAttrAuthority)->SetInt(0x7FFFFFFF);
    auto value = [](int v) {
        CmdParam p{};
        p.kind = kParamValue;
        p.value.type = 0;
        p.value.intValue = v;
        return p;
    };
    struct Case {
        const char *name;
        int cmd;
        std::vector<int> params;
        int answer;
    };
    // The shock thresholds sit at positions 0, 2 and 4 and have to fall strictly: 100, 100, 50
    // fails because B equals A, and 100, 50, 50 because C equals B. Answer 5 goes to commands that
    // do not fit the present state, 20 to bad parameters, 7 to a command not implemented.
    const Case cases[] = {
        {"connect while connected", 2, {}, 5},
        {"wake-up while awake", 5, {}, 5},
        {"shock thresholds B not below A", 2015, {100, 0, 100, 0, 50, 0}, 20},
        {"shock thresholds C not below B", 2015, {100, 0, 50, 0, 50, 0}, 20},
        {"image by id 0", 2034, {0}, 20},
        {"stitching shot outside the stitching flow", 1018, {0}, 5},
        {"stop uploading while Ready", 2029, {}, 5},
        {"not implemented", 1008, {}, 7},
    };
    for (const Case &c : cases) {
        std::vector<CmdParam> params;
        for (int v : c.params) params.push_back(value(v));
        EXPECT_EQ(det->Invoke(c.cmd, params.empty() ? nullptr : params.data(), static_cast<int>(params.size())), c.answer)
            << c.name;
    }
    // Refused commands must leave no trace: the machine is still Ready and no task waits.
    EXPECT_EQ(det->FsmState(), 2);
    EXPECT_EQ(det->Tasks().Count(), 0);
    // Clearing the shock log needs the full authority.
    det->GetAttrById(kAttrAuthority)->SetInt(kAuthorityOem);
    EXPECT_EQ(det->Invoke(2014, nullptr, 0), 8);
}

TEST_F(ConnectTest, FactoryConfigurationByBroadcast) {
    // Broadcasts are directed to the simulator's UDP port on this host. The variable is removed at
    // the end, since the environment is shared with later tests in the same process.
    setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim->UdpPort())).c_str(), 1);
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }));
    events(0);
    // This needs no connection: it starts from the unconnected state 7, exchanges its data over
    // UDP and ends in state 103. The read has to precede command 2004, which addresses the panel
    // by the serial number found here.
    ASSERT_EQ(det->Invoke(2003, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 103; }, 10000));
    // The task's end is reported after the machine moved on.
    std::vector<HostEvent> read;
    EXPECT_TRUE(WaitUntil([&] {
        for (auto &e : events(4)) read.push_back(e);
        return !read.empty();
    }));
    EXPECT_EQ(read, (std::vector<HostEvent>{{4, 2003, 0}}));
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrFromSerialNo, &v), 0);
    EXPECT_STREQ(v.text, "SIM0000000001");
    // The factory write goes to the panel of that serial number and is read back.
    ASSERT_EQ(det->Invoke(2004, nullptr, 0), 1);
    std::vector<HostEvent> ends;
    // The wait asks for both the end event and state 103, because one of them alone does not show
    // that the other has come.
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto &e : events(4)) ends.push_back(e);
            return !ends.empty() && det->FsmState() == 103;
        },
        3000));
    EXPECT_EQ(ends, (std::vector<HostEvent>{{4, 2004, 0}}));
    std::vector<int> udp;
    for (auto &f : sim->ReceivedFrames())
        if (f.channel == 2) udp.push_back(f.cmd);
    // After the opening 0x00, the read accounts for one 0x7E, and the write for 0x7F and the
    // second 0x7E that reads the data back.
    EXPECT_EQ(udp, (std::vector<int>{0x00, 0x7E, 0x7F, 0x7E}));
    unsetenv("QUILLON_NET_BROADCAST");
}

TEST_F(ConnectTest, DisconnectReleasesControlAndCloses) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    // Answer 1 means that a task was started; its result comes later as an event with the
    // command's number.
    ASSERT_EQ(det->Invoke(3, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(3), (HostEvent{4, 3, 0}));
    EXPECT_EQ(det->FsmState(), 7);
    EXPECT_EQ(det->Tasks().Count(), 0);
    // The host asked for it: no report of a lost connection follows.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    collect();
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const HostEvent &e) { return e.event == 3; }), 0);
    auto frames = sim->ReceivedFrames();
    ASSERT_FALSE(frames.empty());
    // 0x00 also opens a connect, so the command alone would not prove the release; the length
    // checked next does.
    EXPECT_EQ(frames.back().cmd, 0x00);
    EXPECT_EQ(frames.back().length, 14u);  // the release: no payload
    auto *conn = static_cast<IFpdConnection *>(det->GetConnectionObject());
    EXPECT_FALSE(conn->IsConnected());
}

TEST_F(ConnectTest, LostCommandChannelReturnsToNotConnected) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    ASSERT_EQ(sim->Control("fault cmd 75 close"), "ok");
    e4::CE4Request_ReadDRConfig read;  // the panel closes the channel instead of answering
    det->SendCmd(read);
    // The host hears of the loss at once, with the channel break's code, and only once.
    ASSERT_TRUE(WaitUntil([&] {
        // Events are gathered in seen over all polls, which lets the count below find a second
        // report whenever it came.
        collect();
        return std::find(seen.begin(), seen.end(), HostEvent{3, kErrImageChannel, 0}) != seen.end();
    }));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    collect();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HostEvent{3, kErrImageChannel, 0}), 1);
    AttrValue v{};
    ASSERT_EQ(det->GetAttr(kAttrConnStateCmdCh, &v), 0);
    EXPECT_EQ(v.intValue, 0);
    ASSERT_EQ(det->GetAttr(kAttrConnState, &v), 0);
    // A full connection shows 4 here; the test asks for no more than 2 and leaves the exact value
    // open.
    EXPECT_LE(v.intValue, 2);
    EXPECT_EQ(logCount("CDetectorE4::Command Channel Break..."), 1);
}

// After a lost panel the host connects again: the answer to the connect's own search, long
// after the first connection's, is the connect's, as at the first connect; no automatic connect
// takes its place and the host's connect succeeds.
TEST_F(ConnectTest, HostsConnectAfterALossTakesItsSearchAnswer) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    ASSERT_EQ(sim->Control("fault cmd 75 close"), "ok");
    e4::CE4Request_ReadDRConfig read;  // the panel closes the channel instead of answering
    det->SendCmd(read);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7 && det->IntAttr(kAttrState) == 0; }));
    // The connect sequence itself sends 0x75, so with the fault still set the second connect would
    // lose its channel too.
    ASSERT_EQ(sim->Control("fault clear"), "ok");
    g_tickOffset += 4000;  // the first connection's search answer lies long back
    seen.clear();
    ASSERT_EQ(det->Invoke(2, nullptr, 0), 1);
    // The answer is handed in once state 6 is reached, in which the connect waits for its search;
    // given earlier, it could not count as the answer to that search.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 6; }));
    // Zero initialised because std::copy below writes the characters without a terminator; the
    // zeros behind them end both texts.
    DeviceFoundRecord answer{};
    answer.productNo = 146;
    std::u16string serial = u"SIM0000000001", ip = u"127.0.0.1";
    std::copy(serial.begin(), serial.end(), answer.serialNumber);
    std::copy(ip.begin(), ip.end(), answer.ipAddress);
    det->OnDeviceFound(&answer);
    EXPECT_EQ(taskEnd(2), (HostEvent{4, 2, 0}));
    // Event 5 is a failed task and event 7 the start of an automatic one; neither may appear up to
    // the success of the host's connect.
    for (const HostEvent &e : seen) {
        EXPECT_NE(e.event, 5) << e.param << " " << e.error;
        EXPECT_NE(e.event, 7) << e.param;
    }
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(det->IntAttr(kAttrState), 1);
    EXPECT_EQ(logCount("CDetectorE4::Connect task is already failed, Connect task failed"), 0);
}

TEST_F(ConnectTest, DroppedCommandChannelIsReconnectedAutomatically) {
    // The connection library opens a lost connection again by itself.
    setenv("QUILLON_FPDCONN_REOPEN_MS", "100", 1);
    // A failing ASSERT leaves the function at once; the destructor removes the variable on that
    // path too.
    struct Unset {
        ~Unset() { unsetenv("QUILLON_FPDCONN_REOPEN_MS"); }
    } unset;
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    events(0);
    ASSERT_EQ(sim->Control("fault cmd 78 close"), "ok");
    e4::CE4Request temperature;  // the panel closes the channel instead of answering
    temperature.Cmd.Set(e4::E4CMD_TEMPERATURE);
    det->SendCmd(temperature);
    ASSERT_TRUE(WaitUntil([&] { return logCount("CDetectorE4::Command Channel Break...") == 1; }, 10000));
    // The clock jumps after state 7 is reached, since the automatic connect starts from the
    // unconnected state once the last attempt is old enough.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 7; }, 10000));
    g_tickOffset += 7000;  // the last automatic attempt lies long enough back

    // Hides the fixture's list of the same name, so the events searched below are those taken from
    // here on.
    std::vector<HostEvent> seen;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (auto &e : HostEvents::take()) seen.push_back(e);
            return std::find(seen.begin(), seen.end(), HostEvent{4, 2, 0}) != seen.end();
        },
        10000));
    const auto started = std::find(seen.begin(), seen.end(), HostEvent{7, 2, 0});
    ASSERT_NE(started, seen.end()) << "the connect runs as an automatic task";
    EXPECT_LT(started - seen.begin(), std::find(seen.begin(), seen.end(), HostEvent{4, 2, 0}) - seen.begin());
    EXPECT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }, 10000));
    AttrValue v{};
    det->GetAttr(kAttrConnState, &v);
    EXPECT_EQ(v.intValue, 4);
    const auto cmds = commands();
    // One 0x00 comes from the first connect and one from the automatic one.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), 0x00), 2) << "a second synchronisation";
}

TEST_F(ConnectTest, DestroyWhileConnectedReleasesControl) {
    ASSERT_TRUE(createFor("127.0.0.1", "127.0.0.1", sim->CommandPort()));
    ASSERT_TRUE(connectReady());
    const auto start = std::chrono::steady_clock::now();
    fpd::DestroyDetectorObjT<E4UnderTest>(det);
    // The object is gone, so the pointer is cleared for code that tests det before using or
    // destroying it.
    det = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // The simulator may record the release a little after the destroy has returned, hence the
    // wait.
    ASSERT_TRUE(WaitUntil([&] {
        auto frames = sim->ReceivedFrames();
        return !frames.empty() && frames.back().cmd == 0x00 && frames.back().length == 14u;
    }));
}

TEST_F(PanelServiceTest, ReadyHeartbeatAndLowBatteryWarning) {
    // A minute in Ready without traffic: the living-time query keeps the link busy.
    const size_t before = sim->ReceivedFrames().size();
    // 61000 ms takes the idle time just past the minute after which the query is due.
    g_tickOffset += 61000;
    ASSERT_TRUE(WaitUntil([&] { return sim->ReceivedFrames().size() > before; }));
    const auto frames = sim->ReceivedFrames();
    EXPECT_EQ(frames.back().cmd, 0x65);
    // The query shares command 0x65 with the connect sequence; the second payload byte tells them
    // apart, 0x65 here and 0x62 there.
    EXPECT_EQ(Bytes(frames.back().bytes.begin() + 10, frames.back().bytes.end() - 2), (Bytes{1, 0x65}));
    EXPECT_EQ(det->FsmState(), 2);

    // The low-battery warning is raised when the warning state leaves 0, once per rise.
    auto warnings = [&](int value, size_t expected) {
        events(0);
        det->GetAttrById(kAttrBatteryPowerWarnStatus)->SetInt(value);
        size_t n = 0;
        // With no warning expected the condition cannot hold, so the full 100 ms pass and a stray
        // warning is counted. Otherwise the wait ends as soon as enough have come, or after 10
        // seconds.
        WaitUntil([&] { n += events(2005).size(); return expected > 0 && n >= expected; }, expected ? 10000 : 100);
        return n;
    };
    // The steps follow the status: 0 to 1 warns, 1 to 2 does not, 2 to 0 does not, and 0 to 1
    // warns again.
    EXPECT_EQ(warnings(1, 1), 1u);
    EXPECT_EQ(warnings(2, 0), 0u);
    EXPECT_EQ(warnings(0, 0), 0u);
    EXPECT_EQ(warnings(1, 1), 1u);
}

TEST_F(PanelServiceTest, ReportedSleepAndWakeFollowTheirQuietTimes) {
    g_tickOffset += 12100;  // the last sleep or wake change is older than 12 s
    det->ChangeDetectorState(kStateSleeping, true);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 64; }));
    EXPECT_EQ(attr(kAttrState), 3);
    // Five seconds after falling asleep a Ready report is ignored; 2000 ms more make seven
    // seconds, and the same report is accepted.
    g_tickOffset += 5000;
    det->ChangeDetectorState(kStateReady, true);  // too soon after falling asleep
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(det->FsmState(), 64);
    EXPECT_EQ(attr(kAttrState), 3);
    g_tickOffset += 2000;
    det->ChangeDetectorState(kStateReady, true);
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(attr(kAttrState), 1);
    det->ChangeDetectorState(kStateSleeping, true);  // within 12 s of waking: ignored
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(det->FsmState(), 2);
}

TEST_F(PanelServiceTest, WriteUserRomChangesThePanelAndReadsItBack) {
    AttrValue v{};
    v.type = 0;
    v.intValue = 2;
    ASSERT_EQ(det->SetAttr(2506, &v), 0);  // trigger mode of the write copy
    EXPECT_EQ(attr(kAttrUromTriggerMode), 1) << "the read copy keeps the panel's value";
    ASSERT_EQ(det->Invoke(2002, nullptr, 0), 1);
    // The quiet time is waited out in state 15, so the clock is moved after that state is entered.
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 15; }));
    g_tickOffset += 6100;  // the panel stays quiet for six seconds
    EXPECT_EQ(taskEnd(2002), (HostEvent{4, 2002, 0}));
    // The read copy changes once the panel has been read again, so the new value here shows that
    // the write reached the panel and came back.
    EXPECT_EQ(attr(kAttrUromTriggerMode), 2);
    const auto frames = sim->ReceivedFrames();
    const auto write = std::find_if(frames.begin(), frames.end(), [](const e4sim::Received &f) { return f.cmd == 0x76; });
    ASSERT_NE(write, frames.end());
    // 58 is the trigger mode's offset in the payload, which makes it byte 68 of the frame, counted
    // from 0.
    EXPECT_EQ(write->bytes[10 + 58], 2);  // requests carry their payload from byte 10
    EXPECT_EQ(det->FsmState(), 2);
}

TEST_F(PanelServiceTest, UserRomWriteOutcomes) {
    struct Case {
        const char *name;
        std::string fault;
        std::vector<std::string> busy;  // pushes while the panel initialises
        // Time in ms by which the clock moves after the busy push. The loop spends 7000 of it
        // first and subtracts that from this unsigned value, so a row with a push needs at least
        // 7000.
        uint32_t advance;
        HostEvent end;
    };
    const Case cases[] = {
        {"panel busy", "fault cmd 76 status 86", {}, 0, {5, 2002, 1007}},
        {"busy for twenty seconds", "", {"55AB A5 00 55 00 05 00 00 EB EC 01 00 AA", "55AB A5 00 55 00 05 00 00 EB EC 00 00 AA"}, 20000, {4, 2002, 0}},
        {"busy beyond ninety seconds", "", {"55AB A5 00 55 00 05 00 00 EB EC 01 00 AA"}, 91000, {5, 2002, 24}},
    };
    for (const Case &c : cases) {
        sim->Control("fault clear");
        if (!c.fault.empty()) {
            ASSERT_EQ(sim->Control(c.fault), "ok");
        }
        ASSERT_EQ(det->Invoke(2002, nullptr, 0), 1) << c.name;
        if (!c.busy.empty()) {
            ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 15; })) << c.name;
            std::string hex = c.busy[0];
            hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
            push(hex);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // More than the six quiet seconds after which the panel would otherwise be read; the
            // busy push has to hold that read back.
            g_tickOffset += 7000;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(det->FsmState(), 15) << c.name << ": a busy panel is not read";
            // The rest of the row's time: 20000 leaves 13000, after which the second push ends the
            // busy phase; 91000 leaves 84000 and passes the ninety seconds with the panel still
            // busy.
            g_tickOffset += c.advance - 7000;
            if (c.busy.size() > 1) {
                hex = c.busy[1];
                hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
                push(hex);
            }
        }
        EXPECT_EQ(taskEnd(2002), c.end) << c.name;
        // A failed write comes back to Ready as well, and the next row starts its command from
        // that state.
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; })) << c.name;
    }
}

TEST_F(PanelServiceTest, SleepAndWakeUp) {
    ASSERT_EQ(det->Invoke(4, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(4), (HostEvent{4, 4, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 64; }));
    EXPECT_EQ(attr(kAttrState), 3);
    ASSERT_EQ(det->Invoke(5, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(5), (HostEvent{4, 5, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    EXPECT_EQ(attr(kAttrState), 1);
}

TEST_F(PanelServiceTest, ResetRestartsTheSequence) {
    ASSERT_EQ(det->Invoke(8, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(8), (HostEvent{4, 8, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
    const auto frames = sim->ReceivedFrames();
    const auto reset = std::find_if(frames.begin(), frames.end(), [](const e4sim::Received &f) { return f.cmd == 0x01; });
    ASSERT_NE(reset, frames.end());
    // The reset could be the last frame received; without this check the next lines would read
    // past the end.
    ASSERT_NE(reset + 1, frames.end());
    EXPECT_EQ((reset + 1)->cmd, 0x75);
    // The numbering starts over, so the first command after the reset carries 1.
    EXPECT_EQ((reset + 1)->seq, 1);
}

TEST_F(PanelServiceTest, SimpleRequests) {
    struct Case {
        int cmd;
        uint8_t wire;
        Bytes payload;
    };
    // Rows with an empty payload have just their command byte checked. The two sync box rows
    // differ in the first payload byte alone, 0 to request and 1 to release.
    const Case cases[] = {
        {2011, 0x79, {}},                             // humidity
        {2010, 0x78, {}},                             // temperature
        {3023, 0x27, {0, 0, 0, 0, 0, 0, 0, 0, 0}},    // sync box control requested
        {3024, 0x27, {1, 0, 0, 0, 0, 0, 0, 0, 0}},    // and released
    };
    for (const Case &c : cases) {
        ASSERT_EQ(det->Invoke(c.cmd, nullptr, 0), 1) << c.cmd;
        EXPECT_EQ(taskEnd(c.cmd), (HostEvent{4, c.cmd, 0})) << c.cmd;
        ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 2; }));
        const auto frames = sim->ReceivedFrames();
        ASSERT_EQ(frames.back().cmd, c.wire) << c.cmd;
        if (!c.payload.empty()) {
            EXPECT_EQ(Bytes(frames.back().bytes.begin() + 10, frames.back().bytes.end() - 2), c.payload) << c.cmd;
        }
    }
}

// A frame whose length claims 64 KB holds nothing up: the next command is answered at once. A
// frame whose length is 3 bytes too long costs its own answer and no other.
TEST_F(PanelServiceTest, DamagedFramesCostAtMostTheirOwnAnswer) {
    // The length field 0xFFF0 is 65520, and a whole frame has 9 bytes more, which gives the 65529
    // in the log line below. Twelve bytes are all that arrive, so waiting for the rest would hold
    // up the channel.
    push("55ABA50055FFF000002A00AA");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(det->Invoke(2011, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2011), (HostEvent{4, 2011, 0}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Scaled(3000)));
    // The connection names the refused frame in the detector's log.
    EXPECT_EQ(logCount("FpdConnection::Refused a frame on the command channel: prefix 0xab55, 65529 bytes, command 0x2a"),
              1);

    ASSERT_EQ(sim->Control("fault length"), "ok");
    // Frames from the first half would end the wait for the new request at once.
    sim->ClearReceived();
    ASSERT_EQ(det->Invoke(2011, nullptr, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return !commands().empty(); }));  // answered, spoiled
    // The clock jumps after the request has reached the panel, and the wait for the spoiled answer
    // ends with error 22.
    g_tickOffset += 10000;
    EXPECT_EQ(taskEnd(2011), (HostEvent{5, 2011, 22}));
    ASSERT_EQ(det->Invoke(2010, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2010), (HostEvent{4, 2010, 0}));
}

class BoundedLogTest : public PanelServiceTest {
protected:
    std::string systemConfig() const override { return "Cfg_ProductNo=146\n[Log]\nMaxFileSize=65536\n"; }
    // A missing file counts as 0 bytes and would pass an upper bound, so the older file is checked
    // against a lower bound as well.
    uintmax_t fileSize(const std::string &name) const {
        boost::system::error_code ec;
        const uintmax_t n = boost::filesystem::file_size(work / name, ec);
        return ec ? 0 : n;
    }
};

// A panel that reports without pause: the detector's log keeps to the size its settings give,
// with one older file beside it.
TEST_F(BoundedLogTest, BurstOfPanelReportsKeepsTheLogWithinItsBound) {
    Bytes burst;
    for (int i = 0; i < 3000; ++i) {
        // The reported state alternates, so successive reports are changes. The last one, i =
        // 2999, is odd and gives 0, hence the final line from 1 to 0.
        const Bytes f = PushFrame(0x30, {0x27, static_cast<uint8_t>(i % 2 == 0 ? 1 : 0)});
        burst.insert(burst.end(), f.begin(), f.end());
    }
    push(hexOf(burst));
    // The answer comes behind the reports on the same channel.
    ASSERT_EQ(det->Invoke(2011, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(2011), (HostEvent{4, 2011, 0}));
    const auto lines = logLines();
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string &l) {
        return l.rfind("CDetectorE4::PERIPHERAL GCU State Change", 0) == 0;
    });
    ASSERT_NE(last, lines.rend());
    EXPECT_EQ(*last, "CDetectorE4::PERIPHERAL GCU State Change from 1 to 0");
    EXPECT_LE(fileSize("Detector.log"), 65536u + 200);
    // The older file must have reached the limit before it was set aside; both files may exceed
    // 65536 by at most 200 bytes.
    EXPECT_GE(fileSize("Detector.log.1"), 65536u);
    EXPECT_LE(fileSize("Detector.log.1"), 65536u + 200);
    EXPECT_FALSE(boost::filesystem::exists(work / "Detector.log.2"));
}

TEST_F(PanelServiceTest, DeepSleepThenWakeOnLan) {
    // Sleep mode 1 leads to state 101 instead of the 64 of an ordinary sleep, and waking from it
    // sends a Wake-on-LAN packet.
    det->GetAttrById(kAttrDetectorSleepMode)->SetInt(1);
    ASSERT_EQ(det->Invoke(4, nullptr, 0), 1);
    EXPECT_EQ(taskEnd(4), (HostEvent{4, 4, 0}));
    ASSERT_TRUE(WaitUntil([&] { return det->FsmState() == 101; }));
    EXPECT_TRUE(det->DeepSleep());
    // Broadcasts of this host reach the simulated panel only.
    setenv("QUILLON_NET_BROADCAST", ("127.0.0.1:" + std::to_string(sim->UdpPort())).c_str(), 1);
    ASSERT_EQ(det->Invoke(5, nullptr, 0), 1);
    // The test ends with the packet's arrival and does not follow the wake-up to its end.
    ASSERT_TRUE(WaitUntil([&] { return sim->WakeOnLanCount() >= 1; }, 10000));
    unsetenv("QUILLON_NET_BROADCAST");
}

TEST(SameNetwork, FirstThreePartsCompareAsText) {
    struct Case {
        const char16_t *host, *remote;
        bool same;
    };
    // The parts are compared as text, so 00 differs from 0 though the numbers agree. A host
    // address with three parts, five parts or none counts as a different network, even where its
    // leading parts match.
    for (const Case &c : {Case{u"127.0.0.1", u"127.0.0.9", true}, Case{u"127.0.1.1", u"127.0.0.1", false},
                          Case{u"127.0.00.1", u"127.0.0.1", false}, Case{u"127.0.0", u"127.0.0.1", false},
                          Case{u"127.0.0.1.5", u"127.0.0.1", false}, Case{u"", u"127.0.0.1", false}})
        EXPECT_EQ(SameNetwork24(c.host, c.remote), c.same) << std::string(c.host, c.host + 0);
}
