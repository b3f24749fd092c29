// Every decoder of the panel's status answers over payloads of any content and length: the
// clock and shock records, thresholds, the offline image and scan lists, and the power,
// battery and Wi-Fi blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fpd/panel/E4DeviceData.h"
#include "fpd/panel/E4DeviceInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace fpd;
    const std::vector<uint8_t> payload(data, data + size);  // exactly the bytes given
    const PanelDateTime now{2024, 5, 6, 7, 8, 9};
    ShockLogShortText(payload.data(), payload.size(), true, now);
    for (int level : {0, 1, 2, 3, 4}) ShockLogLevelText(level, payload.data(), payload.size(), true, 8 * 3600, level == 4, now);
    ShockThresholds thresholds;
    DecodeShockThresholds(payload.data(), payload.size(), thresholds);
    HistoricalImageListXml(payload.data(), payload.size());
    AccessPointListXml(payload.data(), payload.size());
    if (size >= 7) {
        const PanelDateTime t = ReadPanelDateTime(payload.data());
        if (IsValidPanelDate(t)) CalendarTime(CalendarSeconds(t));
    }
    if (size >= 4) OfflineFileTimeText(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24);
    // The fixed-size blocks are taken only whole, as the detector object does.
    if (size >= kPowerStatusSize) {
        BatteryStatus s;
        DecodePowerStatus(payload.data(), s);
    }
    if (size >= kBatteryBlockSize) {
        BatteryInfo info;
        DecodeBatteryInfo(payload.data(), info);
        Base64(BatteryInfoText(info));
    }
    if (size >= kWifiStatusSize) {
        WifiStatus w;
        DecodeWifiStatus(payload.data(), w);
    }
    if (size >= size_t(e4::kWifiBlockSize) + e4::kNetworkBlockSize) {
        e4::WifiConfig wifi;
        e4::NetworkConfig network;
        DecodeWifiAndNetworkConfig(payload.data(), payload.data() + e4::kWifiBlockSize, wifi, network);
    }
    return 0;
}
