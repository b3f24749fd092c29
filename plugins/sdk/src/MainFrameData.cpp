/*
 * Implements the shared store as two maps in one object created on demand. getInstance checks the
 * pointer twice, so once the object exists it takes no lock. Setting a key again replaces its
 * value, and removing an absent key does nothing.
 */
#include "quillon/plugins/MainFrameData.h"

#include <utility>

std::atomic<MainFrameData *> MainFrameData::m_instance{nullptr};
std::mutex MainFrameData::m_mutex;

MainFrameData::MainFrameData() = default;
MainFrameData::MainFrameData(const MainFrameData &other) = default;

MainFrameData::MainFrameData(MainFrameData &&other) noexcept
{
    // Swapping with the new, still empty maps leaves other empty.
    m_widgetPtrs.swap(other.m_widgetPtrs);
    m_normalData.swap(other.m_normalData);
}

MainFrameData &MainFrameData::operator=(const MainFrameData &other) = default;

MainFrameData &MainFrameData::operator=(MainFrameData &&other) noexcept
{
    // Here other receives the old contents of this object instead of being emptied.
    m_widgetPtrs.swap(other.m_widgetPtrs);
    m_normalData.swap(other.m_normalData);
    return *this;
}

MainFrameData::~MainFrameData() = default;

MainFrameData *MainFrameData::getInstance()
{
    // Acquire pairs with the release store below: a thread that sees the pointer also sees the
    // fully constructed maps.
    MainFrameData *instance = m_instance.load(std::memory_order_acquire);
    if (instance)
        return instance;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another thread may have created the object while this one waited for the lock; without this
    // second look there could be two stores.
    instance = m_instance.load(std::memory_order_relaxed);
    if (!instance) {
        instance = new MainFrameData;
        m_instance.store(instance, std::memory_order_release);
    }
    return instance;
}

void MainFrameData::setNormalData(const std::string &key, const std::string &value)
{
    m_normalData[key] = value;
}

std::string MainFrameData::getNormalData(const std::string &key, bool &ok) const
{
    ok = false;
    const auto it = m_normalData.find(key);
    if (it == m_normalData.end())
        return std::string();
    ok = true;
    return it->second;
}

void MainFrameData::removeNormalData(const std::string &key)
{
    m_normalData.erase(key);
}

void MainFrameData::setWidgetPtr(const std::string &key, void *ptr)
{
    m_widgetPtrs[key] = ptr;
}

void *MainFrameData::getWidgetPtr(const std::string &key, bool &ok) const
{
    ok = false;
    const auto it = m_widgetPtrs.find(key);
    if (it == m_widgetPtrs.end())
        return nullptr;
    ok = true;
    return it->second;
}

void MainFrameData::removeWidgetPtr(const std::string &key)
{
    m_widgetPtrs.erase(key);
}
