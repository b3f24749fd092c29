#pragma once
// The panel's own correction templates: its list answer as a document, the date of a defect
// template in that answer, and the selector that picks a template file or switches a
// template type on or off.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fpd {

class CDetectorE4;

// The list answer of the template file request (type at byte 1, in-use flag at 2, active
// index at 3, item count at 4, then items of a 32-byte date and an index byte) as the
// "HWCalibrationFileList" document. Items cut short by the payload's end are left out.
std::string HwTemplateListXml(const uint8_t *payload, size_t length);

// The date of the defect template with this index in a list answer (0: the active one);
// false when the answer lists no such defect template.
bool HwDefectTemplateDate(const uint8_t *payload, size_t length, int index, std::string &date);

class CFpdTemplateSelector {
public:
    static constexpr int kOpSelect = 3, kOpSwitch = 4;

    explicit CFpdTemplateSelector(CDetectorE4 *detector) : d_(detector) {}
    // Makes the file with this index the panel's template of the type; the send result.
    bool Select(uint8_t type, uint8_t index);
    // Switches the panel's template of the type on or off; the send result.
    bool TurnOnTemplate(uint8_t type, bool on);
    int LastOperation() const { return lastOperation_; }

private:
    CDetectorE4 *d_;
    std::atomic<int> lastOperation_{0};
};

}  // namespace fpd
