#pragma once
// Records of the detector interface for the catalogue listings and the device scan. None
// holds a pointer, so the layouts are the same for every build.
#include <cstddef>
#include <cstdint>

namespace fpd {

// One attribute's description (GetAttrInfo).
struct AttrInfo {
    int32_t id;
    int32_t valueType;  // AttrValue type: 0 int and enum, 1 float and double, 2 text
    int32_t isConfig;   // 1 for an item kept in config.ini
    int32_t writable;
    int32_t isEnum;
    int32_t precision;
    float min;
    float max;
    char section[128];
    char name[128];
    char displayName[128];
    char unit[128];
    char description[256];
    char enumName[128];
    int32_t format;
};
static_assert(sizeof(AttrInfo) == 932, "AttrInfo is 932 bytes");
static_assert(offsetof(AttrInfo, min) == 24 && offsetof(AttrInfo, section) == 32 &&
                  offsetof(AttrInfo, name) == 160 && offsetof(AttrInfo, displayName) == 288 &&
                  offsetof(AttrInfo, unit) == 416 && offsetof(AttrInfo, description) == 544 &&
                  offsetof(AttrInfo, enumName) == 800 && offsetof(AttrInfo, format) == 928,
              "AttrInfo field offsets");

// One command of GetCmdList.
struct CmdInfo {
    int32_t id;
    char name[128];
};
static_assert(sizeof(CmdInfo) == 132 && offsetof(CmdInfo, name) == 4, "CmdInfo layout");

// One command parameter of GetCmdParamInfo.
struct CmdParamDesc {
    int32_t valueType;
    int32_t kind;  // 0 value, 1 data block
    int32_t hasEnum;
    float min;
    float max;
    char name[128];
    char enumName[128];
    char reserved[128];  // not written
    int32_t format;
};
static_assert(sizeof(CmdParamDesc) == 408, "CmdParamDesc is 408 bytes");
static_assert(offsetof(CmdParamDesc, min) == 12 && offsetof(CmdParamDesc, name) == 20 &&
                  offsetof(CmdParamDesc, enumName) == 148 && offsetof(CmdParamDesc, reserved) == 276 &&
                  offsetof(CmdParamDesc, format) == 404,
              "CmdParamDesc field offsets");

// One answer of the device scan, handed to IDetector::OnDeviceFound.
struct DeviceFoundRecord {
    int32_t productNo;
    int32_t reserved;
    char16_t serialNumber[32];
    char16_t ipAddress[32];
    uint8_t block[508];
};
static_assert(sizeof(DeviceFoundRecord) == 644, "DeviceFoundRecord is 644 bytes");
static_assert(offsetof(DeviceFoundRecord, serialNumber) == 8 && offsetof(DeviceFoundRecord, ipAddress) == 72 &&
                  offsetof(DeviceFoundRecord, block) == 136,
              "DeviceFoundRecord field offsets");

}  // namespace fpd
