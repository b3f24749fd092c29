// The library's exported functions: each acts on the process's one detector.
#include "Detector.h"
#include "Logger.h"

#define RQ_EXPORT extern "C" __attribute__((visibility("default")))

using rq::CDetector;

RQ_EXPORT bool RQD_InitDetector(const char *configFolder)
{
    if (CDetector::Instance().InitDetector(configFolder))
        return true;
    RQLOG(0, "RQD_InitDetector", "设备初始化失败！");
    return false;
}
RQ_EXPORT bool RQD_GetDllVersion(char *buffer) { return CDetector::Instance().GetDllVersion(buffer); }
RQ_EXPORT bool RQD_GetHWVersion(char *buffer) { return CDetector::Instance().GetHWVersion(buffer); }
RQ_EXPORT bool RQD_SetVoltage(int value) { return CDetector::Instance().SetVoltage(value); }
RQ_EXPORT bool RQD_SetExposeTime(int milliseconds)
{
    return CDetector::Instance().SetExposureSyncTime(milliseconds);
}
RQ_EXPORT bool RQD_SetExposeType(int type)
{
    CDetector::Instance().SetExposeType(type);
    return true;
}
RQ_EXPORT bool RQD_SetCalibrationEnable(int enable)
{
    CDetector::Instance().SetCalibrationEnable(enable);
    return true;
}
RQ_EXPORT bool RQD_GenerateCalibrationTemplateFile(const char *rawFolder, const char *templatePath)
{
    return CDetector::Instance().GenerateCalibrationTemplateFile(rawFolder, templatePath);
}
RQ_EXPORT bool RQD_LoadCalibrationTemplateFile(const char *templatePath)
{
    return CDetector::Instance().LoadCalibrationTemplateFile(templatePath);
}
RQ_EXPORT bool RQD_SetSaveDateType(int type)
{
    CDetector::Instance().SetSaveDateType(type);
    return true;
}
RQ_EXPORT bool RQD_Expose() { return CDetector::Instance().Exposure(); }
RQ_EXPORT void RQD_ReleaseDetector() { CDetector::Instance().ReleaseDetector(); }
RQ_EXPORT void RegisterEventCallBack(RQDEventCallBack callback) { CDetector::Instance().RegisterEventCallBack(callback); }
RQ_EXPORT void RegisterImageValidCallBack(RQDImageCallBack callback)
{
    CDetector::Instance().RegisterImageValidCallBack(callback);
}
RQ_EXPORT bool PostProcAlgorithm(std::int32_t *data, int width, int height, int method)
{
    return CDetector::Instance().PostProcAlgorithm(data, width, height, method);
}
