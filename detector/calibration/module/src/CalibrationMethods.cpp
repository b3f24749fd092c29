/*
 * Loads the offset, gain and defect templates for one TFT and applies offset, gain and clipping to
 * 16-bit images. Prepare has to succeed first: it stores the window geometry and mode, decides
 * from the option bits which templates are loaded, kept or freed, and sets up the filters it is
 * handed. The path and load methods answer kNotPrepared until then. The apply methods work in
 * place on a frame of Pixels() values, passing it to the parallel routines on the lane pool. After
 * gain, they lift every third row where needed and mark saturated pixels in the scratch map, which
 * starts empty for each image.
 */
#include "morvane/CalibrationMethods.h"

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstring>
#include <exception>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/ProductTable.h"
#include "morvane/TemplateNames.h"

namespace morvane {
namespace {

bool In(int v, std::initializer_list<int> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// The error_code overload keeps an unreadable path from throwing; it counts as not existing, as
// does a directory.
bool FileExists(const std::string &path) {
    boost::system::error_code ec;
    return boost::filesystem::is_regular_file(path, ec);
}

// Positions of the TFT number byte in the file header. Offset and gain files keep it one byte
// apart, so each loader must use its own constant.
constexpr std::size_t kTftIndexCommon = 416, kTftIndexGain = 417;

}  // namespace

// The key chosen here identifies this object's entry in the global lane pool map; the destructor
// removes the entry under the same key.
CCalibrationMethods::CCalibrationMethods(CalibSettings &settings) : settings_(settings) {
    poolKey_ = LanePoolMap::Global().FirstFreeKey();
}

// ReleaseAll leaves the registration data alone, so they need a call of their own.
CCalibrationMethods::~CCalibrationMethods() {
    LanePoolMap::Global().Remove(poolKey_);
    ReleaseAll();
    ReleaseRegistration();
}

// Collects the stored geometry and TFT number for the template name functions. The path methods
// below work on this copy, so they can put in another TFT number without touching the object.
NamingContext CCalibrationMethods::Naming() const {
    NamingContext c;
    c.folder = templateFolder_;
    c.width = width_;
    c.height = height_;
    c.left = left_;
    c.top = top_;
    c.fullWidth = fullWidth_;
    c.fullHeight = fullHeight_;
    c.subWindow = subWindow_;
    c.tftNumber = tftNumber_;
    c.shortNames = shortNames_;
    return c;
}

// For these products the offset buffer holds three planes one after another instead of one;
// LoadOffsetTemplate sizes and fills it accordingly.
bool CCalibrationMethods::IsThreePlaneProduct() const {
    return In(product_, {24, 41, 42, 53, 85, 92, 93, 101, 109, 123, 128, 150, 152, 153, 160, 166, 167, 173, 187, 255,
                         270, 272, 288});
}

// Decides matrixClass_, which takes part in choosing the offset template name. The first list
// always has it, the second unless expMode is 129, the third only when expMode is 0. Product 187
// with expMode 0 gives true, with expMode 1 false.
void CCalibrationMethods::SetMatrixClass(int product, int expMode) {
    matrixClass_ = false;
    if (In(product, {24, 32, 37, 39, 41, 42, 45, 51, 52, 59, 60, 62, 72, 80, 85, 88, 91, 92, 93, 101, 109, 150, 152,
                     153, 167, 270, 272, 288})) {
        matrixClass_ = true;
    } else if (In(product, {61, 98, 123, 166})) {
        // This case also clears two flags that Prepare has just set, so SetMatrixClass must run
        // after them or they would come back.
        if (expMode == 129)
            freeSync_ = flowKind1_ = false;
        else
            matrixClass_ = true;
    } else if (In(product, {160, 187, 255})) {
        matrixClass_ = expMode == 0;
    }
}

// Sets the object up for one option word. The steps run in the order 1, 2, 3, 1 again, 4, 5, 6, 0,
// and on a failing step its number goes to step. The early returns 20 (no template folder) and
// 3001 (product not found) leave step untouched and prepared_ false. The result of loading the
// registration template is not looked at, so its absence does not fail the preparation.
int CCalibrationMethods::Prepare(const MethodsPrepareArgs &a, int *step) {
    prepared_ = false;
    workDir_ = WithTrailingSeparator(a.workDir);
    templateFolder_ = TemplateFolder(workDir_, a.subset);
    boost::system::error_code ec;
    if (!boost::filesystem::is_directory(templateFolder_, ec)) return 20;

    try {
        // The product data are copied into members while the local product manager still exists;
        // only the values are kept, not the info pointer.
        CFpdProdManager products;
        const FpdProductInfo *info = products.Find(a.product);
        if (!info) return 3001;
        bitDepth_ = info->bitDepth;
        gateSize_ = info->gateSize;
        gateEdge_ = info->gateEdge;
        dualDrive_ = info->driveMode != 0;
    } catch (const std::exception &) {
        return 3001;
    }

    // Both are borrowed pointers, owned by the calibration object; LoadFactoryGain reads through
    // them later.
    fpd_ = a.fpd;
    size_ = a.size;
    width_ = a.width;
    height_ = a.height;
    subWindow_ = a.subWindow;
    left_ = a.left;
    top_ = a.top;
    fullWidth_ = a.fullWidth;
    fullHeight_ = a.fullHeight;
    binning_ = a.binning;
    authority_ = a.authority;
    tftNumber_ = a.tftNumber;
    lastTft_ = a.lastTft;
    shortNames_ = a.shortNames;
    product_ = a.product;
    expMode_ = a.expMode;
    sequenceInterval_ = a.sequenceInterval;
    triggerMode_ = a.triggerMode;
    prepCapMode_ = a.prepCapMode;
    freeSyncSubFlow_ = a.freeSyncSubFlow;
    // Either offset bit, 0x1 or 0x10000, selects the pre value, anything else the post value.
    // Option 0x40000 alone therefore takes Cfg_ClippingPostValue.
    clippingOption_ = (a.option & 0x10001u) != 0;
    clippingLevel_ = clippingOption_ ? settings_.main.Cfg_ClippingPreValue : settings_.main.Cfg_ClippingPostValue;

    // This and the next flag must be set before SetMatrixClass, which may clear them again.
    freeSync_ = a.triggerMode == 5;
    flowKind1_ = ClassifyImageFlow(a.product, a.triggerMode, a.prepCapMode, true, a.expMode) == 1;
    SetMatrixClass(a.product, a.expMode);

    // Splice seam of the products whose panel is made of two halves.
    spliceMode_ = 0;
    // An index of -1 means that no seam crosses the window.
    spliceIndex_ = -1;
    spliceGap_ = 0;
    if (settings_.main.Cfg_EnableSpliceGain && In(a.product, {152, 196, 249})) {
        const bool rows = a.product == 152;
        const int half = rows ? a.fullHeight / 2 : a.fullWidth / 2;
        const int start = rows ? a.top : a.left;
        const int extent = rows ? a.height : a.width;
        // Both comparisons are strict, so a seam lying exactly on the window's edge does not
        // count. With columns, fullWidth 3072, left 1000, width 1000 and no binning, half is 1536
        // and the index becomes 1536 - 1 - 1000 = 535 with a gap of 3. With binning it is 536 with
        // no gap.
        if (start < half && half < start + extent) {
            spliceMode_ = rows ? 2 : 1;
            spliceGap_ = a.binning != 0 ? 0 : 3;
            spliceIndex_ = half - (a.binning == 0 ? 1 : 0) - start;
            seamWidth_ = a.binning != 0 ? 1 : 3;
        }
    }

    // The load methods called below refuse to work while this is false, so it must be set before
    // step 1.
    prepared_ = true;
    const int previousType = offsetType_;
    // Puts the former offset type back, so a failed preparation does not leave the new type
    // behind.
    auto fail = [&](int code, int number) {
        if (step) *step = number;
        offsetType_ = previousType;
        return code;
    };

    // Step 1: offset.
    if (a.option & 0x10000u) {
        // offsetType_ still holds the value of the previous preparation here. Data already loaded
        // under type 3 are kept; under any other type the template is loaded again.
        if (!GetOffsetData() || offsetType_ != 3) {
            const int code = LoadOffsetTemplate(nullptr);
            if (code != 0) {
                ReleaseOffset();
                return fail(code, 1);
            }
        }
        offsetType_ = 3;
    } else {
        // The first matching bit wins: 0x20003 gives type 4, 0x3 gives type 1, and no offset bit
        // gives 0.
        offsetType_ = (a.option & 0x20000u) ? 4 : (a.option & 0x1u) ? 1 : (a.option & 0x2u) ? 2 : 0;
    }
    // Step 2: gain.
    if (a.option & 0x40000u) {
        // Gain that is already present is kept; a cleared gain bit frees it, so switching the
        // option off and on loads it anew.
        if (!HasGain()) {
            const int code = LoadGainTemplate();
            if (code != 0) {
                ReleaseGain();
                return fail(code, 2);
            }
        }
    } else {
        ReleaseGain();
    }
    // Step 3: defect.
    if ((a.option & 0x1100000u) || a.gridRemoval) {
        // The mask combines 0x1000000 and 0x100000. The first of these also switches on the grid
        // filter in step 4, so defect tables are present whenever that filter is set up.
        if (!GetDefectTables()) {
            const int code = LoadDefectTemplate(settings_.defect.Cfg_EnableMarkDefectReferences, nullptr, nullptr);
            if (code != 0) {
                ReleaseDefect();
                return fail(code, 3);
            }
        }
    } else {
        ReleaseDefect();
    }
    // Step 1 again: an offset template is kept at hand whenever a correction runs.
    if (a.option != 0) {
        if (!GetOffsetData()) {
            const int code = LoadOffsetTemplate(nullptr);
            // A failed load is normally accepted, and the correction then needs a dark frame. It
            // is an error only when ghost correction is enabled with offset type 4 and both gain
            // and defect tables are there.
            if (code != 0 && settings_.main.Cfg_EnableGhost && offsetType_ == 4 && HasGain() && GetDefectTables())
                return fail(code, 1);
        }
    } else {
        ReleaseOffset();
    }
    // Step 4: grid-line filter.
    if (a.gridReady) *a.gridReady = false;
    if (a.gridFilter) {
        if (a.option & 0x1000000u) {
            // gridReady was set to false beforehand and turns true only after a successful set-up,
            // so a failure here leaves it false.
            if (a.gridFilter->SetUpFromSettings(settings_.grid, settings_.grid.Cfg_GrBranch, width_, height_) != 0)
                return fail(3001, 4);
            if (a.gridReady) *a.gridReady = true;
        } else {
            a.gridFilter->Release();
        }
    }
    // Step 5: registration, for every TFT but the last.
    if ((a.secondOptions & 0x2u) && !a.lastTft && settings_.main.Cfg_EnableRegistration)
        LoadRegistrationTemplate();
    else
        ReleaseRegistration();
    // Step 6: OD_ML, for the image inside its margins (once the image has a size).
    if (settings_.main.Cfg_EnableOdml && a.odmlFilter && width_ > 0 && height_ > 0) {
        const Margins m = WindowMargins();
        const int w = width_ - m.left - m.right, h = height_ - m.top - m.bottom;
        OdmlFilter &f = *a.odmlFilter;
        // The filter belongs to the caller and is shared by the TFTs. One that is ready for the
        // same inner size is reused, so a second TFT of equal size does not set it up again.
        if (!(f.Ready() && f.width() == w && f.height() == h) && f.SetUp(w, h, settings_.main.odml) != 0)
            return fail(3001, 6);
    }
    // Step 0: scratch map.
    if (scratch_.size() != Pixels()) {
        // The old map is freed before the new one is allocated, so the two never take up memory
        // together. Running out of memory is tolerated: the map stays empty and MarkSaturation
        // then skips its work.
        ReleaseScratch();
        try {
            scratch_.assign(Pixels(), 0);
        } catch (const std::bad_alloc &) {
            ReleaseScratch();
        }
    }
    if (step) *step = 0;
    return 0;
}

// Copies one template plane into out, which must hold Pixels() values. The plane is either exactly
// window-sized or a larger frame from which the window is cut. It returns false if the block is
// too short for tw by th pixels or if the window reaches beyond the plane.
bool CCalibrationMethods::TakePlane(const uint8_t *bytes, std::size_t length, int tw, int th, uint16_t *out) const {
    const std::size_t need = static_cast<std::size_t>(tw) * static_cast<std::size_t>(th) * 2;
    if (!bytes || length < need) return false;
    if (tw == width_ && th == height_) {
        std::memcpy(out, bytes, Pixels() * 2);
        return true;
    }
    // A full-frame template for a sub-window: row r of the window is row top + r from left.
    if (top_ + height_ > th || left_ + width_ > tw) return false;
    for (int r = 0; r < height_; ++r) {
        // Byte position of a window row in the template. With tw 3072, top 100, left 200 and r 0
        // it is (100 * 3072 + 200) * 2 = 614800.
        const std::size_t from = (static_cast<std::size_t>(top_ + r) * static_cast<std::size_t>(tw) +
                                  static_cast<std::size_t>(left_)) * 2;
        std::memcpy(out + static_cast<std::size_t>(r) * static_cast<std::size_t>(width_), bytes + from,
                    static_cast<std::size_t>(width_) * 2);
    }
    return true;
}

// TFT number, exposure mode and interval come from the caller, while the free-sync and matrix
// flags are those of the last Prepare. On kNotPrepared, out is left unchanged, as in the three
// path methods that follow.
int CCalibrationMethods::PreOffsetTemplatePath(int tftNumber, int expMode, int interval, std::string &out) const {
    if (!prepared_) return kNotPrepared;
    NamingContext c = Naming();
    c.tftNumber = tftNumber;
    OffsetChoice o;
    o.freeSync = freeSync_;
    o.matrix = matrixClass_;
    o.expMode = static_cast<uint32_t>(expMode);
    o.interval = static_cast<uint32_t>(interval);
    out = OffsetTemplatePath(c, o);
    return 0;
}

int CCalibrationMethods::GainTemplatePathOf(int tftNumber, std::string &out) const {
    if (!prepared_) return kNotPrepared;
    NamingContext c = Naming();
    c.tftNumber = tftNumber;
    out = GainTemplatePath(c);
    return 0;
}

int CCalibrationMethods::DefectTemplatePathOf(int tftNumber, std::string &out) const {
    if (!prepared_) return kNotPrepared;
    NamingContext c = Naming();
    c.tftNumber = tftNumber;
    out = DefectTemplatePath(c);
    return 0;
}

int CCalibrationMethods::RegistrationTemplatePathOf(int tftNumber, std::string &out) const {
    if (!prepared_) return kNotPrepared;
    NamingContext c = Naming();
    c.tftNumber = tftNumber;
    out = ::morvane::RegistrationTemplatePath(c);
    return 0;
}

// A given path replaces only the primary file name; a secondary name, if the naming yields one,
// must still exist on disk. Earlier offset data are dropped before anything is checked, so after
// any failure past the prepared test the object has no offset.
int CCalibrationMethods::LoadOffsetTemplate(const std::string *path) {
    if (!prepared_) return kNotPrepared;
    ReleaseOffset();
    const std::size_t planes = IsThreePlaneProduct() ? 3 : 1;
    offset_.assign(Pixels() * planes, 0);

    const NamingContext c = Naming();
    OffsetChoice o;
    o.freeSync = freeSync_;
    o.matrix = matrixClass_;
    o.expMode = static_cast<uint32_t>(expMode_);
    o.interval = static_cast<uint32_t>(sequenceInterval_);
    std::string secondary;
    std::string primary = OffsetTemplatePath(c, o, &secondary);
    if (path) primary = *path;
    if (!FileExists(primary) || (!secondary.empty() && !FileExists(secondary))) {
        ReleaseOffset();
        return kNoTemplate;
    }
    if (freeSync_) return 0;  // free-sync offset data is not read from the file: zeros

    fpd::CCommonTemplateFile file;
    // The checks sit in a lambda so that each early return false reaches the single release below
    // it.
    const bool ok = [&]() {
        if (file.LoadFromFile(primary) != 0) return false;
        const int w = file.GetWidth(), h = file.GetHeight();
        // A file may have the size of the window or of the full frame; any other size is rejected.
        const bool sizeOk = (w == width_ && h == height_) || (w == fullWidth_ && h == fullHeight_);
        if (!sizeOk || file.GetFileType() != u"offset" || file.blocks.empty()) return false;
        if (file.header[kTftIndexCommon] != static_cast<uint8_t>(tftNumber_)) return false;
        if (planes == 3) {
            for (std::size_t p = 0; p < 3; ++p) {
                uint16_t *out = offset_.data() + p * Pixels();
                // A missing plane repeats the one before it: a file with one block fills all three
                // planes with the same data. Plane 0 never takes the else branch, because an empty
                // block list was rejected above.
                if (p < file.blocks.size()) {
                    const fpd::CDataBlock &b = file.blocks[p];
                    if (b.length < Pixels() * 2) return false;
                    std::memcpy(out, b.data, Pixels() * 2);
                } else {
                    std::memcpy(out, out - Pixels(), Pixels() * 2);
                }
            }
            return true;
        }
        const fpd::CDataBlock &b = file.blocks[0];
        return TakePlane(b.data, b.length, w, h, offset_.data());
    }();
    if (!ok) {
        ReleaseOffset();
        return kBadTemplate;
    }
    return 0;
}

// Loads the factory gain through the portable engine's template class, using the parameter records
// from Prepare and calib.ini in the work folder. Whatever goes wrong inside is reported as
// kNoTemplate.
int CCalibrationMethods::LoadFactoryGain() {
    namespace portable = fpd::portable;
    const bool ok = [&]() {
        if (!size_) return false;
        portable::ParamSettingBySdkIniParser ini;
        ini.Open(workDir_ + "calib.ini", settings_.FeatureSectionName());
        portable::ImageSizeMode mode;
        mode.Init(*size_, true, true, true);
        if (mode.GetMode() == portable::ImageSizeMode::kInvalid) return false;
        portable::InnerCacheParams cache;
        cache.Init(*fpd_, mode, false, static_cast<uint8_t>(tftNumber_));
        portable::TemplateLoadContext context;
        context.kind = 16;
        context.fpdParams = fpd_;
        context.sizeMode = &mode;
        context.paramSetting = &ini;
        context.cache = &cache;
        factoryGain_ = std::make_unique<portable::TemplateApplyingOfGainFactoryAndShading>();
        return factoryGain_->Load(context) == 0;
    }();
    // factoryGain_ is assigned before its Load is called, so a failed load has to be released or a
    // half-loaded object would remain.
    if (!ok) {
        ReleaseGain();
        return kNoTemplate;
    }
    return 0;
}

// Returns kNoTemplate for a missing file and kBadTemplate for one that fails a check. The factory
// gain, when asked for, takes the place of the file.
int CCalibrationMethods::LoadGainTemplate() {
    if (!prepared_) return kNotPrepared;
    if (FactoryGainAsked()) return LoadFactoryGain();
    const NamingContext c = Naming();
    const std::string path = GainTemplatePath(c);
    if (!FileExists(path)) return kNoTemplate;

    fpd::CGainTemplateFile file(fpd::CGainTemplateFile::LoadCheck::TypeBlockAndLength);
    const bool ok = [&]() {
        if (file.LoadFromFile(fpd::StringToWString(path)) != 0) return false;
        const int w = file.GetWidth(), h = file.GetHeight();
        const bool sizeOk = (w == width_ && h == height_) || (w == fullWidth_ && h == fullHeight_);
        const int n = file.GetGainImageCount();
        // The plane count must be between 1 and 64 and the TFT byte must match before any memory
        // is reserved for the planes.
        if (!sizeOk || file.header[kTftIndexGain] != static_cast<uint8_t>(tftNumber_) || n == 0 || n > 64)
            return false;
        // The tables are built in a local object and moved into gain_ only when all the planes
        // have passed, so a partly read file is never used.
        GainTables t;
        t.count = static_cast<uint16_t>(n);
        t.planes.assign(Pixels() * static_cast<std::size_t>(n), 0);
        const fpd::CDataBlock &b = file.blocks[0];
        const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 2;
        for (int i = 0; i < n; ++i) {
            // Reference and level alternate as 16-bit values, four bytes per point: for i = 2 they
            // are read at 430 and 432.
            t.references.push_back(file.GetU16(422 + 4 * static_cast<uint32_t>(i)));
            t.levels.push_back(file.GetU16(424 + 4 * static_cast<uint32_t>(i)));
            // The block must hold i + 1 whole planes in the file's own size, which may be larger
            // than the window.
            if (b.length < plane * static_cast<std::size_t>(i + 1)) return false;
            if (!TakePlane(b.data + plane * static_cast<std::size_t>(i), plane, w, h,
                           t.planes.data() + Pixels() * static_cast<std::size_t>(i)))
                return false;
        }
        gain_ = std::move(t);
        return true;
    }();
    if (!ok) {
        ReleaseGain();
        return kBadTemplate;
    }
    return 0;
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity.
void CCalibrationMethods::ReleaseOffset() { std::vector<uint16_t>().swap(offset_); }
// Drops both forms of gain, the tables read from a file and the factory object.
void CCalibrationMethods::ReleaseGain() {
    gain_ = GainTables{};
    factoryGain_.reset();
}
void CCalibrationMethods::ReleaseScratch() { std::vector<uint8_t>().swap(scratch_); }
void CCalibrationMethods::ReleaseAll() {
    ReleaseOffset();
    ReleaseGain();
    ReleaseDefect();
    ReleaseScratch();
}

// Wipes the saturation marks of the previous image but keeps the map allocated.
void CCalibrationMethods::ClearScratch() {
    if (!scratch_.empty()) std::fill(scratch_.begin(), scratch_.end(), 0);
}

// Subtracts in place: image is both source and target. The null argument is the place for a second
// offset, which only the paired case in ApplyOffsetByType uses.
void CCalibrationMethods::SubtractOffset(uint16_t *image, const uint16_t *offset) {
    const MainSettings &m = settings_.main;
    SubtractOffsetParallel(m.Cfg_AutoParellelLanesOfOffset, m.Cfg_ParellelLanesOfOffset, image, image, offset, nullptr,
                           static_cast<uint8_t>(bitDepth_), static_cast<uint16_t>(m.Cfg_Base),
                           static_cast<int>(Pixels()), Pool());
}

// Corrects with the loaded offset template. With a single gain point, offset and gain are done in
// one combined pass, otherwise the offset is subtracted first and ApplyGain follows. Exceptions
// from the routines become 3001.
int CCalibrationMethods::ApplyOffset(uint16_t *image, bool withGain) {
    ClearScratch();
    try {
        if (withGain && gain_.count == 1) {
            const MainSettings &m = settings_.main;
            ApplyOffsetGainParallel(m.Cfg_AutoParellelLanesOfOffsetAndGain, m.Cfg_ParellelLanesOfOffsetAndGain, image,
                                    GetOffsetData(), gain_.planes.data(), gain_.levels[0], static_cast<uint8_t>(bitDepth_),
                                    static_cast<uint16_t>(m.Cfg_Base), static_cast<int>(Pixels()), Pool());
            CompensateThreeNLines(image);
            MarkSaturation(image);
            return 0;
        }
        SubtractOffset(image, GetOffsetData());
        return withGain ? ApplyGain(image, nullptr) : 0;
    } catch (const std::exception &) {
        return 3001;
    }
}

// Uses the dark frame as offset if there is one, else the template. Returns 5 when neither is
// available, and 3001 on an exception.
int CCalibrationMethods::ApplyOffsetByType(uint16_t *image, const uint16_t *dark, bool withGain) {
    ClearScratch();
    try {
        // Free-sync images without a dark frame are left untouched, gain included, except in
        // sub-flows 3 and 4.
        if (!dark && freeSync_) {
            if (freeSyncSubFlow_ != 3 && freeSyncSubFlow_ != 4) return 0;
        }
        // Products whose paired dark frame is taken against the template: both subtract.
        if (In(product_, {32, 37, 59, 62}) && GetOffsetData() &&
            ClassifyImageFlow(product_, triggerMode_, prepCapMode_, false, expMode_) == 3) {
            // In this case the dark frame and the template are both needed, so the template alone
            // is not accepted as a substitute.
            if (!dark) return 5;
            const MainSettings &m = settings_.main;
            SubtractOffsetParallel(m.Cfg_AutoParellelLanesOfOffset, m.Cfg_ParellelLanesOfOffset, image, image, dark,
                                   reinterpret_cast<const int16_t *>(GetOffsetData()), static_cast<uint8_t>(bitDepth_),
                                   static_cast<uint16_t>(m.Cfg_Base), static_cast<int>(Pixels()), Pool());
            // The offset is already gone from the image, so ApplyGain gets a null offset and does
            // not subtract a second time.
            return withGain ? ApplyGain(image, nullptr) : 0;
        }
        const uint16_t *source = dark ? dark : GetOffsetData();
        if (!source) return 5;
        // ApplyGain takes over the subtraction, which lets it use the combined pass when there is
        // only one gain point.
        if (withGain) return ApplyGain(image, source);
        SubtractOffset(image, source);
        return 0;
    } catch (const std::exception &) {
        return 3001;
    }
}

// A null offset means that the image has already been offset-corrected. Returns 2 when the factory
// gain is asked for but missing or failing. With no gain points the pixel values skip the gain
// step, but row compensation and saturation marking still run.
int CCalibrationMethods::ApplyGain(uint16_t *image, const uint16_t *offset) {
    if (FactoryGainAsked()) return factoryGain_ && factoryGain_->Apply(image, laneRequest()) == 0 ? 0 : 2;
    const MainSettings &m = settings_.main;
    const uint8_t depth = static_cast<uint8_t>(bitDepth_);
    const uint16_t base = static_cast<uint16_t>(m.Cfg_Base);
    const int count = static_cast<int>(Pixels());
    if (offset) {
        if (gain_.count == 1) {
            ApplyOffsetGainParallel(m.Cfg_AutoParellelLanesOfOffsetAndGain, m.Cfg_ParellelLanesOfOffsetAndGain, image,
                                    offset, gain_.planes.data(), gain_.levels[0], depth, base, count, Pool());
            CompensateThreeNLines(image);
            MarkSaturation(image);
            return 0;
        }
        SubtractOffset(image, offset);
    }
    if (gain_.count == 1) {
        ApplyGainParallel(m.Cfg_AutoParellelLanesOfGain, m.Cfg_ParellelLanesOfGain, image, image, gain_.planes.data(), gain_.levels[0],
                          depth, base, count, Pool());
    } else if (gain_.count > 1) {
        ApplyMultiPointGainParallel(m.Cfg_AutoParellelLanesOfGain, m.Cfg_ParellelLanesOfGain, image, gain_.count,
                                    gain_.planes.data(), gain_.levels.data(), depth, base, count, count,
                                    static_cast<uint8_t>(m.Cfg_MethodOfMultiGain), Pool());
    }
    CompensateThreeNLines(image);
    MarkSaturation(image);
    return 0;
}

// A level of 1 or more applies to this call only. Otherwise a non-zero value, or else the stored
// level, is used and stored: level 0 with value 15000 makes 15000 the level for later calls and
// for MarkSaturation.
int CCalibrationMethods::ApplyClipping(uint16_t *image, int level, int value) {
    int chosen = level;
    if (chosen < 1) {
        chosen = value != 0 ? static_cast<uint16_t>(value) : clippingLevel_;
        clippingLevel_ = chosen;
    }
    // A level below 1 means no clipping and is not an error.
    if (chosen < 1 || !image) return 0;
    const MainSettings &m = settings_.main;
    ClipToLevelParallel(m.Cfg_AutoParellelLanesOfClipping, m.Cfg_ParellelLanesOfClipping, image, image,
                        static_cast<uint8_t>(bitDepth_), static_cast<uint16_t>(std::min(chosen, 65535)),
                        static_cast<int>(Pixels()), Pool());
    return 0;
}

// Evens out every third row (2, 5, 8 and so on) of a 3072 by 3072 image when its mean lies below
// that of the other rows. Both means are taken over the whole image first, then one common
// difference is added.
void CCalibrationMethods::CompensateThreeNLines(uint16_t *image) {
    const MainSettings &m = settings_.main;
    if (!m.Cfg_EnableCompensate3NLines || width_ != 3072 || height_ != 3072) return;
    // A negative lower threshold stands for the base value.
    const int low = m.Cfg_Compensate3NLinesThreshLow < 0 ? m.Cfg_Base : m.Cfg_Compensate3NLinesThreshLow;
    const int high = m.Cfg_Compensate3NLinesThreshHigh;
    uint64_t sumA = 0, sumB = 0, countA = 0, countB = 0;
    const uint8_t *defects = defect_.map.empty() ? nullptr : defect_.map.data();
    for (int y = 0; y < height_; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        const uint16_t *row = image + start;
        const bool third = y % 3 == 2;
        for (int x = 0; x < width_; ++x) {
            const int v = row[x];
            // Pixels outside the thresholds and marked defects are left out of the means only; the
            // shift below still reaches them.
            if (v < low || v > high || (defects && defects[start + std::size_t(x)])) continue;
            if (third) {
                sumB += static_cast<uint64_t>(v);
                ++countB;
            } else {
                sumA += static_cast<uint64_t>(v);
                ++countA;
            }
        }
    }
    // Both groups need more than 9216 counted pixels, which also rules out a division by zero
    // below.
    if (countA <= 9216 || countB <= 9216) return;
    // The cast drops the fraction: means of 1000.0 and 992.4 give a delta of 7, and a difference
    // below 1 gives 0.
    const int delta = static_cast<int>(static_cast<double>(sumA) / static_cast<double>(countA) -
                                       static_cast<double>(sumB) / static_cast<double>(countB));
    // Rows are only ever raised, and a difference above the configured maximum is ignored
    // altogether.
    if (delta <= 0 || delta > m.Cfg_Compensate3NLinesMaxDelta) return;
    const int top = bitDepth_ == 14 ? 16383 : 65535;
    // Starting at 2 in steps of 3 hits the same rows as the y % 3 == 2 test above.
    for (int y = 2; y < height_; y += 3) {
        uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = 0; x < width_; ++x) row[x] = static_cast<uint16_t>(std::min(top, std::max(0, row[x] + delta)));
    }
}

// Marks are added to whatever the map already holds, so ClearScratch must run before a new image.
// Nothing is marked when the map has the wrong size or no positive level is set.
void CCalibrationMethods::MarkSaturation(const uint16_t *image) {
    if (scratch_.size() != Pixels() || clippingLevel_ <= 0) return;
    for (std::size_t i = 0; i < Pixels(); ++i)
        if (image[i] >= clippingLevel_) scratch_[i] = 255;
}

}  // namespace morvane
