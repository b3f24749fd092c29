#include "testhost/CalibrationTestHost.h"

#include <cstring>

namespace morvane_test {

CalibrationTestHost::CalibrationTestHost() { attrs_.Initialize(); }

void CalibrationTestHost::Override(int id, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_[id] = value;
}

void CalibrationTestHost::Forget(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    overrides_.erase(id);
}

bool CalibrationTestHost::IntValue(int id, int &value) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = overrides_.find(id);
    if (it != overrides_.end()) {
        value = it->second;
        return true;
    }
    const fpd::CAttr *attr = attrs_.GetAttr(id);
    if (!attr) return false;
    value = attr->GetInt();
    return true;
}

int CalibrationTestHost::CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const fpd::FrameInfo *info,
                                         int32_t) {
    Finished f;
    f.ok = ok != 0;
    if (ok && pixels && length > 0) f.pixels.assign(pixels, pixels + length / 2);
    if (info) f.info = *info;
    std::lock_guard<std::mutex> lock(mutex_);
    finished.push_back(std::move(f));
    return 0;
}

bool CalibrationTestHost::GetAttr(int attrId, fpd::AttrValue *value) {
    if (!value) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    attrReads.push_back(attrId);
    const auto it = overrides_.find(attrId);
    if (it != overrides_.end()) {
        std::memset(value, 0, sizeof *value);
        value->type = fpd::kValueInt;
        value->intValue = it->second;
        return true;
    }
    const fpd::CAttr *attr = attrs_.GetAttr(attrId);
    if (!attr) return false;
    attr->ToAttrValue(*value);
    return true;
}

bool CalibrationTestHost::RequestDarkImage(int32_t hostReference, int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    darkRequests.push_back({hostReference, kind});
    return true;
}

bool CalibrationTestHost::SetAttr(int attrId, const fpd::AttrValue *value) {
    if (!value) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    fpd::CAttr *attr = attrs_.GetAttr(attrId);
    if (!attr) return false;
    overrides_.erase(attrId);
    switch (value->type) {
    case fpd::kValueFloat:
        attr->SetFloat(value->floatValue);
        break;
    case fpd::kValueText: {
        char text[sizeof value->text + 1] = {};
        std::memcpy(text, value->text, sizeof value->text);
        attr->SetAnsiString(text);
        break;
    }
    default:
        attr->SetInt(value->intValue);
        break;
    }
    return true;
}

}  // namespace morvane_test
