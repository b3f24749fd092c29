/*
 * Holds two separate maps, one of strings and one of untyped pointers, in a shared object that
 * getInstance creates on first use. The getters report through ok whether the key was there, so a
 * stored null pointer or empty string differs from a missing key.
 */
#pragma once
// Process-wide key/value store through which the main program hands values to plug-ins.
#include "quillon/plugins/PluginSdkExport.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

class QUILLON_PLUGIN_SDK_EXPORT MainFrameData
{
public:
    static MainFrameData *getInstance();

    MainFrameData(const MainFrameData &other);
    MainFrameData(MainFrameData &&other) noexcept;
    MainFrameData &operator=(const MainFrameData &other);
    MainFrameData &operator=(MainFrameData &&other) noexcept;
    ~MainFrameData();

    void setNormalData(const std::string &key, const std::string &value);
    std::string getNormalData(const std::string &key, bool &ok) const;
    void removeNormalData(const std::string &key);

    void setWidgetPtr(const std::string &key, void *ptr);
    void *getWidgetPtr(const std::string &key, bool &ok) const;
    void removeWidgetPtr(const std::string &key);

private:
    MainFrameData();

    static std::atomic<MainFrameData *> m_instance;
    // Held only in getInstance, while the object is created.
    static std::mutex m_mutex;

    // The pointers are stored as given and not deleted here.
    std::map<std::string, void *> m_widgetPtrs;
    std::map<std::string, std::string> m_normalData;
};
