#pragma once
// libRQDetector: the RQ intra-oral detector on a serial port. One detector per process.
// Results are one-byte booleans, nonzero for success.
#include <cstdint>

extern "C" {

// Event codes: 1 link up, 2 link down, 4 waiting for X-rays, 5 exposure answered,
// 6 image received, 7 exposure status 6/7, 8 no valid exposure answer, 9 correction failed,
// 10 processing failed, 11 image packet missing.
typedef int (*RQDEventCallBack)(int event);
// width, height, bits per pixel (32), byte count (width * height * 4), pixels (int32, top row first).
typedef int (*RQDImageCallBack)(int width, int height, int bits, int bytes, const char *pixels);

bool RQD_InitDetector(const char *configFolder);
bool RQD_GetDllVersion(char *buffer);
// The buffer must hold at least 78 bytes.
bool RQD_GetHWVersion(char *buffer);
bool RQD_SetVoltage(int value);
bool RQD_SetExposeTime(int milliseconds);
bool RQD_SetExposeType(int type);
bool RQD_SetCalibrationEnable(int enable);
bool RQD_GenerateCalibrationTemplateFile(const char *rawFolder, const char *templatePath);
bool RQD_LoadCalibrationTemplateFile(const char *templatePath);
// Bits: 0x01 raw file, 0x08 data file, 0x20 bitmap.
bool RQD_SetSaveDateType(int type);
bool RQD_Expose();
void RQD_ReleaseDetector();
void RegisterEventCallBack(RQDEventCallBack callback);
void RegisterImageValidCallBack(RQDImageCallBack callback);
// One configured post-processing method, in place, on int32 pixels holding 16-bit values.
bool PostProcAlgorithm(std::int32_t *data, int width, int height, int method);

}  // extern "C"
