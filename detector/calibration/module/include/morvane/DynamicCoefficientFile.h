#pragma once
// "DcMap" of the work folder: per PGA and binning, the lag and ghost coefficients of
// sequence images, as one block of 84-byte records in a detector-file container tagged
// "dynamic coeff".
#include <cstdint>

#include "fpd/FpdFile.h"

namespace morvane {

struct DynamicCoefficients {
    uint32_t pga = 0;
    uint32_t binning = 0;
    uint32_t referenceInterval = 0;  // the sequence interval the coefficients were measured at
    uint32_t lagEnable = 0;
    float lag[8] = {};
    uint32_t ghostEnable = 0;
    float ghost[4] = {};      // A, B, C, D before the exposure
    float postGhost[4] = {};  // A, B, C, D after it
};

class CDynamicCoefficientFile : public fpd::CFpdFileBase {
public:
    static constexpr uint32_t kRecordBytes = 84;

    CDynamicCoefficientFile();
    ~CDynamicCoefficientFile() override = default;

    using fpd::CFpdFileBase::LoadFromFile;
    // The container's 11 or 16, then 16 unless the tag is "dynamic coeff" and the file holds
    // one block of whole records.
    int LoadFromFile(const fpd::WString &path) override;
    int LoadFromFile(const std::string &path) override;
    // 16 for a file this class would refuse to load; else the container's save, stamped.
    virtual int SaveCoefficients(const fpd::WString &path);

    // The first block (an empty one when a failed load left none).
    const fpd::CDataBlock &GetCoefficients();
    void SetCoefficients(const fpd::CDataBlock &block);

    // The first record whose PGA and binning are those of record; true when one was copied
    // into record, which is otherwise left as it was.
    bool FindCoefficients(DynamicCoefficients &record) const;

    static void Encode(const DynamicCoefficients &record, uint8_t *bytes);
    static DynamicCoefficients Decode(const uint8_t *bytes);

private:
    int checked(int code) const;
    bool wellFormed() const;
};

}  // namespace morvane
