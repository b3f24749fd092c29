#pragma once
// The panel's power, battery and Wi-Fi blocks: their records and decoders. Multi-byte values
// are little-endian; texts end at their first zero byte or at the end of their field.
#include <cstdint>
#include <string>

#include "fpd/e4/E4Requests.h"

class TiXmlDocument;

namespace fpd {

constexpr size_t kPowerStatusSize = 6;
constexpr size_t kBatteryBlockSize = 128;
constexpr size_t kWifiStatusSize = 42;

struct BatteryStatus {
    int32_t exists = 0, remaining = 0, chargingStatus = 0, sleepIndication = 0, powerWarn = 0, externalPower = 0;
};

struct BatteryInfo {
    WString serialNumber;
    float temperature = 0;  // degrees Celsius
    int32_t voltage = 0, current = 0, averageCurrent = 0, relativeStateOfCharge = 0, absoluteStateOfCharge = 0,
            remainingCapacity = 0, fullChargeCapacity = 0, runTimeToEmpty = 0, averageTimeToEmpty = 0,
            averageTimeToFull = 0, chargingCurrent = 0, chargingVoltage = 0, cycleCount = 0, designCapacity = 0,
            designVoltage = 0, manufacturerCode = 0, manufactureDate = 0;
    WString deviceName;
    int32_t cellVoltage4 = 0, cellVoltage3 = 0, cellVoltage2 = 0, cellVoltage1 = 0;
    WString chargingStatus;  // hex digits
    int32_t stateOfHealth = 0;
    WString reserved;  // hex digits
};

struct WifiStatus {
    int32_t networkInterface = 0;
    WString linkedAp;
    int32_t workingBand = 0, signalIntensity = 0, linkQuality = 0, txPower = 0;
};

// 6 bytes: remaining charge (0xFF no battery), charging, two warning levels, sleep, adapter.
void DecodePowerStatus(const uint8_t *block, BatteryStatus &out);
// 128 bytes.
void DecodeBatteryInfo(const uint8_t *block, BatteryInfo &out);
// 42 bytes.
void DecodeWifiStatus(const uint8_t *block, WifiStatus &out);
// 718 bytes. The country number follows the letters when they are known.
void DecodeWifiConfig(const uint8_t *block, e4::WifiConfig &out);
// 718 and 182 bytes.
void DecodeWifiAndNetworkConfig(const uint8_t *wifi, const uint8_t *network, e4::WifiConfig &wifiOut,
                                e4::NetworkConfig &networkOut);
// The battery record as the "[BatteryInfo]" text block.
std::string BatteryInfoText(const BatteryInfo &info);
// Standard Base64 with padding.
std::string Base64(const std::string &bytes);
// The scan list push payload as the "WifiScanList" document.
std::string AccessPointListXml(const uint8_t *payload, size_t length);
// A document as the panel object's event texts carry it: four-space indent, "\n" line breaks.
std::string PrintXml(TiXmlDocument &doc);

}  // namespace fpd
