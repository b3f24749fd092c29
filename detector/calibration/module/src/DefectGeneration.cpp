// The defect template flow: selections of light and dark frame pairs over rising doses kept
// as numbered defect frame files, the defect finder run per TFT over those files, the
// template saved with a backup of the previous one, its report, and the optional gain
// template from the finder's image. Also the defect template's paths, the merge of the
// default maps and the defect correction of a caller's image.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "GenerationShared.h"
#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"
#include "morvane/DefectFinderSetup.h"
#include "morvane/DefectFrames.h"
#include "morvane/DefectReport.h"
#include "morvane/Kernels.h"
#include "morvane/Statistics.h"
#include "morvane/TemplateNames.h"
#include "portable/PortableCalibration.h"

namespace morvane {
using namespace generation;

namespace {

namespace bfs = boost::filesystem;

bool Exists(const std::string &path) {
    boost::system::error_code ec;
    return bfs::exists(path, ec);
}

// The report's base name: the template path without its four-character extension.
std::string ReportBase(const std::string &path) { return path.size() > 4 ? path.substr(0, path.size() - 4) : path; }

}  // namespace

// ---- counters and selections ---------------------------------------------------------------

int64_t CCalibration::DefectSelectionCount() {
    // One frame for each dose but the highest, which takes several: 5 doses with 3 frames of the
    // highest give 5 + 3 - 1 = 7. The lower limits 1 and 2 must match those in
    // PrepareDefectFinderParameters, which splits the same total into groups. Paired products
    // deliver light and dark as separate selections, so 7 becomes 14.
    const int64_t count =
        static_cast<int64_t>(std::max(1, active_.doseCount)) + std::max(2, active_.framesOfHighestDose) - 1;
    return IsPairedFrameProduct() ? 2 * count : count;
}

int CCalibration::CreateDefectSelection() {
    defectSelections_.assign(static_cast<std::size_t>(DefectSelectionCount()), 0);
    return kOk;
}

// Swapping with an empty vector gives the memory back, which clear() need not do. With no entries
// left, SelectLatelyFrameForDefect refuses every index.
void CCalibration::ReleaseDefectSelections() { std::vector<uint8_t>().swap(defectSelections_); }

// Recounts the marked selections instead of adding one, so choosing the same index twice does not
// raise the number of valid frames.
int CCalibration::UpdateDefectFrameCounter() {
    if (!Generating(3)) return kStateError;
    const int kept = static_cast<int>(std::count(defectSelections_.begin(), defectSelections_.end(), uint8_t(1)));
    SetIntAttr(kAttrDefectValidFrames, kept);
    return kOk;
}

// Counts pixels above the upper limit of the first hard cut, leaving out the dummy border, and
// stops as soon as the allowed number is exceeded. With 10 allowed, the eleventh such pixel yields
// kDoseTooHigh; a pixel equal to the limit does not count.
int CCalibration::CheckTooHighPixels(const uint16_t *image) {
    if (state_ == kNotInitialised) return kStateError;
    if (!image) return kInvalidParam;
    const int level = settings_.finder.hardCut[0][0].max;
    const int allowed = settings_.defect.Cfg_MaxCountOfTooHigh;
    const Margins &d = dummyRect_;
    int count = 0;
    for (int y = d.top; y < height_ - d.bottom; ++y) {
        const uint16_t *row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
        for (int x = d.left; x < width_ - d.right; ++x) {
            if (row[x] > level && ++count > allowed) return kDoseTooHigh;
        }
    }
    return kOk;
}

// ---- preparation and selection ---------------------------------------------------------------

int CCalibration::PrepareDefectGeneration() {
    // Opens a collection of kind 3. Whatever was running is aborted first, so the test for kReady
    // sees the state after that. The selection list is allocated before the state changes to
    // kCollecting, so a refused or failed allocation does not open the collection.
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to prepare for generation of defect template...(%d)";
    try {
        Abort();
        const bool dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
        // Dynamic exposure modes are refused here, and the number of method objects must equal the
        // number of TFTs because the code below indexes them by TFT.
        if (state_ != kReady || dynamic || dynamicCombinedPass_ || methods_.size() != static_cast<std::size_t>(tftCount_)) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        if (FreeSpaceMiB() < static_cast<uint64_t>(std::max(0, settings_.defect.Cfg_GenDefectTmplMinSpaceMB))) {
            if (log_) log_->alarm(failed, kNoSpace);
            return kNoSpace;
        }
        // The old list goes before the new total is checked and allocated, so both never take
        // memory at the same time.
        ReleaseDefectSelections();
        const int refused = CheckFrameTotal(DefectSelectionCount(), u"defect");
        if (refused != kOk) return refused;
        try {
            CreateDefectSelection();
        } catch (const std::bad_alloc &e) {
            if (log_)
                log_->alarm(u"Failed to prepare for generation of defect template...(%d, Exception: %s)", kOutOfMemory,
                            e.what());
            return kOutOfMemory;
        }
        CreateTemplateAppliers();
        state_ = kCollecting;
        generationKind_ = 3;
        SetIntAttr(kAttrDefectValidFrames, 0);
        // With the software pre-offset the dark frame of every pair is the loaded template.
        if (methods_[0]->GetOffsetType() == 3) {
            const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            for (int i = 0; i < tftCount_; ++i)
                if (const uint16_t *offset = methods_[static_cast<std::size_t>(i)]->GetOffsetData())
                    CopyToWorkBuffer(offset, n, kDarkFrame, i);
        }
        if (log_) log_->info(u"Prepared for generation of defect template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to prepare for generation of defect template...(%d, Exception: %s)",
                        kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Stores the pair last handed to the host under the given index. The checks run from state and
// disk space to the index, then the dose; the index is marked only after the file has been
// written, so a failed selection can be repeated and does not count as valid.
int CCalibration::SelectLatelyFrameForDefect(int index) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to select the lately frame for generation of defect template...(%d)";
    auto fail = [&](int code) {
        if (log_) log_->alarm(failed, code);
        return code;
    };
    const bool dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
    if (state_ != kCollecting || generationKind_ != 3 || dynamic) return fail(kStateError);
    if (FreeSpaceMiB() < kDefectStepSpaceMiB) return fail(kNoSpace);
    // The index is held against the published total and also against the list itself, which is
    // written by this index at the end.
    if (index < 0 || index >= GetIntAttr(kAttrDefectTotalFrames, 0) ||
        static_cast<std::size_t>(index) >= defectSelections_.size())
        return fail(kInvalidParam);
    const bool alternating = IsPairedFrameProduct();
    if (!WorkBuffer(kLightCopy, 0) || !WorkBuffer(kDarkFrame, 0)) return fail(kStateError);
    try {
        // The pair handed back last, the one the host took, not the frames that came since;
        // filtered as a copy, so that a second selection of it takes it as it went back.
        std::vector<uint16_t> keptLight, keptDark;
        {
            // This lock covers just the two copies, so the long filtering and file writing below
            // do not hold it.
            std::lock_guard<std::mutex> hold(handedLock_);
            keptLight = HandedCopy(kLightCopy);
            keptDark = HandedCopy(kDarkFrame);
        }
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const std::size_t all = one * static_cast<std::size_t>(tftCount_);
        // Short copies mean there is no complete pair to take; the code below addresses one plane
        // per TFT in both buffers.
        if (keptLight.size() < all || keptDark.size() < all) return fail(kStateError);
        uint16_t *light = keptLight.data(), *dark = keptDark.data();
        // For paired products odd indices carry the dark frame in the light buffer, so the dose
        // check is left out for them.
        if (!(alternating && index % 2 == 1)) {
            const int code = CheckTooHighPixels(light);
            if (code != kOk) return fail(code);
        }
        if (settings_.main.Cfg_OdmlEnableWhenGenDefect) {
            if (log_) log_->info(u"OD_ML defect.");
            for (int i = 0; i < tftCount_; ++i) {
                ApplyOdmlStage(light + one * static_cast<std::size_t>(i), false, 3);
                // A paired product has its frame, light or dark, in the light buffer, so its dark
                // buffer is neither filtered nor saved.
                if (!alternating) ApplyOdmlStage(dark + one * static_cast<std::size_t>(i), false, 3);
            }
            if (log_) log_->info(u"~OD_ML defect.");
        }
        int code;
        // Two selections share one file for paired products: index 4 writes the light half of file
        // 3 and index 5 its dark half. Otherwise index 4 writes both halves of file 5.
        if (alternating)
            code = index % 2 == 0 ? SaveDefectFrames(index / 2 + 1, light, nullptr, -1)
                                  : SaveDefectFrames(index / 2 + 1, nullptr, light, -1);
        else
            code = SaveDefectFrames(index + 1, light, dark, -1);
        if (code != kOk) return fail(code);
        defectSelections_[static_cast<std::size_t>(index)] = 1;
        UpdateDefectFrameCounter();
        if (log_) log_->info(u"Selected the lately frame for generation of defect template.");
        return kOk;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to select the lately frame for generation of defect template...(%d, Exception: %s)",
                        kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Reloading kept defect frames belongs to the dynamic calibration.
int CCalibration::LoadTemporaryDefectData(int, uint16_t *, int, fpd::FrameInfo *) { return kNotImplemented; }

// Gives the folder where frames are written and where the finder later reads them, so both sides
// must ask here. With an engine and a generation record the engine decides, and defect type 3 gets
// a different argument from the rest; otherwise it is a folder below the subset folder.
int CCalibration::DefectFramesFolder(std::string &out) {
    if (engine_ && generationRecord_) {
        const int code = fpd::portable::ToSdkErrorCode(
            engine_->GetTemporaryDataPath(out, 2, generationRecord_->defect_type == 3 ? 1 : 0));
        return code;
    }
    if (state_ == kNotInitialised) return kStateError;
    out = fpd::WStringToString(subsetFolder_) + "dftframes/";
    return kOk;
}

// Updates one numbered file in place. A null light or dark leaves that half as it was, and tft -1
// writes the planes of all TFTs. The pointers always refer to the start of the full buffer, even
// for a single TFT, because the plane offset is added here.
int CCalibration::SaveDefectFrames(int number, const uint16_t *light, const uint16_t *dark, int tft) {
    if ((!light && !dark) || tft >= tftCount_ || tft < -1 || number < 1) return kInvalidParam;
    try {
        std::string folder;
        int code = DefectFramesFolder(folder);
        if (code != kOk) return code;
        const std::string path = DefectContainerPath(fpd::StringToWString(folder), number);
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        const std::size_t all = one * static_cast<std::size_t>(tftCount_);
        const uint32_t blockBytes = static_cast<uint32_t>(all * 2);

        fpd::CCommonTemplateFile file;
        // An existing file is continued only if its size, type, TFT mask and both block lengths
        // agree; otherwise it is built anew. That is how the light half survives when the dark
        // half arrives in a later call.
        const bool keep = file.LoadFromFile(path) == 0 && file.GetWidth() == width_ && file.GetHeight() == height_ &&
                          file.GetFileType() == u"defect frames" &&
                          file.GetTftWord() == static_cast<uint32_t>(tftMask_) && file.blocks.size() == 2 &&
                          file.blocks[0].length == blockBytes && file.blocks[1].length == blockBytes;
        if (!keep) {
            boost::system::error_code ec;
            bfs::create_directories(folder, ec);
            file = fpd::CCommonTemplateFile(u"defect frames");
            // A new file starts with both halves zero, so a half that has not been delivered yet
            // reads as 0.
            const std::vector<uint16_t> zeros(all, 0);
            const void *sources[2] = {zeros.data(), zeros.data()};
            code = file.SetBlocks(width_, height_, sources, 2, blockBytes);
            if (code != 0) return code;
            file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
            file.header[kHeadBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
            file.header[kHeadZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
            file.header[kHeadPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, 0));
            file.SetU32(kHeadInterval, static_cast<uint32_t>(GetIntAttr(kAttrSequenceInterval, 0)));
            file.SetTftWord(static_cast<uint32_t>(tftMask_));
        }
        const std::size_t first = tft < 0 ? 0 : one * static_cast<std::size_t>(tft);
        const std::size_t count = tft < 0 ? all : one;
        const uint16_t *frames[2] = {light, dark};
        for (int b = 0; b < 2; ++b) {
            if (!frames[b]) continue;
            // Offsets are in pixels for the frame and in bytes for the file. With planes of 1000
            // pixels, tft 1 reads from pixel 1000 and writes 2000 bytes from byte 2000.
            std::memcpy(file.blocks[static_cast<std::size_t>(b)].data + first * 2, frames[b] + first, count * 2);
        }
        code = file.SaveToFile(path, true);
        return code != 0 ? code : kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return kCalibrationFailure;
    }
}

// ---- generation --------------------------------------------------------------------------------

int CCalibration::GenerateDefectTemplate() {
    // Holds the object lock for the whole run, since FindAndSaveDefectTemplates takes none itself,
    // and logs the outcome in one place whichever way that method returns.
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    const int code = FindAndSaveDefectTemplates();
    if (log_) {
        if (code != kOk)
            log_->alarm(u"Failed to generate defect template...(%d)", code);
        else
            log_->info(u"Generated defect template.");
    }
    return code;
}

// Asks the engine for the template name of one TFT and defect type. It refuses unless the engine
// knows the image size and that size equals the current one.
int CCalibration::DefectTemplateTarget(int tftNumber, int defectType, std::string &out) {
    if (!engine_) {
        if (log_) log_->alarm(u"Failed to retrieve the path of defect template...(No correction prepared)(%d)", 5);
        return kStateError;
    }
    // A name for another image size would name another template.
    const fpd::portable::ImageSizeMode *mode = engine_->GetImageSizeMode();
    if (!mode || mode->GetMode() == 0 || static_cast<int>(mode->GetWidth()) != width_ ||
        static_cast<int>(mode->GetHeight()) != height_) {
        if (log_) log_->alarm(u"Failed to retrieve the path of defect template...(Image size unknown)(%d)", 5);
        return kStateError;
    }
    TemplateDescriptor d(&out, 4, static_cast<uint8_t>(tftNumber), 0);
    d.defectKind = defectType;
    d.final = 1;  // the name written, no fall-back to another spelling
    return fpd::portable::ToSdkErrorCode(engine_->GetTemplateNameOrPath(&d, nullptr));
}

// finderRun_ holds bare pointers into the maps, the gain image and the gate dividers, so it is
// reset together with them; clearing one without the other would leave dangling pointers.
void CCalibration::ReleaseFinderBuffers() {
    std::vector<uint8_t>().swap(finderMaps_);
    std::vector<uint16_t>().swap(gainByDefect_);
    gateDividers_.reset();
    for (CGridPartition &p : settings_.finder.partitions) p.Clear();
    finderRun_ = DefectFinderRun{};
}

// Fills finderRun_ from attributes and settings, and setup for the grid partitions. The run is
// reset first and then completed piece by piece, so later steps rely on earlier ones: the setup's
// size, for example, needs the dummy columns. The map block is only borrowed and must stay in
// place during the search.
int CCalibration::PrepareDefectFinderParameters(uint8_t *mapBlock, std::size_t mapBytes, GridPartitionSetup &setup) {
    const int product = GetIntAttr(kAttrProductNo, 0);
    const int authority = GetIntAttr(kAttrAuthority, 0);
    const int driveMode = GetIntAttr(kAttrDriveMode, 0);
    const int gateSize = GetIntAttr(kAttrGateSize, 0);
    const int gateEdge = GetIntAttr(kAttrGateEdge, 0);
    const int fullHeight = GetIntAttr(kAttrFullHeight, 0);
    const int binning = GetIntAttr(kAttrBinning, 0);
    const int zoom = GetIntAttr(kAttrZoom, 0);
    DefectFinderRun &run = finderRun_;
    run = DefectFinderRun{};
    DefectFinderParameters &f = settings_.finder;
    const MainSettings &m = settings_.main;

    // The gain-by-defect image, when the flow asks for one; without memory it is left out.
    const bool generic = generationRecord_ && generationRecord_->template_routine != 0;
    const int routine = generic ? generationRecord_->template_routine : 0;
    // A generation record with a routine decides by that routine; without one, only a plain defect
    // generation of kind 3 asks for the image. Paired products never do.
    const bool wanted = settings_.defect.Cfg_EnableGenGainByDefect && !IsPairedFrameProduct() &&
                        (generic ? (routine != 7 && routine != 8 && routine != 9) : generationKind_ == 3);
    std::vector<uint16_t>().swap(gainByDefect_);
    if (wanted) {
        try {
            const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            gainByDefect_.assign(product == 45 ? 2 * n : n, 0);
        } catch (const std::bad_alloc &e) {
            if (log_) log_->alarm(u"Exception: %s", e.what());
        }
    }
    // A null pointer with capacity 0 tells that no gain image is wanted or could be allocated; the
    // search for defects goes on without it.
    run.gainByDefect = gainByDefect_.empty() ? nullptr : gainByDefect_.data();
    run.gainByDefectCapacity = static_cast<int>(gainByDefect_.size());

    const Margins &nff = m.nffDummy;
    run.map = mapBlock;
    run.mapBytes = mapBytes;
    run.base = run.meanBase = m.Cfg_Base;
    run.fullField = f.Cfg_EnableFullField && nff.left == 0 && nff.top == 0 && nff.right == 0 && nff.bottom == 0;
    run.equalIsGood = product == 11;
    // These two carry the size of the current image; the values of kAttrFullWidth and
    // kAttrFullHeight go into setup further down.
    run.fullWidth = width_;
    run.fullHeight = height_;
    run.badLinePercent = active_.maxBadPointsInLinePercent;
    run.driveMode = driveMode != 0;
    run.reportAuthority = (authority & kAuthorityReport) != 0;
    // Seam columns of the panels with chip seams are left out of the search.
    std::vector<int32_t> splice;
    GetSpliceColumns(splice);
    // Only entries from the fourth on are taken as columns, so a list of three or fewer leaves
    // none out.
    if (splice.size() > 3) run.dummyColumns.assign(splice.begin() + 3, splice.end());

    if (f.Cfg_WeakCut6KeepGateDividerGood) {
        gateDividers_.reset(new GateDividerExclusion);
        MarkGateDividerRows(width_, height_, fullHeight, binning, zoom, gateSize, gateEdge, *gateDividers_, log_.get());
        // Set even when the geometry was refused; the exclusion then has a row count of 0. The
        // object stays owned by gateDividers_.
        run.gateDividers = gateDividers_.get();
    }

    // Key areas have inclusive ends, hence the minus one for the whole image.
    if (settings_.defect.Cfg_EnableFullGainAreaDuringFindingDefect)
        run.keyArea = KeyArea{0, 0, width_ - 1, height_ - 1};
    else
        run.keyArea = gainArea_;

    const bool dynamic = (GetIntAttr(kAttrExpMode, 0) & 0x80) != 0;
    // More doses than the finder takes make it refuse the run (2).
    const int doses = std::max(1, active_.doseCount);
    const int highest = std::max(2, active_.framesOfHighestDose);
    run.groupCount = doses;
    for (int g = 0; g < std::min(doses, int(DefectFinderRun::kGroupCapacity)); ++g)
        run.framesPerGroup[g] = (g == doses - 1 || dynamic) ? highest : 1;

    WindowGeometry window;
    window.width = width_;
    window.height = height_;
    window.subWindow = regionPartial_;
    window.left = regionX_;
    window.top = regionY_;
    window.fullWidth = fullWidth_;
    window.fullHeight = fullHeight_;
    window.binning = binning;
    const bool fixedWeakCut6 =
        (product == 32 || product == 37 || product == 59 || product == 62) && ImageFlowKind(0) != 3 &&
        !(GetIntAttr(kAttrTriggerMode, 0) == 5 && GetIntAttr(kAttrFreesyncSubFlow, 0) == 3);
    DeriveFinderEntries(f, nff, window, gateSize, fixedWeakCut6, setup, run);
    // The grid covers the image without the columns and rows left out, so 3000 columns with 2 seam
    // columns are partitioned as 2998. This must follow the filling of dummyColumns.
    setup.width = width_ - static_cast<int>(run.dummyColumns.size());
    setup.height = height_ - static_cast<int>(run.dummyRows.size());
    setup.fullWidth = GetIntAttr(kAttrFullWidth, 0);
    setup.fullHeight = fullHeight;
    setup.afeChannelSize = GetIntAttr(kAttrAfeChannelSize, 0);
    setup.gateSize = gateSize;
    setup.gateEdge = gateEdge;
    // A full image counts as offset 0, which ReadGridPartitionFile compares exactly with the
    // offsets of a group.
    setup.windowOffsetX = regionPartial_ ? regionX_ : 0;
    setup.windowOffsetY = regionPartial_ ? regionY_ : 0;
    setup.readFromFile = f.Cfg_EnableReadGridFromFile;
    setup.gridIniPath = WorkDirNarrow() + "defect_grid.ini";
    return kOk;
}

// Runs the finder for each TFT and saves its template, backup and report before the next TFT
// starts, so a later failure leaves the earlier templates in place. With a generation record that
// names a routine, the state, frame count and first space checks are skipped; without one, a
// collection with all its frames is needed.
int CCalibration::FindAndSaveDefectTemplates() {
    const bool generic = generationRecord_ && generationRecord_->template_routine != 0;
    const int defectType = generic ? generationRecord_->defect_type : 0;
    if (!generic) {
        // The combined dynamic pass collects its frames as a gain generation of kind 2, so kind
        // and frame counters are taken from there.
        const int kind = dynamicCombinedPass_ ? 2 : 3;
        if ((state_ != kCollecting && state_ != kGenerated) || generationKind_ != kind) return kStateError;
        const int valid = GetIntAttr(dynamicCombinedPass_ ? kAttrGainValidFrames : kAttrDefectValidFrames, 0);
        const int total = GetIntAttr(dynamicCombinedPass_ ? kAttrGainTotalFrames : kAttrDefectTotalFrames, 0);
        if (valid < total) return kFrameCountWrong;
        if (FreeSpaceMiB() < kDefectStepSpaceMiB) return kNoSpace;
    }
    // Frees the finder's buffers on every way out, including returns from inside the loop and
    // exceptions.
    struct Cleanup {
        CCalibration *self;
        ~Cleanup() { self->ReleaseFinderBuffers(); }
    } cleanup{this};
    try {
        DefectFinderParameters &f = settings_.finder;
        const int driveMode = GetIntAttr(kAttrDriveMode, 0);
        const bool halves = driveMode != 0;
        const std::size_t W = static_cast<std::size_t>(width_), H = static_cast<std::size_t>(height_);
        const std::size_t planes = f.Cfg_WeakCut6RoundNum == 3 ? 3 : 2;
        // One byte per pixel and plane, then one per row and per column, with extra room for the
        // round 2 line filter and for halves. 3000 x 2000 with two planes needs 12000000 + 2000 +
        // 3000 = 12005000 bytes. The next line raises this if DefectMapBytes asks for more.
        std::size_t blockBytes = planes * W * H + H + W + (f.Cfg_FilterBadLinesByRound2 ? 2 * H : 0) + (halves ? W : 0);
        blockBytes = std::max(blockBytes, DefectMapBytes(width_, height_, f.Cfg_FindMethod, f.Cfg_WeakCut6RoundNum, halves));
        std::vector<uint8_t> rows, columns, bottom;
        try {
            finderMaps_.assign(blockBytes, 0);
            rows.assign(H, 0);
            columns.assign(W, 0);
            if (halves) bottom.assign(W, 0);
        } catch (const std::bad_alloc &e) {
            if (log_) log_->alarm(u"Exception: %s", e.what());
            return kOutOfMemory;
        }
        std::string folder;
        int code = DefectFramesFolder(folder);
        if (code != kOk) return code;
        GridPartitionSetup setup;
        // From here the run points into finderMaps_, so the vector may be refilled but not resized
        // until the loop is over.
        PrepareDefectFinderParameters(finderMaps_.data(), finderMaps_.size(), setup);
        const int authority = GetIntAttr(kAttrAuthority, 0);
        if (f.Cfg_EnablePreGridPartition) {
            // The uncut tiles are needed only as input for the clipping; the finder gets the
            // clipped partitions through its settings, and the cleanup clears them again.
            CGridPartition built[6];
            for (CGridPartition &p : f.partitions) p.Clear();
            if (!BuildGridPartitionFromFile(setup, built, log_.get()) ||
                !ClipGridPartition(setup, built, f.partitions, log_.get())) {
                if (log_) log_->debug(u"Failed to initialize grid-parts!");
                return kCalibrationFailure;
            }
            if (f.Cfg_EnableOutputGridPartition && (authority & kAuthorityReport)) LogGridPartition(f.partitions, log_.get());
        }
        finderRun_.tftCount = tftCount_;
        finderRun_.tftMask = static_cast<uint32_t>(tftMask_);
        const fpd::WString prefix = fpd::StringToWString(folder);

        for (int i = 0; i < tftCount_; ++i) {
            const int tftNumber = TftNumberOfIndex(i);
            if (log_) {
                const std::u16string full = finderRun_.fullField ? u",full-field" : u"";
                if (tftCount_ == 1)
                    log_->info(u"To find defect points(Method:%d%s).", f.Cfg_FindMethod, full);
                else
                    log_->info(u"To find defect points(%d of %d,Method:%d%s).", i + 1, tftCount_, f.Cfg_FindMethod,
                               full);
            }
            // Maps, counters and gain image are shared by all TFTs, so without this reset the
            // findings of one TFT would show up in the next one's template.
            std::fill(finderMaps_.begin(), finderMaps_.end(), 0);
            std::fill(finderRun_.counters, finderRun_.counters + 24, 0);
            std::fill(finderRun_.overWidth, finderRun_.overWidth + 24, 0);
            if (!gainByDefect_.empty()) std::fill(gainByDefect_.begin(), gainByDefect_.end(), 0);
            finderRun_.tftIndex = i;
            // The pool is lent for this one search and taken back right after it; an index without
            // a method object runs with none.
            finderRun_.pool = static_cast<std::size_t>(i) < methods_.size() ? methods_[static_cast<std::size_t>(i)]->Pool()
                                                                             : nullptr;
            const int found = FindDefectPointsByGrid(prefix, f, finderRun_);
            finderRun_.pool = nullptr;
            if (log_ && (authority & kAuthorityReport)) {
                for (int k = 0; k < 24; ++k)
                    if (finderRun_.counters[k] != 0 || settings_.defect.Cfg_EnableOuputStepDefectPoints)
                        log_->info(u"Flock(%d:%d)...(%d)", k, finderRun_.overWidth[k], finderRun_.counters[k]);
            }
            if (found != 0) {
                // The finder's own codes become the library's: 2 is a bad parameter, 3 is lack of
                // memory, and anything else but 0 is a finder failure.
                code = found == 2 ? int(kInvalidParam) : found == 3 ? int(kOutOfMemory) : int(kFinderFailure);
                if (log_) log_->debug(u"Failed to find defect points...(%d)", code);
                return code;
            }

            uint8_t *map = finderMaps_.data();
            if (f.Cfg_ChamferingLength > 0 && !methods_.empty()) methods_[0]->FillChamfer<uint8_t>(map, 0);
            fpd::CDefectTemplateFile file;
            code = file.Create(width_, height_, map, rows.data(), columns.data(), halves ? bottom.data() : nullptr);
            if (code != 0) return code;
            file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
            file.header[kDefectBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
            file.header[kDefectZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
            file.header[kDefectPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
            file.header[kDefectPercent] = static_cast<uint8_t>(active_.maxBadPointsInLinePercent);
            file.header[kDefectHalves] = halves ? 1 : 0;
            file.header[kDefectTftNumber] = static_cast<uint8_t>(tftNumber);
            file.SetDefectTftWord(static_cast<uint32_t>(tftMask_));
            file.header[kDefectType] = static_cast<uint8_t>(defectType);
            file.SetSerialNumber(GetStrAttr(kAttrSerialNo));

            if (FreeSpaceMiB() < kDefectStepSpaceMiB) return kNoSpace;
            std::string target;
            code = DefectTemplateTarget(tftNumber, defectType, target);
            if (code != kOk) return code;
            // Types 3 and 5 are first saved under their own name with just this run's findings.
            // The other one of the two and type 4 are then added in memory, and the sum goes to
            // the type 0 target with type 6 in its header. Saving before merging keeps the single
            // map free of the others' points.
            if (defectType == 3 || defectType == 5) {
                // The factory and live maps of this TFT are merged into one template.
                code = SaveTemplate(file, target, "defect", log_.get());
                if (code != 0) return code;
                const int others[2] = {defectType == 3 ? 5 : 3, 4};
                for (int other : others) {
                    std::string path;
                    if (DefectTemplateTarget(tftNumber, other, path) != kOk) continue;
                    fpd::CDefectTemplateFile more;
                    if (!Exists(path) || more.LoadDefect(fpd::StringToWString(path), false) != 0) continue;
                    // A map of another size cannot be combined pixel by pixel, and the length test
                    // keeps the loop below inside the block. Such files are passed over, as are
                    // missing or unreadable ones.
                    if (more.GetWidth() != width_ || more.GetHeight() != height_ || more.blocks[0].length < W * H)
                        continue;
                    // A pixel marked in one of the maps stays marked. Only the pixel map is
                    // combined, not the row and column flags.
                    for (std::size_t p = 0; p < W * H; ++p) file.blocks[0].data[p] |= more.blocks[0].data[p];
                }
                file.header[kDefectType] = 6;
                code = DefectTemplateTarget(tftNumber, 0, target);
                if (code != kOk) return code;
            }
            const std::string backup = target + ".bak";
            bool backedUp = false;
            // The old template is copied, not moved, so it stays usable until the new one is
            // written. If the copy fails the run stops here, before the only existing template
            // would be overwritten. A first template has nothing to back up.
            if (Exists(target)) {
                boost::system::error_code ec;
                bfs::copy_file(target, backup, bfs::copy_option::overwrite_if_exists, ec);
                if (ec) {
                    // A full disk, or a folder that may not be written: the system's reason says which.
                    const bool space = ec == boost::system::errc::no_space_on_device ||
                                       ec == boost::system::errc::file_too_large;
                    if (log_) {
                        log_->alarm(u"Failed to backup the old defect template!");
                        log_->alarm(u"Exception: %s", "cannot copy " + target + " to " + backup + ": " + ec.message());
                    }
                    return space ? int(kNoSpace) : int(fpd::kOpenFileFailed);
                }
                backedUp = true;
            }
            {
                boost::system::error_code ec;
                // The error is not looked at here; a folder that could not be made shows up when
                // SaveTemplate writes the file.
                bfs::create_directories(bfs::path(target).parent_path(), ec);
            }
            code = SaveTemplate(file, target, "defect", log_.get());
            if (code != 0) return code;

            DefectReportInput report;
            report.leftMargin = dummyRect_.left;
            report.topMargin = dummyRect_.top;
            report.rightMargin = dummyRect_.right;
            report.bottomMargin = dummyRect_.bottom;
            report.width = width_;
            report.height = height_;
            // The report borrows these pointers, so file, and previous declared below, must live
            // until WriteDefectReport has returned.
            report.map = file.blocks[0].data;
            report.rowFlags = file.blocks[1].data;
            report.columnFlags = file.blocks[2].data;
            report.bottomColumnFlags = halves ? file.blocks[3].data : nullptr;
            report.detail = settings_.defect.Cfg_EnableDefectDetailCoordinates;
            report.basePath = ReportBase(target);
            fpd::CDefectTemplateFile previous;
            // backedUp makes sure the comparison uses the template replaced just now and not a
            // .bak left by an earlier run. The backup must also be of the same TFT and size, with
            // blocks long enough for the report to walk; otherwise the report goes out without a
            // comparison.
            if (report.detail && backedUp && previous.LoadDefect(fpd::StringToWString(backup), false) == 0 &&
                previous.header[kDefectTftNumber] == static_cast<uint8_t>(tftNumber) &&
                previous.GetWidth() == width_ && previous.GetHeight() == height_ && previous.blocks.size() >= 4 &&
                previous.blocks[0].length >= W * H && previous.blocks[1].length >= H && previous.blocks[2].length >= W &&
                previous.blocks[3].length >= W) {
                report.previousMap = previous.blocks[0].data;
                report.previousRowFlags = previous.blocks[1].data;
                report.previousColumnFlags = previous.blocks[2].data;
                report.previousBottomColumnFlags = halves ? previous.blocks[3].data : nullptr;
            }
            // By now the new template is already on disk; a failed report still ends the whole run
            // as lack of space.
            if (!WriteDefectReport(report)) return kNoSpace;
            // The result is not used: the gain template is an extra, and its failure is logged
            // there without failing the defect template.
            if (!gainByDefect_.empty()) SaveGainTemplateFromDefectFrames(i);
        }
        return kOk;
    } catch (const std::bad_alloc &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return kOutOfMemory;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        return kCalibrationFailure;
    }
}

// Turns the image the finder gathered for one TFT into a gain template. The work sits in a lambda
// so that each early return, and each exception caught around it, ends at the same log lines
// below.
int CCalibration::SaveGainTemplateFromDefectFrames(int tftIndex) {
    int code = kCalibrationFailure;
    try {
        code = [&]() -> int {
            if (tftIndex < 0 || tftIndex >= tftCount_ || static_cast<std::size_t>(tftIndex) >= methods_.size())
                return kInvalidParam;
            CCalibrationMethods *methods = methods_[static_cast<std::size_t>(tftIndex)];
            const int tftNumber = TftNumberOfIndex(tftIndex);
            const bool p45 = IsProduct45();
            const std::size_t n = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
            if (gainByDefect_.size() < n) return kCalibrationFailure;
            const MainSettings &m = settings_.main;
            const uint16_t base = static_cast<uint16_t>(std::max(0, m.Cfg_Base));

            fpd::CGainTemplateFile file;
            // Two bytes per pixel, and room for two planes with product 45.
            if (file.Create(width_, height_, static_cast<uint32_t>(n * 2 * (p45 ? 2 : 1))) != 0) return kCalibrationFailure;
            file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
            file.header[kGainBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
            file.header[kGainZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
            file.header[kGainPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
            file.SetGainTargetLevel(base);
            file.SetGainImageCount(1);
            file.SetSerialNumber(GetStrAttr(kAttrSerialNo));
            file.header[kGainTftNumber] = static_cast<uint8_t>(tftNumber);
            file.SetGainTftWord(static_cast<uint32_t>(tftMask_));

            uint16_t *image = gainByDefect_.data();
            // Lifts every pixel above the base, so its distance from the base is at least 1. With
            // a base of 100, values from 0 to 100 become 101.
            const uint16_t floor = static_cast<uint16_t>(std::min(65535, m.Cfg_Base + 1));
            for (std::size_t i = 0; i < n; ++i) image[i] = std::max(image[i], floor);

            uint16_t reference = 0;
            const int method = active_.gainValueMethod;
            const bool chamfer = m.Cfg_ChamferingLength > 0;
            // A fixed reference of at least 1 goes before all methods. Otherwise method 0 takes
            // the mean and 3 the median of the gain area, 2 the largest tile median, and any other
            // value the largest median over a configured grid.
            if (m.Cfg_FixedGainReferenceVal >= 1) {
                reference = static_cast<uint16_t>(std::min(65535, m.Cfg_FixedGainReferenceVal));
            } else if (method == 0 || method == 3) {
                const KeyArea &a = gainArea_;
                std::vector<uint16_t> values;
                // The area's ends are inclusive and cut to the image. An area that lies wholly
                // outside leaves no values, the reference stays 0, and the template is refused
                // below.
                for (int y = std::max(0, a.beginY); y <= std::min(height_ - 1, a.endY); ++y)
                    for (int x = std::max(0, a.beginX); x <= std::min(width_ - 1, a.endX); ++x)
                        values.push_back(image[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x]);
                if (!values.empty()) {
                    if (method == 0) {
                        reference = MeanU16(values.data(), static_cast<uint32_t>(values.size()));
                    } else {
                        // Partial sorting is enough for the median. For an even count this is the
                        // upper of the two middle values: 10, 20, 30 and 40 give 30.
                        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
                        reference = values[values.size() / 2];
                    }
                }
            } else {
                // The chamfer is set to 0 for the search of the largest median and afterwards to
                // the reference found, so the value written into the file there is the reference
                // itself and not the 0.
                if (chamfer) methods->FillChamfer<uint16_t>(image, 0);
                bool ok;
                if (method == 2) {
                    ok = MaxTileMedianU16(image, width_, height_, &reference);
                } else {
                    CGridPartition grid;
                    const Margins &d = dummyRect_;
                    ok = BuildGridPartition(grid, width_, height_, d.left, d.top, d.right, d.bottom,
                                            m.Cfg_MedianGainGridWidth, m.Cfg_MedianGainGridHeight,
                                            m.Cfg_MedianGainMaxThreads, m.Cfg_MedianGainDummyInGrid) &&
                         MaxGridRectMedianU16(&reference, image, width_, grid);
                }
                if (!ok) reference = 0;
                if (chamfer) methods->FillChamfer<uint16_t>(image, reference);
            }
            // 0 is the common sign of failure for all methods above: no pixels in the area, no
            // usable grid or a failed search.
            if (reference == 0) return kCalibrationFailure;
            file.SetU16(kGainTable, 5000);
            file.SetU16(kGainTable + 2, reference);
            uint8_t *data = file.blocks[0].data;
            std::memcpy(data, image, n * 2);
            if (p45) {
                // The second plane is the image corrected with itself as gain image. It goes
                // through a separate buffer, so the source stays unchanged while it serves as both
                // inputs, and is stored right behind the first plane.
                std::vector<uint16_t> corrected(n);
                ApplyGainLinear(corrected.data(), image, image, reference, depth16_ ? 16 : 14, base,
                                static_cast<int>(n));
                std::memcpy(data + n * 2, corrected.data(), n * 2);
            }
            std::string path;
            if (methods->GainTemplatePathOf(tftNumber, path) != 0) return kCalibrationFailure;
            boost::system::error_code ec;
            bfs::create_directories(bfs::path(path).parent_path(), ec);
            return SaveTemplate(file, path, "gain", log_.get());
        }();
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Exception: %s", e.what());
        code = kCalibrationFailure;
    }
    if (log_) {
        if (code == kOk)
            log_->info(u"Generated gain template while generating defect template.");
        else
            log_->alarm(u"Failed to generate gain template while generating defect template...(%d)", code);
    }
    return code;
}

// ---- paths, merge and correction ------------------------------------------------------------------

int CCalibration::GetDefectTemplatePath(char16_t *buffer) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    return TemplatePathForHost(buffer, TftNumberOfIndex(currentTft_), 4);
}

int CCalibration::GetDefectTemplatePath(char16_t *buffer, uint8_t tft) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // The argument counts TFTs from 0 while template numbers start at 1, so tft 0 asks for number
    // 1.
    return TemplatePathForHost(buffer, static_cast<int>(tft) + 1, 4);
}

// Hands out the same folder that SaveDefectFrames writes to. The caller's buffer is treated as
// kLongPathChars characters long.
int CCalibration::GetDefectTemporaryFilePath(char16_t *buffer) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    try {
        std::string folder;
        int code = DefectFramesFolder(folder);
        if (code == kOk && !CopyPath(folder, buffer, kLongPathChars)) code = kInvalidParam;
        if (log_) {
            if (code == kOk)
                log_->info(u"Retrieved the path of defect temporary file...%s", folder);
            else
                log_->alarm(u"Failed to retrieve the path of defect temporary file...(%d)", code);
        }
        return code;
    } catch (const std::exception &e) {
        if (log_)
            log_->alarm(u"Failed to retrieve the path of defect temporary file...(%d, Exception: %s)",
                        kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Merges further defect maps into the template named by the caller. targetPath is both input and
// output: it is read up to its terminating zero, or at most kLongPathChars characters, and the
// path held after the merge is written back into it, so it needs that full capacity.
int CCalibration::MergeDefectTemplates(char16_t *targetPath, int *mergeResult) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    static const char16_t *failed = u"Failed to merge defect templates...(%d)";
    try {
        if (state_ == kNotInitialised) {
            if (log_) log_->alarm(failed, kStateError);
            return kStateError;
        }
        if (!targetPath) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        std::u16string wide;
        for (std::size_t i = 0; i < kLongPathChars && targetPath[i]; ++i) wide.push_back(targetPath[i]);
        std::string path = fpd::WStringToString(wide);
        boost::system::error_code ec;
        if (path.empty() || !bfs::exists(path, ec) || ec) {
            if (log_) log_->alarm(failed, kTemplateMissing);
            return kTemplateMissing;
        }
        std::unique_ptr<CCalibrationMethods> spare;
        // Without prepared method objects a temporary one made from the settings does the merge,
        // so this call needs an initialised object but no loaded correction.
        if (methods_.empty()) spare.reset(new CCalibrationMethods(settings_));
        CCalibrationMethods &m = methods_.empty() ? *spare : *methods_[0];
        bool factory = false, user = false;
        const int code = m.MergeDefectTemplate(path, WorkDirNarrow(), mergeResult, &factory, &user);
        // Written back before the merge code is examined, so the caller gets the path after a
        // failed merge too. If the path does not fit, kInvalidParam is returned in place of the
        // merge code.
        if (!CopyPath(path, targetPath, kLongPathChars)) {
            if (log_) log_->alarm(failed, kInvalidParam);
            return kInvalidParam;
        }
        if (code != kOk) {
            if (log_) log_->alarm(failed, code);
            return code;
        }
        if (log_) {
            if (factory || user)
                log_->info(u"Merged defect%s%s templates to '%s'.", std::u16string(factory ? u"/factory" : u""),
                           std::u16string(user ? u"/user-edit" : u""), path);
            else
                log_->info(u"Skip to merge defect template '%s'.", path);
        }
        return kOk;
    } catch (const std::exception &e) {
        if (log_) log_->alarm(u"Failed to merge defect templates...(%d, Exception: %s)", kCalibrationFailure, e.what());
        return kCalibrationFailure;
    }
}

// Corrects the caller's image in place, one plane after another, so pixels must hold width x
// height values for each TFT. The first failure ends the loop, and planes before it stay
// corrected.
int CCalibration::ApplyDefectCalibration(uint16_t *pixels, int line) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (!pixels) {
        if (log_) log_->warn(u"Failed to apply defect calibration.");
        return kInvalidParam;
    }
    if (state_ == kNotInitialised || methods_.size() < static_cast<std::size_t>(tftCount_)) {
        if (log_) log_->warn(u"Failed to apply defect calibration.");
        return kStateError;
    }
    // Line and TFT selection belong to the object and are changed only for this call. Errors
    // inside the loop leave it by break or by code, not by return, so that the restoring lines at
    // the end are reached.
    const int savedLine = defectLine_;
    const int savedTft = currentTft_;
    defectLine_ = line;
    int code = kOk;
    try {
        const std::size_t one = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        for (int i = 0; i < tftCount_ && code == kOk; ++i) {
            SelectTft(i);
            CCalibrationMethods *m = methods_[static_cast<std::size_t>(i)];
            bool loadedHere = false;
            // Tables that were already loaded are used and kept; those loaded here are released
            // again after the plane, so the call does not leave templates loaded that were not
            // there before.
            if (!m->GetDefectTables()) {
                code = m->LoadDefectTemplate(settings_.defect.Cfg_EnableMarkDefectReferences, nullptr, nullptr);
                if (code != kOk) {
                    if (log_) log_->warn(u"Failed to load defect template and apply defect calibration.");
                    break;
                }
                loadedHere = true;
            }
            code = ApplyDefectStage(pixels + one * static_cast<std::size_t>(i), false, false, false);
            if (loadedHere) m->ReleaseDefect();
            if (code != kOk && log_) log_->warn(u"Failed to apply defect calibration.");
        }
    } catch (const std::exception &e) {
        if (log_) log_->warn(u"Failed to apply defect calibration...(Exception: %s)", e.what());
        code = kCalibrationFailure;
    }
    defectLine_ = savedLine;
    SelectTft(savedTft);
    return code;
}

}  // namespace morvane
