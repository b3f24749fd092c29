// The generic generation road: the host describes a run in one record, the portable engine
// keeps the frames and computes the template, and the object translates the engine's codes,
// keeps the frame counters, names the templates and hands processed frames back. The
// registration template between the TFTs is computed here through the correction library.
#include <boost/filesystem.hpp>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>

#include "fpd/FpdFile.h"
#include "fpd/Text.h"
#include "morvane/Calibration.h"

namespace morvane {
namespace {

// Runs a template generation that the host describes in one record. Preparation copies the record,
// creates the engine and settles name, disk space and feeding; frames then reach the engine either
// through ProcessImage or, when the record does not ask for that, from the handed back buffers in
// SelectLastImage. GenerateTemplate lets the engine compute, except for registration maps, which
// come from the correction library, and defects the engine leaves to the object's finder. The host
// operations hold objectLock_ and run their bodies through Guarded, which turns exceptions into
// the returned code.
enum : int {
    kAttrLastTftBits = 318,
    kAttrProductNo = 2001,
    kAttrZoom = 2014,
    kAttrSequenceInterval = 2018,
    kAttrPga = 2030,
    kAttrBinning = 2047,
    kAttrSerialNo = 2062,
    kAttrTftMask = 2101,
    kAttrOffsetTotal = 5028,
    kAttrOffsetValid = 5029,
    kAttrGainTotal = 5030,
    kAttrGainValid = 5031,
    kAttrDefectTotal = 5032,
    kAttrDefectValid = 5033,
};

// Library codes from 10000 to 19999 are not returned to the host as they are: GenerateTemplate
// folds them into kLibraryFailure and puts the original in the log.
enum : int { kUnknownEngineError = 2, kNoSpace = 37, kTooSoon = 3006, kLibraryCodeFirst = 10000,
             kLibraryCodeLast = 19999, kLibraryFailure = 5000 };

// These places hold for the registration files written below. A gain template keeps its zoom and
// TFT fields elsewhere, so the two sets must not be mixed.
enum : uint32_t {
    kHeadBinning = 406,
    kHeadPga = 407,
    kHeadZoom = 411,
    kHeadInterval = 412,
    kHeadTftNumber = 416,
    kHeadTftMask = 417,
};

// Size of the buffer the library fills and of the block that is saved from it; both uses depend on
// this one value.
constexpr std::size_t kRegistrationBytes = 72;

// A failure inside a generic operation: its interface code and the text for the log.
struct GenericFailure : std::runtime_error {
    GenericFailure(int c, const std::string &what) : std::runtime_error(what), code(c) {}
    int code;
};

// Being marked as not returning, it can end a branch, such as the default of a switch, without a
// return after it.
[[noreturn]] void Fail(int code, const char *what = "") { throw GenericFailure(code, what); }

// Runs an operation's body, which returns 0 or throws: a GenericFailure gives its code, a failed
// allocation 38 and any other exception 3001 (as does a code below 1); its text goes to `what`
// for the operation's failure line.
template <class Body> int Guarded(std::string &what, Body &&body) {
    // This start value is what a plain std::exception ends with, since its handler sets the text
    // alone.
    int code = kCalibrationFailure;
    try {
        return body();
    } catch (const GenericFailure &e) {
        code = e.code;
        what = e.what();
    } catch (const std::bad_alloc &e) {
        code = 38;
        what = e.what();
    } catch (const std::exception &e) {
        what = e.what();
    }
    // The operations take kOk as success, so a raised code of 0 or less must not get through as it
    // is.
    return code < 1 ? int(kCalibrationFailure) : code;
}

// An engine result: 0 passes, anything else becomes the interface code and is raised.
void Check(int32_t engineCode) {
    // The code is translated before it is tested, so whatever EngineCode maps to 0 passes.
    const int code = CCalibration::EngineCode(engineCode);
    if (code != 0) Fail(code, "portable engine");
}

// The kind names of the name and path operations; null for an unknown kind.
const char *KindName(int kind) {
    // The kinds are single bits. The two factory kinds can be asked for by name or path, but
    // GenerateTemplate refuses them.
    switch (kind) {
    case 1: return "offset";
    case 2: return "gain";
    case 4: return "defect";
    case 8: return "grid";
    case 16: return "gain(factory)";
    case 32: return "registration";
    case 64: return "defect(factory)";
    default: return nullptr;
    }
}

int One(bool flag) { return flag ? 1 : 0; }

}  // namespace

// The one place where engine codes are translated; Check and ProcessImage both go through it, so
// they report a failure alike.
int CCalibration::EngineCode(int32_t engineCode) { return fpd::portable::ToSdkErrorCode(engineCode); }

// Sets up a run in steps that may each fail. The name and the failure text live outside the body
// so that the failure line can still use them; the name is empty if the failure comes before the
// routine is known.
int CCalibration::PrepareGeneration(const fpd::GenerationParams *params) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    std::string what;
    std::string name;
    const int code = Guarded(what, [&]() -> int {
        if (!params) Fail(kInvalidParam, "no generation record");
        const GenerationParams &p = *params;
        if (log_)
            log_->info(u"To prepare generation(template_routine=%d,image_series=%d,image_count_of_group=%d,"
                       u"group_count_of_data=%d,group_count_of_data_tail=%d,group_has_two_half_light_and_dark=%d,"
                       u"maintenance_total_frames_and_valid_frames_inside=%d,must_whole_images_every_group=%d,"
                       u"gain_type=%d,defect_type=%d,enable_lag2=%d).",
                       p.template_routine, p.image_series, p.image_count_of_group, p.group_count_of_data,
                       p.group_count_of_data_tail, One(p.group_has_two_half_light_and_dark),
                       One(p.maintenance_total_frames_and_valid_frames_inside), One(p.must_whole_images_every_group),
                       p.gain_type, p.defect_type, One(p.enable_lag2));
        // An earlier run is ended first, and the state is tested after that, so a run still open
        // is not by itself a reason to refuse.
        Abort();
        if (state_ != kReady) Fail(kStateError, "not ready");
        // The run works on its own copy, so the changes made below do not show in the host's
        // record and the host need not keep it.
        generationRecord_ = std::make_unique<GenerationParams>(p);
        GenerationParams &r = *generationRecord_;
        // Kept because the record's routine is rewritten below: 3 becomes 2 and 4 becomes 5. The
        // later tests need the number the host gave.
        const int callerRoutine = r.template_routine;
        const int created = CreatePortableEngine();
        if (created != kOk) Fail(created, "portable engine");

        // A value below 0 means that no space is demanded; registration leaves it so.
        int spaceMiB = -1;
        const MainSettings &m = settings_.main;
        const int defectSpace = settings_.defect.Cfg_GenDefectTmplMinSpaceMB;
        switch (callerRoutine) {
        case 1:
            // With this flag set, ProcessImage gives each frame to the engine, and SelectLastImage
            // must not push it a second time.
            r.feed_by_process_image = true;
            name = "offset";
            spaceMiB = m.Cfg_GenPreOffsetTmplMinSpaceMB;
            break;
        case 2:
        case 3:
            // Frames that are not fed through ProcessImage take the object's own PushImage road,
            // which is then run as a gain generation.
            if (!r.feed_by_process_image) generationKind_ = 2;
            if (callerRoutine == 3) {
                // Routine 3 is passed to the engine as routine 2 with gain type 1. Routine 2 with
                // that type set by the host gets the same name.
                r.template_routine = 2;
                r.gain_type = 1;
            }
            name = r.gain_type == 1 ? "factory-gain" : "gain";
            spaceMiB = m.Cfg_GenGainTmplMinSpaceMB;
            // The idle time counts for image series 2 alone. The generation kind may be set by
            // now, but the failure path calls Abort again.
            if (r.image_series == 2 && IsWithinMinIdleTime()) Fail(kTooSoon, "too soon after the last image");
            break;
        case 4:
        case 5:
            r.feed_by_process_image = true;
            if (callerRoutine == 4) {
                // Routine 4 is passed to the engine as routine 5 with defect type 3, the type that
                // also gives the factory name in routines 5 and 7.
                r.template_routine = 5;
                r.defect_type = 3;
            }
            name = r.defect_type == 3 ? "factory-defect" : "defect";
            spaceMiB = defectSpace;
            break;
        case 7:
            r.feed_by_process_image = true;
            name = r.defect_type == 3 ? "factory-defect" : "sequence-gain-defect";
            spaceMiB = defectSpace;
            break;
        case 9:
            r.feed_by_process_image = true;
            name = "concise-offset-gain-defect";
            spaceMiB = defectSpace;
            break;
        case 13:
            name = "registration";
            // Registration compares TFT images with each other, so it needs at least two TFTs and
            // a last frame that covers the whole TFT mask, besides the loaded library.
            if (!proxy_ || !proxy_->IsLoaded() || tftCount_ < 2 ||
                GetIntAttr(kAttrLastTftBits, 0) != GetIntAttr(kAttrTftMask, 0))
                Fail(kStateError, "registration needs the correction library and two TFTs");
            break;
        default:
            Fail(kNotImplemented, "unknown routine");
        }
        templateName_ = name;
        // Tests the host's number, so the factory gain, which by now also carries routine 2 in the
        // record, does not create the appliers.
        if (callerRoutine == 2) CreateTemplateAppliers();
        if (spaceMiB >= 0 && FreeSpaceMiB() < static_cast<uint64_t>(spaceMiB)) Fail(kNoSpace, "free space");
        // Registration does not use the engine for its computation, so the engine is not prepared
        // and the counters are left alone.
        if (callerRoutine != 13) {
            Check(engine_->PrepareGeneration(r, *fpdParams_, *sizeParams_, *paramSource_));
            maintainCounters_ = r.maintenance_total_frames_and_valid_frames_inside;
            // The totals come from the engine, asked by kind bit: 1 offset, 2 gain, 4 defect. The
            // valid counts start again at 0.
            if (maintainCounters_) {
                SetIntAttr(kAttrOffsetTotal, static_cast<int>(engine_->GetTotalFrameCount(1)));
                SetIntAttr(kAttrGainTotal, static_cast<int>(engine_->GetTotalFrameCount(2)));
                SetIntAttr(kAttrDefectTotal, static_cast<int>(engine_->GetTotalFrameCount(4)));
                SetIntAttr(kAttrOffsetValid, 0);
                SetIntAttr(kAttrGainValid, 0);
                SetIntAttr(kAttrDefectValid, 0);
            }
        }
        if (log_) log_->info(u"Prepared for %s template generation.", name);
        return kOk;
    });
    if (code == kOk) return kOk;
    // The failed body may have stored a record, an engine or a generation kind, so the run is
    // ended once more before the code goes back.
    Abort();
    if (log_) {
        if (code == kLibraryNotLoaded) log_->alarm(u"Failed to load correction lib.");
        log_->alarm(u"Failed to prepare for %s template generation...(%d, Exception: %s)", name, code, what);
    }
    return code;
}

// Confirms the last frame for a place in the run. If the engine was not fed by ProcessImage, the
// frame is pushed to it first and then selected.
int CCalibration::SelectLastImage(int a, int b) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_) log_->debug(u"To select last image(%d,%d).", a, b);
    std::string what;
    const int code = Guarded(what, [&]() -> int {
        if (!engine_ || !generationRecord_) Fail(kStateError, "no generic generation");
        if (!generationRecord_->feed_by_process_image) {
            const bool paired = ImageFlowKind(0) == 3;
            // The frame handed back last, the one the host took.
            std::lock_guard<std::mutex> hold(handedLock_);
            // Without a light image of the first TFT nothing was handed back yet, and there would
            // be nothing to select. The lock ends with this block, before the engine selects.
            if (!HandedPart(kLightCopy, 0)) Fail(kStateError, "no frame handed back");
            for (int i = 0; i < tftCount_; ++i) {
                const std::size_t bytes = static_cast<std::size_t>(width_) * height_ * 2;
                fpd::portable::PortableImageInfo info;
                // The level field carries the TFT number, not the index, so the engine can tell
                // the pushed images apart.
                info.level = static_cast<uint8_t>(TftNumberOfIndex(i));
                // Kind 0 marks a light image and 1 a dark one. For each TFT the light image goes
                // first, and the dark one follows in the paired flow.
                info.kind = 0;
                if (uint16_t *light = HandedPart(kLightCopy, i))
                    Check(engine_->PushImage(nullptr, light, static_cast<uint32_t>(bytes), nullptr, &info));
                if (paired) {
                    info.kind = 1;
                    if (uint16_t *dark = HandedPart(kDarkFrame, i))
                        Check(engine_->PushImage(nullptr, dark, static_cast<uint32_t>(bytes), nullptr, &info));
                }
            }
        }
        // The engine takes the two numbers in the opposite order to the host call:
        // SelectLastImage(1, 4) reaches it as (4, 1).
        Check(engine_->SelectLastImage(static_cast<uint32_t>(b), static_cast<uint32_t>(a)));
        // The engine decides what counts as valid, so its counts are read back after the selection
        // instead of being raised by one here.
        if (maintainCounters_) {
            SetIntAttr(kAttrOffsetValid, static_cast<int>(engine_->GetValidFrameCount(1)));
            SetIntAttr(kAttrGainValid, static_cast<int>(engine_->GetValidFrameCount(2)));
            SetIntAttr(kAttrDefectValid, static_cast<int>(engine_->GetValidFrameCount(4)));
        }
        if (log_) log_->debug(u"Selected the last image.");
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to select the last image(%d,%d)...(%d, Exception: %s)", a, b, code, what);
    return code;
}

// Withdraws the light images, the dark images or both of one group. The group number is not
// checked here; it goes to the engine as an unsigned value, and the engine's code is the answer.
int CCalibration::UnselectImageGroup(int group, bool light, bool dark) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_) log_->debug(u"To unselect the image group(%d,%d,%d).", group, One(light), One(dark));
    std::string what;
    const int code = Guarded(what, [&]() -> int {
        if (!engine_) Fail(kStateError, "no portable engine");
        Check(engine_->UnselectImageGroup(static_cast<uint32_t>(group), light, dark));
        if (log_) log_->debug(u"Unselected the image group.");
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_)
        log_->alarm(u"Failed to unselect the image group(%d,%d,%d)...(%d, Exception: %s)", group, One(light),
                    One(dark), code, what);
    return code;
}

int CCalibration::LoadExistImageFile(uint16_t *pixels, int length, int index, fpd::FrameInfo *info) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    // Without a generic run the call goes to the loader of temporary defect data, which takes the
    // index first. Hosts can therefore use one call for both roads.
    if (!engine_ || !generationRecord_) return LoadTemporaryDefectData(index, pixels, length, info);
    if (log_) log_->info(u"To load the exist image file(%d,%d).", index, length);
    std::string what;
    fpd::portable::PortableImageResult result;
    const int code = Guarded(what, [&]() -> int {
        const int32_t r = engine_->LoadExistImageFile(pixels, length, index, &result);
        // The result is copied out before the code is checked, so the caller's info is filled in
        // even when loading fails.
        if (info) fpd::portable::FromPortableImageResult(*info, result);
        Check(r);
        if (log_)
            log_->info(u"Loaded the exist image file(ActualCorrectOption:0x%x,CenterAvgVal:%d).",
                       info ? info->actualCorrection : 0u, info ? info->centreAverage : 0);
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to load the exist image file...(%d, Exception: %s)", code, what);
    return code;
}

// A kind of -1 stands for the template the run was prepared for and takes its name from
// PrepareGeneration. Otherwise one of the kinds 1, 2, 4, 8 and 32 must be given.
int CCalibration::GenerateTemplate(int kind) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_) {
        if (kind == -1)
            log_->info(u"To generate the template.");
        else
            log_->info(u"To generate the template(%x).", kind);
    }
    std::string what;
    std::string name;
    const int code = Guarded(what, [&]() -> int {
        if (!engine_ || !generationRecord_) Fail(kStateError, "no generic generation");
        if (kind == -1) {
            name = templateName_;
        } else if (kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 32) {
            name = KindName(kind);
        } else {
            Fail(kInvalidParam, "template kind");
        }
        // The routine of the record, not the kind, decides that the library computes the
        // registration. Its code is raised untranslated, which is how library codes reach the
        // range test below.
        if (generationRecord_->template_routine == 13) {
            const int made = GenerateRegistrationTemplates();
            if (made != kOk) Fail(made, "registration");
        } else {
            const int32_t r = engine_->GenerateTemplate(static_cast<uint32_t>(kind));
            // The engine may leave the defects to the object's own finder.
            if (r == fpd::portable::kPortableDefectLeftToCaller) {
                // This engine result is a request and not a failure, so it must be caught before
                // Check would raise it.
                const int found = FindAndSaveDefectTemplates();
                if (found != kOk) Fail(found, "defect finder");
            } else {
                Check(r);
            }
        }
        if (log_) log_->info(u"Generated the %s template.", name);
        return kOk;
    });
    if (code == kOk) return kOk;
    // A library code of 10012, for example, returns 5000 to the host, and the 10012 appears in the
    // log.
    if (code >= kLibraryCodeFirst && code <= kLibraryCodeLast) {
        if (log_)
            log_->alarm(u"Failed to generate the %s template by library...(%d,%d)", name, kLibraryFailure, code);
        return kLibraryFailure;
    }
    if (log_) log_->alarm(u"Failed to generate the %s template...(%d, Exception: %s)", name, code, what);
    return code;
}

// Computes a map from the reference TFT to each other TFT and saves one file for each, so three
// TFTs give two files. A failure returns at once and leaves the files already written.
int CCalibration::GenerateRegistrationTemplates() {
    if (!proxy_ || !proxy_->IsLoaded() || tftCount_ < 2) return kStateError;
    int reference = -1;
    for (int i = 0; i < tftCount_ && i < static_cast<int>(methods_.size()); ++i) {
        if (methods_[i] && methods_[i]->IsLastTft()) {
            reference = i;
            break;
        }
    }
    // The first TFT that calls itself the last one is the reference; without one there is nothing
    // to compare the others with.
    if (reference < 0) return kUnknownEngineError;
    // A loaded library need not offer this function, so its pointer is tested before the call.
    if (!proxy_->TALVIK_ALGO_GetRegistrationMap) return kNotImplemented;
    // The corrected TFT images that went back last, not the working images newer frames took.
    std::lock_guard<std::mutex> hold(handedLock_);
    // The pointers refer to the handed back buffers themselves, so the lock taken above has to
    // last until the loop is done; a newer frame could otherwise replace the pixels while the
    // library reads them.
    const uint16_t *referenceImage = HandedPart(kLightCopy, reference);
    if (!referenceImage) return kStateError;
    // Without stored parameters the library gets an empty folder and a size value of 0.
    const std::string libraryFolder = fpdParams_ ? fpdParams_->narrow[FpdParams::kDllDirPath] : std::string();
    const int sizeValue = sizeParams_ ? static_cast<int>(sizeParams_->slots[SizeParams::kBinning]) : 0;
    for (int j = 0; j < tftCount_; ++j) {
        if (j == reference) continue;
        const uint16_t *image = HandedPart(kLightCopy, j);
        if (!image) return kStateError;
        uint8_t map[kRegistrationBytes] = {};
        const int32_t r = proxy_->TALVIK_ALGO_GetRegistrationMap(referenceImage, image, width_, height_, map,
                                                                 sizeValue, libraryFolder.c_str());
        // The library's own code is returned, and GenerateTemplate sorts it by its range.
        if (r != 0) return r;
        const int tftNumber = TftNumberOfIndex(j);
        fpd::CCommonTemplateFile file(u"registration");
        // The file carries a map instead of an image, so its single block is set directly, and the
        // width and height are written to the header by hand.
        file.blocks.resize(1);
        file.blocks[0] = fpd::CDataBlock(map, static_cast<uint32_t>(kRegistrationBytes));
        file.SetU16(fpd::CFpdFileBase::kOffWidth, static_cast<uint16_t>(width_));
        file.SetU16(fpd::CFpdFileBase::kOffHeight, static_cast<uint16_t>(height_));
        file.SetProductNo(static_cast<uint16_t>(GetIntAttr(kAttrProductNo, 0)));
        file.header[kHeadBinning] = static_cast<uint8_t>(GetIntAttr(kAttrBinning, 0));
        file.header[kHeadZoom] = static_cast<uint8_t>(GetIntAttr(kAttrZoom, 0));
        // The PGA is read for this TFT's number, while product, binning and zoom are read for the
        // detector as a whole, with 0.
        file.header[kHeadPga] = static_cast<uint8_t>(GetIntAttr(kAttrPga, tftNumber));
        file.SetU32(kHeadInterval, static_cast<uint32_t>(GetIntAttr(kAttrSequenceInterval, 0)));
        file.header[kHeadTftNumber] = static_cast<uint8_t>(tftNumber);
        file.SetU32(kHeadTftMask, static_cast<uint32_t>(tftMask_));
        file.SetSerialNumber(GetStrAttr(kAttrSerialNo));
        std::string path;
        // The first entry answers for every TFT, because the number is passed along.
        // GetTemplateNameOrPath asks the same entry, so the host is told the path that is written
        // here.
        if (methods_[0]->RegistrationTemplatePathOf(tftNumber, path) != 0) return kCalibrationFailure;
        boost::system::error_code ec;
        boost::filesystem::create_directories(boost::filesystem::path(path).parent_path(), ec);
        if (file.SaveToFile(path, true) != 0) return kCalibrationFailure;
    }
    return kOk;
}

// Answers for a template that may not exist yet: the path is worked out and the file is not looked
// for. An engine is needed for all kinds, even for registration, whose path is made here.
int CCalibration::GetTemplateNameOrPath(fpd::TemplateSpec *spec, int extra) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    (void)extra;
    if (!spec || !spec->output) {
        if (log_) log_->alarm(u"Failed to get the path of template...(%d)", kInvalidParam);
        return kInvalidParam;
    }
    const std::string what = spec->nameOnly ? "name" : "path";
    const int type = spec->type, tft = spec->index, engineFlag = spec->alternativeFolder, logFlag = spec->final;
    if (log_) log_->info(u"To get the %s of template(%x,%d,%d,%d).", what, type, tft, engineFlag, logFlag);
    std::string failure;
    const char *kind = KindName(type);
    // An unknown kind gives an empty name, since a std::string must not be made from a null
    // pointer; the body then refuses the kind.
    const std::string kindName = kind ? kind : "";
    const int code = Guarded(failure, [&]() -> int {
        if (!engine_) Fail(kStateError, "no portable engine");
        if (!kind) Fail(kInvalidParam, "template kind");
        if (type == 32) {
            const uint32_t mask = static_cast<uint32_t>(tftMask_);
            if (mask == 0 || methods_.empty()) Fail(kInvalidParam, "no TFT mask");
            int tftNumber = spec->index;
            // A number above 0 names a TFT directly; 0 or less means the current one.
            if (tftNumber > 0) {
                // TFT n is bit n - 1 of the mask, so mask 5 holds TFTs 1 and 3. The limit of 32 is
                // tested first, because shifting a 32-bit value by 32 or more is undefined.
                if (tftNumber > 32 || !(mask & (1u << (tftNumber - 1)))) Fail(kInvalidParam, "TFT not present");
                // Turns the bit into the index among the TFTs that are present: with mask 5, TFT 3
                // is the second one and has index 1.
                const int index = BitRank(mask, static_cast<uint32_t>(tftNumber - 1));
                // The reference TFT is refused because no registration file is made for it.
                if (index >= 0 && index < static_cast<int>(methods_.size()) && methods_[index]->IsLastTft())
                    Fail(kStateError, "reference TFT");
            } else {
                tftNumber = TftNumberOfIndex(currentTft_);
            }
            if (methods_[0]->RegistrationTemplatePathOf(tftNumber, *spec->output) != 0)
                Fail(kStateError, "no template folder");
        } else {
            Check(engine_->GetTemplateNameOrPath(spec, nullptr));
        }
        if (log_) log_->info(u"Got the %s of %s template, \"%s\".", what, kindName, *spec->output);
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to get the %s of %s template...(%d, Exception: %s)", what, kindName, code, failure);
    return code;
}

// Needs neither an engine nor a run: the caller brings the detector parameters and the size, and
// the path is worked out from these.
int CCalibration::GetTemplatePath(fpd::TemplateSpec *spec, fpd::FpdParams *fpd, fpd::TemplateSize *size) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (!spec || !spec->output || !fpd || !size) {
        if (log_) log_->alarm(u"Failed to get the path of template...(%d)", kInvalidParam);
        return kInvalidParam;
    }
    const std::string what = spec->nameOnly ? "name" : "path";
    const int type = spec->type, tft = spec->index, engineFlag = spec->alternativeFolder;
    if (log_) log_->info(u"To get the %s of template(%x,%d,%d).", what, type, tft, engineFlag);
    std::string failure;
    const int code = Guarded(failure, [&]() -> int {
        Check(fpd::portable::QueryTemplatePath(spec, fpd, size));
        if (log_) log_->info(u"Got the %s of template, \"%s\".", what, *spec->output);
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to get the %s of template...(%d, Exception: %s)", what, code, failure);
    return code;
}

int CCalibration::GetTemporaryDataPath(char *result, int type, bool factory) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_) log_->info(u"To get the path of temporary data(%d,%d).", type, One(factory));
    std::string failure;
    const int code = Guarded(failure, [&]() -> int {
        if (!engine_) Fail(kStateError, "no portable engine");
        if (!result) Fail(kInvalidParam, "no result buffer");
        std::string path;
        Check(engine_->GetTemporaryDataPath(path, type, factory ? 1 : 0));
        // The caller's buffer holds kNarrowPathBytes bytes; a longer path is refused, never cut.
        if (path.size() >= kNarrowPathBytes) Fail(kInvalidParam, "path longer than the buffer");
        // The additional byte is the closing zero.
        std::memcpy(result, path.c_str(), path.size() + 1);
        if (log_) log_->info(u"Got the path of temporary data, \"%s\".", path);
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to get the path of temporary data...(%d, Exception: %s)", code, failure);
    return code;
}

// Takes one frame, either into the engine or, when the run is not fed this way, into the object's
// own PushImage. The sink then receives the processed frame if the caller asked for it.
int CCalibration::ProcessImage(uint16_t *pixels, int length, fpd::FrameInfo *info, bool handOver, bool keepInput) {
    std::lock_guard<std::recursive_mutex> oneCall(objectLock_);
    if (log_ && info)
        log_->debug(u"To process image(%d,%d,%x,%d,%d,%d).", length, One(handOver), info->imageType, info->frameNumber,
                    info->sequenceFrameIndex, info->tftBit);
    std::string failure;
    const int code = Guarded(failure, [&]() -> int {
        const bool byEngine = engine_ && generationRecord_ && generationRecord_->feed_by_process_image;
        if (!byEngine) {
            // On this road the engine gets no frame; kOk says that the frame was passed on without
            // an exception.
            PushImage(pixels, length, info);
            if (log_) log_->debug(u"Processed image.");
            return kOk;
        }
        if (!pixels || !info || length < 0) Fail(kInvalidParam, "no image");
        fpd::portable::PortableImageInfo image;
        fpd::portable::ToPortableImageInfo(image, *info);
        fpd::portable::PortableImageResult result;
        void *output = nullptr;
        // An output image is requested only when the frame is handed over and the input need not
        // be kept. In all other cases output stays null and the sink gets the caller's own pixels.
        const bool wantCopy = handOver && !keepInput;
        const int32_t r =
            engine_->PushImage(wantCopy ? &output : nullptr, pixels, static_cast<uint32_t>(length), &result, &image);
        // Filled in before any failure is raised, so that the sink and the caller see the result
        // fields of a failed frame too.
        fpd::portable::FromPortableImageResult(*info, result);
        const int engineCode = EngineCode(r);
        // An offset run updates its valid count with every frame; for the other routines the
        // counters are read in SelectLastImage.
        if (maintainCounters_ && generationRecord_->template_routine == 1)
            SetIntAttr(kAttrOffsetValid, static_cast<int>(engine_->GetValidFrameCount(1)));
        // A frame that the engine merely took in has no processed image to show, so the sink is
        // not called for it.
        if (handOver && !result.takenOnly && sink_) {
            const uint16_t *out = output ? static_cast<const uint16_t *>(output) : pixels;
            // The sink is told before the failure is raised, with 0 as its first argument, so the
            // host learns of a failed frame here as well as from the returned code.
            sink_->CorrectFinished(engineCode == kOk ? 1 : 0, out, length, info, 0);
        }
        if (engineCode != kOk) Fail(engineCode, "portable engine");
        if (log_)
            log_->debug(u"Processed image(ImageType:0x%x,ActualCorrectOption:0x%x,CenterAvgVal:%d).", info->imageType,
                        info->actualCorrection, info->centreAverage);
        return kOk;
    });
    if (code == kOk) return kOk;
    if (log_) log_->alarm(u"Failed to process image...(%d, Exception: %s)", code, failure);
    return code;
}

}  // namespace morvane
