#pragma once
// A host for the calibration object in tests: attributes from the panel driver's real
// catalogue (unknown ids answer false and leave the record alone; SetAttr writes read-only
// attributes too), per-test overrides, and a journal of every callback.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fpd/Calibration.h"
#include "fpd/catalog/Managers.h"

namespace morvane_test {

class CalibrationTestHost : public fpd::ICalibrationEventSink {
public:
    struct Finished {
        bool ok = false;
        std::vector<uint16_t> pixels;
        fpd::FrameInfo info{};
    };
    struct DarkRequest {
        int32_t hostReference = 0;
        int32_t kind = 0;
    };

    CalibrationTestHost();
    virtual ~CalibrationTestHost() = default;

    // An integer answer for an id, whether or not the catalogue has it.
    void Override(int id, int value);
    void Forget(int id);
    // Current integer value of an id (override, then catalogue); false when neither has it.
    bool IntValue(int id, int &value) const;

    std::vector<Finished> finished;
    std::vector<DarkRequest> darkRequests;
    std::vector<int> attrReads;

    int CorrectFinished(uint8_t ok, const uint16_t *pixels, int length, const fpd::FrameInfo *info,
                        int32_t reserved) override;
    void ReservedEvent(int32_t) override {}
    bool GetAttr(int attrId, fpd::AttrValue *value) override;
    bool ReservedQuery(int32_t) override { return false; }
    bool RequestDarkImage(int32_t hostReference, int32_t kind) override;
    bool SetAttr(int attrId, const fpd::AttrValue *value) override;

private:
    mutable std::mutex mutex_;
    fpd::CFpdAttrManager attrs_;
    std::map<int, int> overrides_;
};

}  // namespace morvane_test
