#pragma once
// The Wi-Fi settings of the detector: countries, the channel table, and the write that stores
// the form's values in the user-ROM attributes and makes the detector keep them.
#include <string>
#include <vector>

namespace exposuretool {

class CTobrinBinding;

constexpr int kCountryCount = 12;
// "CN", "DE", ... "JP", by index.
const std::vector<std::string> &WifiCountries();
const std::vector<std::string> &WifiBandwidths();
// Channels of a country index, band (0 2.4 GHz, 1 5 GHz) and bandwidth (0 HT20, 1 HT40+,
// 2 HT40-); empty for an index out of range or a combination without channels.
std::vector<int> WifiChannels(int country, int band, int bandwidth);

enum WifiAttr : int {
    kWifiApSsid = 4501,
    kWifiApKey = 4502,
    kWifiCountry = 4503,
    kWifiFrequency = 4504,
    kWifiBandwidth = 4505,
    kWifiChannel = 4506,
    kWifiSecurity = 4507,
    kWifiApMode = 4508,
    kWifiDhcp = 4509,
    kWifiClientCount = 4510,
    kWifiClientCurrent = 4511,
    kWifiClientSsid0 = 4512,
    kWifiClientKey0 = 4513,
};

// The page's choices; -1 for no selection.
struct WifiForm {
    bool apMode = true;
    std::string ssid, key;
    int country = -1, band = 0, bandwidth = -1, channelIndex = -1;
};

// The refusal text of a form with a missing selection, else empty.
std::string WifiFormRefusal(const WifiForm &form);

// Writes the form (the caller has checked it): attributes, then Cmd_WriteWifiSettings with
// its wait; the status text to show ("Wifi settings modified" or the core's error text).
// Then, after pauseMs, the read-back with its wait. Keys never reach the log.
std::string WriteWifiSettings(CTobrinBinding &binding, const WifiForm &form, int pauseMs = 1000);

}  // namespace exposuretool
