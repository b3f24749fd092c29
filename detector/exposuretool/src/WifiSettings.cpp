#include "exposuretool/WifiSettings.h"

#include <chrono>
#include <thread>

#include "exposuretool/TobrinBinding.h"

namespace exposuretool {

namespace {

std::vector<int> Range(int from, int to) {
    std::vector<int> channels;
    for (int c = from; c <= to; ++c) channels.push_back(c);
    return channels;
}

// Row groups: 2.4 GHz HT20, HT40+, HT40-, then 5 GHz HT20, HT40+, HT40-.
using Row = std::vector<int>;
struct Group {
    Row rows[6];
};

const Group &GroupOf(int country) {
    static const Group cn{{Range(1, 13), Range(1, 7), Range(5, 13), {149, 153, 157, 161, 165}, {149, 157}, {153, 161}}};
    static const Group eu{{Range(1, 13), Range(1, 9), Range(5, 13), {36, 40, 44, 48}, {36, 44}, {40, 48}}};
    static const Group us{{Range(1, 11), Range(1, 7), Range(5, 11), {36, 40, 44, 48, 149, 153, 157, 161, 165},
                           {36, 44, 149, 157}, {40, 48, 153, 161}}};
    static const Group kr{{Range(1, 13), {}, {}, {36, 40, 44, 48, 149, 153, 157, 161}, {36, 44, 149, 157},
                           {40, 48, 153, 161}}};
    static const Group ru{{Range(1, 13), Range(1, 9), Range(5, 13), {36, 40, 44, 48, 149, 153, 157, 161, 165},
                           {36, 44, 149, 157}, {40, 48, 153, 161}}};
    // CN DE FR GB HK IT KR NL RU US WW JP
    static const Group *const byCountry[kCountryCount] = {&cn, &eu, &eu, &eu, &us, &eu, &kr, &eu, &ru, &us, &us, &eu};
    return *byCountry[country];
}

constexpr int kCmdWriteWifi = 2023;
constexpr int kCmdReadWifi = 2024;
constexpr int kWifiWaitMs = 10000;
constexpr size_t kTextBytes = 49;  // 50 with the terminator

}  // namespace

const std::vector<std::string> &WifiCountries() {
    static const std::vector<std::string> countries = {"CN", "DE", "FR", "GB", "HK", "IT",
                                                       "KR", "NL", "RU", "US", "WW", "JP"};
    return countries;
}

const std::vector<std::string> &WifiBandwidths() {
    static const std::vector<std::string> bandwidths = {"HT20", "HT40+", "HT40-"};
    return bandwidths;
}

std::vector<int> WifiChannels(int country, int band, int bandwidth) {
    if (country < 0 || country >= kCountryCount || band < 0 || band > 1 || bandwidth < 0 || bandwidth > 2) return {};
    return GroupOf(country).rows[band * 3 + bandwidth];
}

std::string WifiFormRefusal(const WifiForm &form) {
    if (form.country < 0 || form.country >= kCountryCount) return "Invalid Country Code!";
    if (form.bandwidth < 0 || form.bandwidth > 2) return "Invalid Bandwidth!";
    if (form.channelIndex < 0 || WifiChannels(form.country, form.band, form.bandwidth).empty())
        return "Invalid Channel!";
    return std::string();
}

std::string WriteWifiSettings(CTobrinBinding &binding, const WifiForm &form, int pauseMs) {
    const std::string ssid = form.ssid.substr(0, kTextBytes);
    const std::string key = form.key.substr(0, kTextBytes);
    if (form.apMode) {
        binding.SetAttrInt(kWifiApMode, 1);
        binding.SetAttrText(kWifiApSsid, ssid.c_str());
        binding.SetAttrText(kWifiApKey, key.c_str());
    } else {
        binding.SetAttrInt(kWifiApMode, 0);
        binding.SetAttrInt(kWifiClientCount, 1);
        binding.SetAttrInt(kWifiClientCurrent, 0);
        binding.SetAttrText(kWifiClientSsid0, ssid.c_str());
        binding.SetAttrText(kWifiClientKey0, key.c_str());
    }
    const std::vector<int> row = WifiChannels(form.country, form.band, form.bandwidth);
    const int channel = row.empty() ? 0 : (size_t(form.channelIndex) < row.size() ? row[form.channelIndex] : row[0]);
    binding.SetAttrInt(kWifiCountry, form.country);
    binding.SetAttrInt(kWifiFrequency, form.band == 0 ? 0 : 1);
    binding.SetAttrInt(kWifiBandwidth, form.bandwidth);
    binding.SetAttrInt(kWifiChannel, channel);
    binding.SetAttrInt(kWifiSecurity, 0);
    binding.SetAttrInt(kWifiDhcp, 1);
    const int result = binding.InvokeAndWait(kCmdWriteWifi, kWifiWaitMs);
    const std::string status = result == 0 ? std::string("Wifi settings modified") : binding.ErrorText(result);
    std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    binding.InvokeAndWait(kCmdReadWifi, kWifiWaitMs);
    return status;
}

}  // namespace exposuretool
