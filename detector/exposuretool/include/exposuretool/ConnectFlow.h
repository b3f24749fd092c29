#pragma once
// Connecting and disconnecting the detector from the connection page: the binding at the
// first connect, the scan, the work folder from "Bind.txt", the SDK object, Cmd_Connect, the
// wait for the ready state, and what the page reads afterwards.
#include <array>
#include <string>

#include "exposuretool/BindFile.h"
#include "exposuretool/TreviRequests.h"

namespace exposuretool {

class CServiceToolApp;
class CTobrinBinding;

struct ConnectTiming {
    int scanWaitMs = 3000;
    int connectWaitMs = 50000;
    int readyWaitMs = 10000;  // Attr_State 1 after the connect
    int pauseMs = 1000;       // after destroying the SDK object
};

struct ConnectOutcome {
    bool connected = false;
    bool invalidBind = false;   // the chosen line has fewer than three fields
    bool statusPosted = false;  // the status text was set and its update posted
    std::string workDir;
    bool templateMode = false, gridShown = false, sensitivityShown = false;
    RegionMode regionMode = RegionMode::None;  // from "iDetectorConfig.ini"; None when not given
    bool configLoaded = false;  // "iDetectorConfig.ini" could be loaded
    bool scanModeFound = false;
    std::array<bool, 5> cells{};  // the page's cells with the bits of attribute 5706 added
    int delay = 0;
};

// "iDetectorConfig.ini" in the work folder the core reports.
std::string DetectorConfigPath(CTobrinBinding &binding);

ConnectOutcome ConnectDetector(CServiceToolApp &app, const BindList &bind, const std::string &label,
                               const std::string &currentDir, const std::array<bool, 5> &cellsBefore,
                               const ConnectTiming &timing = ConnectTiming());
// False when the core refused or did not answer (the status shows its text; still connected).
bool DisconnectDetector(CServiceToolApp &app, const ConnectTiming &timing = ConnectTiming());

}  // namespace exposuretool
