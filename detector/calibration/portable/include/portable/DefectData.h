#pragma once
// The defect data of one level: the defect map, the row and column flags and the double bad
// lines, prepared once from a template, and the correction of images with them. DoDefectData
// walks the map on every image; DoDefectDataByMark compiles the walk into a list of marks once;
// DoDefectDataTemporary adds the lines one image reports just for that image.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "portable/Records.h"

namespace fpd::portable {

struct DoDefectData_Buffers {
    uint8_t *map = nullptr;                // W x H, 0 good
    uint8_t *rowFlags = nullptr;           // H, 255 a bad row
    uint8_t *columnFlags = nullptr;        // W, 255 a bad column (its upper half on a dual-drive panel)
    uint8_t *secondColumnFlags = nullptr;  // W, dual-drive panels: the lower half
    bool owns = true;
    bool subRectangle = false;  // a source of the full frame, the image a region of it
    uint32_t originX = 0, originY = 0, stride = 0;

    DoDefectData_Buffers() = default;
    DoDefectData_Buffers(const DoDefectData_Buffers &) = delete;
    DoDefectData_Buffers &operator=(const DoDefectData_Buffers &) = delete;
    virtual ~DoDefectData_Buffers();
};

struct DefectDataParams {
    uint32_t width = 0, height = 0;
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    uint8_t dualDrive = 0;
    int32_t method = 0;
    uint8_t splice = 0;
    uint32_t chamferLength = 0;
    uint8_t linePercent = 0;
    uint8_t doubleLines = 0;
};

// Code 1 ... 8: the rounded-up mean of the first code sources; 9 and 10: the five-tap weights of
// double bad columns and rows; 11: eight more sources of the next mark (for the rare pixel whose
// search finds more than eight), whose mean then counts them too.
struct DefectMark {
    uint8_t code = 0;
    uint64_t target = 0;
    uint64_t sources[8] = {};
};
static_assert(sizeof(DefectMark) == 80, "DefectMark is the 80-byte record");

class DoDefectData {
public:
    DoDefectData() = default;
    DoDefectData(const DoDefectData &) = delete;
    DoDefectData &operator=(const DoDefectData &) = delete;
    virtual ~DoDefectData() = default;
    // False when initialised already, an argument is missing, or the main area leaves fewer
    // than three rows or columns.
    virtual bool Init(const DefectDataParams *params, const DoDefectData_Buffers *source);
    virtual void Release();
    // 16-bit pixels (type 0) only; nothing before Init.
    virtual void Apply(uint16_t *pixels, const PixelTypeInfo &type);
    virtual std::string GetClassName() const { return "DoDefectData"; }
    const DefectDataParams *GetParams() const { return params_.get(); }
    const DoDefectData_Buffers *GetBuffers() const { return buffers_.get(); }
    const uint8_t *GetDefectMap() const { return buffers_ ? buffers_->map : nullptr; }
    const std::vector<uint32_t> &GetDoubleRows() const { return doubleRows_; }
    const std::vector<uint32_t> &GetDoubleColumns() const { return doubleColumns_; }

protected:
    virtual void LoadDefectMap(const DoDefectData_Buffers &source);
    virtual void LoadLineFlags(const DoDefectData_Buffers &source);
    virtual void Prepare();
    // Copies the params, makes the owned buffers and loads the map (and the line flags).
    bool SetUp(const DefectDataParams *params, const DoDefectData_Buffers *source, bool lineFlags);

    std::unique_ptr<DefectDataParams> params_;
    std::unique_ptr<DoDefectData_Buffers> buffers_;
    std::vector<uint32_t> doubleRows_, doubleColumns_;
};

class DoDefectDataTemporary : public DoDefectData {
public:
    bool Init(const DefectDataParams *params, const DoDefectData_Buffers *source) override;
    void Release() override;
    void Apply(uint16_t *pixels, const PixelTypeInfo &type) override;
    std::string GetClassName() const override { return "DoDefectDataTemporary"; }
    // Marks the listed rows and columns bad in the working copy (fill: their map bytes too).
    // False, with the working copy restored, for a row >= H or a column >= W or before Init.
    virtual bool AddTemporaryLines(const std::vector<uint32_t> &rows, const std::vector<uint32_t> &columns, bool fill);
    virtual void ResetTemporary();
    const DoDefectData_Buffers *GetWorkBuffers() const { return work_.get(); }

private:
    std::unique_ptr<DoDefectData_Buffers> work_;
    std::vector<uint32_t> workRows_, workColumns_;
};

class DoDefectDataByMark : public DoDefectData {
public:
    void Release() override;
    void Apply(uint16_t *pixels, const PixelTypeInfo &type) override;
    std::string GetClassName() const override { return "DoDefectDataByMark"; }
    const std::vector<DefectMark> &GetMarks() const { return marks_; }

protected:
    void Prepare() override;
    virtual void BuildMarks();
    virtual void BuildDoubleLineMarks();

private:
    std::vector<DefectMark> marks_;
};

// Marks rows and then columns with more defect pixels than percent of their length as bad
// lines (flags 255, map bytes 255), until no new defect appears. Returns the defect pixels.
uint64_t MarkBadLines(uint8_t *rowFlags, uint8_t *columnFlags, uint8_t *secondColumnFlags, uint8_t *map,
                      uint32_t width, uint32_t height, uint8_t percent, bool dualDrive);

// Corrects the defect pixels of map in place in the fixed order of the pass, then the double
// bad lines. low and high bound the double-line formulas (high 0: unbounded).
void InterpolateDefectMap(uint16_t *pixels, uint32_t width, uint32_t height, uint32_t left, uint32_t top,
                          uint32_t right, uint32_t bottom, uint32_t chamferLength,
                          const std::vector<uint32_t> &doubleRows, const std::vector<uint32_t> &doubleColumns,
                          uint16_t low, uint16_t high, const uint8_t *map);
void CorrectDoubleBadLines(uint16_t *pixels, uint32_t width, uint32_t height, uint32_t left, uint32_t top,
                           uint32_t right, uint32_t bottom, const std::vector<uint32_t> &doubleRows,
                           const std::vector<uint32_t> &doubleColumns, uint16_t low, uint16_t high);
void ApplyDefectMarks(uint16_t *pixels, uint16_t low, uint16_t high, const std::vector<DefectMark> &marks);

}  // namespace fpd::portable
