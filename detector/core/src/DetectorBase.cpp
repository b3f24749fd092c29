#include "fpd/core/DetectorBase.h"

#include <dlfcn.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "fpd/Text.h"
#include "quillon/platform/LibraryLookup.h"
#include "quillon/platform/Paths.h"

extern "C" int __cxa_atexit(void (*)(void *), void *, void *);
extern "C" void *__dso_handle;

namespace fpd {

namespace {
constexpr uint32_t kOffsetBits = 0x30003, kGainBits = 0x40004, kDefectBits = 0x100010;

int roundInt(float v) { return RoundToInt(v); }

// "<Name>.so" of a library named in config.ini (with or without ".dll").
WString libraryFileName(const WString &name) {
    return StringToWString(quillon::platform::runtimeLibraryName(WStringToString(name)));
}

void copyText(char *field, size_t room, const WString &text) {
    const std::string s = WStringToString(text);
    CopyTextField(field, room, s.data(), s.size());
}

// The objects still open. Never destroyed: an object may go after the statics at exit.
struct OpenObjects {
    std::mutex lock;
    std::set<CDetectorBase *> objects;
    bool ended = false;
};

OpenObjects &openObjects() {
    static OpenObjects *const list = new OpenObjects;
    return *list;
}

void rememberOpen(CDetectorBase *object) {
    // Registered after the library's statics were made (at load), so run before they go; tied to
    // this library, as atexit in a library is, so an unload runs it too and leaves none behind.
    static const bool registered =
        __cxa_atexit([](void *) { CDetectorBase::EndOpenObjects(); }, nullptr, &__dso_handle) == 0;
    (void)registered;
    OpenObjects &list = openObjects();
    std::lock_guard<std::mutex> g(list.lock);
    if (!list.ended) list.objects.insert(object);
}

}  // namespace

bool IsFullyCorrected(uint32_t flags) {
    return (flags & kOffsetBits) && (flags & kGainBits) && (flags & kDefectBits);
}

void DispatchUnhandledMessage(void *detector, int state, int message) {
    if (detector) static_cast<CDetectorBase *>(detector)->OnUnhandledMessage(state, message);
}

// ---- sysdll ---------------------------------------------------------------------------

void sysdll::Load(const WString &fileName) {
    Free();
    const std::string name = WStringToString(fileName);
    const std::string own = WStringToString(GetParentFolder(ThisModulePath()));
    if (!IsAllowedModuleName(name, own))
        throw std::runtime_error("Load library failed, neither a module name nor a path in this folder: " + name);
    const std::string file = quillon::platform::runtimeLibraryName(name);
    const bool isPath = name.find('/') != std::string::npos;
    const std::string folder = isPath ? std::string() : quillon::platform::runtimeLibraryFolder(name, {own});
    const std::string path = folder.empty() ? file : folder + file;
    errno = 0;
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const long code = errno ? errno : ENOENT;
        const char *why = dlerror();
        char text[512];
        std::snprintf(text, sizeof text, "Load library failed, error code:%ld, %s", code, why ? why : "");
        throw std::runtime_error(text);
    }
}

void *sysdll::Symbol(const char *name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void sysdll::Free() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

// ---- life cycle -----------------------------------------------------------------------

// A destroy export on another thread meanwhile waits for the object to be ended.
void CDetectorBase::EndOpenObjects() {
    OpenObjects &list = openObjects();
    std::lock_guard<std::mutex> g(list.lock);
    list.ended = true;
    for (CDetectorBase *object : list.objects) {
        object->Shutdown();
        CAutoLock c(object->cmdLock_);
        object->Destory();
    }
    list.objects.clear();
}

void CDetectorBase::LeaveExitList() {
    OpenObjects &list = openObjects();
    std::lock_guard<std::mutex> g(list.lock);
    list.objects.erase(this);
}

CDetectorBase::CDetectorBase() {
    rememberOpen(this);
    Id.Bind([this] { return GetId(); });
    Attr.Bind([this](int id) { return GetAttrById(id); });
    Log.Bind([this] { return GetLog(); });
    State.Bind([this] { return GetState(); });
    ConnState.Bind([this] { return GetConnState(); });
    ErrorManager.Bind([this] { return GetErrorManager(); });
    ProdManager.Bind([this] { return GetProdManager(); });
    AttrManager.Bind([this] { return GetAttrManager(); });
    ConfigManager.Bind([this] { return GetConfigManager(); });
    EventManager.Bind([this] { return GetEventManager(); });
    CmdManager.Bind([this] { return GetCmdManager(); });
}

CDetectorBase::~CDetectorBase() {
    LeaveExitList();
    CDetectorBase::Shutdown();
    CAutoLock g(cmdLock_);
    Destory();
}

int CDetectorBase::Initialize(const char *workDir, DetectorEventCallback callback, int detectorId) {
    CAutoLock g(cmdLock_);
    if (initialized_) Destory();
    detectorId_ = detectorId;
    errors_.reset(new (std::nothrow) CFpdErrorManager);
    if (errors_) errors_->Initialize();
    enums_.reset(new (std::nothrow) CFpdEnumManager);
    if (enums_) enums_->Initialize();
    products_.reset(new (std::nothrow) CFpdProdManager);
    if (products_) products_->Initialize();
    attrs_.reset(new (std::nothrow) CFpdAttrManager);
    if (attrs_) {
        attrs_->Initialize();
        attrs_->SetChangeNotifier();
    }
    config_.reset(new (std::nothrow) CFpdConfigManager);
    events_.reset(new (std::nothrow) CFpdEventManager);
    cmds_.reset(new (std::nothrow) CFpdCmdManager);
    if (cmds_) cmds_->Initialize();

    workDir_ = AppendPathSeparator(AnsiToWString(workDir ? workDir : ""));

    // The log library opens its file lazily: make sure it can be written first.
    const WString logPath = workDir_ + u"Detector.log";
    std::FILE *probe = std::fopen(WStringToString(logPath).c_str(), "a");
    if (!probe) {
        Destory();
        return 17;
    }
    std::fclose(probe);
    log_.reset(new CLog(logPath));

    log_->always(u"%s", WString(93, u'='));
    log_->always(u"Start to initialize detector object, ID = %d, work_dir = '%s'", detectorId, workDir_);

    const WString configPath = workDir_ + u"config.ini";
    if (!PathExists(configPath)) {
        log_->alarm(u"Initialize detector object failed, can not find config file at '%s'", configPath);
        Destory();
        return 11;
    }
    if (CAttr *a = GetAttrById(kAttrWorkDir)) a->BindCell(&workDir_);

    const WString rangePath = workDir_ + u"ParamRange.ini";
    if (!attrs_ || !attrs_->LoadValueRange(rangePath))
        log_->info(u"Load custom attribute value range failed, default values used");
    if (!cmds_ || !cmds_->LoadValueRange(rangePath))
        log_->info(u"Load custom command parameter value range failed, default values used");

    if (vtMap_.LoadFromFile(workDir_ + u"VtMap") == kInvalidFileFormat)
        log_->debug(u"Load VT mapping failed, file format is invalid");
    if (vtMap_.blocks.empty()) vtMap_.blocks.emplace_back();

    if (CAttr *a = GetAttrById(kAttrCorrectionPrepared)) {
        a->BindCell(this);
        a->SetIntFunctions([](void *cell, int &out) { out = static_cast<CDetectorBase *>(cell)->CanOutputImage(); },
                           nullptr);
    }

    auto fail = [this](int rc, const char16_t *text) {
        log_->alarm(u"%s", text);
        Destory();
        return rc;
    };
    if (int rc = InitAttributes()) return fail(rc, u"Initialize detector object failed, attributes initialization failed");
    if (config_) config_->SetLog(log_.get());
    if (int rc = config_ ? config_->Init(configPath, attrs_.get()) : -1)
        return fail(rc, u"Initialize detector object failed, config manager initialization failed");
    const CAttr *connImp = GetAttrById(kAttrConnImp);
    if (int rc = LoadConnectionLibrary(libraryFileName(connImp ? connImp->GetString() : WString())))
        return fail(rc, u"Initialize detector object failed, create connection object failed");
    const CAttr *caliImp = GetAttrById(kAttrCaliImp);
    if (int rc = LoadCalibrationLibrary(libraryFileName(caliImp ? caliImp->GetString() : WString())))
        return fail(rc, u"Initialize detector object failed, create calibration object failed");
    if (const CAttr *level = GetAttrById(kAttrLogLevel)) log_->SetPriority(level->GetInt());
    if (events_) events_->SetHostCallback(callback, detectorId);
    if (int rc = InitFsm()) return fail(rc, u"Initialize detector object failed, start monitor threads failed");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    returnSwitch_.reset(new (std::nothrow) CReturnImgSwitch(this));
    if (returnSwitch_) {
        const CAttr *timing = GetAttrById(kAttrTimingOutput);
        returnSwitch_->SetType(timing && timing->GetInt() != 0 ? kReturnTimed : kReturnInstant);
    }
    initialized_ = true;
    log_->always(u"Initialize detector object completed, ID = %d", detectorId);
    return 0;
}

void CDetectorBase::ReleaseCalibrationObject() {
    if (destroyCalibration_ && calibration_) {
        destroyCalibration_(calibration_);
        destroyCalibration_ = nullptr;
        calibration_ = nullptr;
    }
}

void CDetectorBase::Shutdown() {
    // The return thread runs the host's image callback through the object's virtual members.
    returnSwitch_.reset();
}

void CDetectorBase::Destory() {
    if (initialized_) {
        if (fsmJob_) fsmJob_->Stop();
        if (fsm_) fsm_->Uninit();
    }
    if (destroyConnection_ && connection_) {
        destroyConnection_(connection_);
        destroyConnection_ = nullptr;
        connection_ = nullptr;
    }
    ReleaseCalibrationObject();
    if (log_) log_->always(u"CDetectorBase::Destory");
    // The strategies' threads deliver through the managers: they stop first.
    returnSwitch_.reset();
    CAutoLock g(attrLock_);
    fsmJob_.reset();
    fsm_.reset();
    config_.reset();
    attrs_.reset();
    cmds_.reset();
    products_.reset();
    enums_.reset();
    events_.reset();
    errors_.reset();
    log_.reset();
    initialized_ = false;
}

template <class T>
int CDetectorBase::loadLibrary(sysdll &lib, const WString &fileName, const char *createName,
                               const char *destroyName, const char16_t *what, T *&object, void (*&destroy)(T *)) {
    try {
        lib.Load(fileName);
    } catch (const std::runtime_error &e) {
        if (log_)
            log_->alarm(u"Create %s object failed, load DLL module '%s' failed, SystemError:%s", what, fileName,
                        AnsiToWString(e.what()));
        return 9;
    }
    auto create = reinterpret_cast<T *(*)()>(lib.Symbol(createName));
    destroy = reinterpret_cast<void (*)(T *)>(lib.Symbol(destroyName));
    if (!create || !destroy) {
        if (log_)
            log_->alarm(u"Create %s object failed, load function '%s' | '%s' failed", what, createName, destroyName);
        lib.Free();
        destroy = nullptr;
        return 9;
    }
    object = create();
    return object ? 0 : 10;
}

int CDetectorBase::LoadConnectionLibrary(const WString &fileName) {
    return loadLibrary(connLib_, fileName, "CreateFpdConnectionObj", "DestroyFpdConnectionObj", u"connection",
                       connection_, destroyConnection_);
}

int CDetectorBase::LoadCalibrationLibrary(const WString &fileName) {
    return loadLibrary(caliLib_, fileName, "CreateFpdCalibrationObj", "DestroyFpdCalibrationObj", u"calibration",
                       calibration_, destroyCalibration_);
}

// ---- attributes -----------------------------------------------------------------------

int32_t CDetectorBase::GetState() const {
    const CAttr *a = GetAttrById(kAttrState);
    return a ? a->GetInt() : 0;
}

int32_t CDetectorBase::GetConnState() const {
    const CAttr *a = GetAttrById(kAttrConnState);
    return a ? a->GetInt() : 0;
}

int32_t CDetectorBase::authority() const {
    const CAttr *a = GetAttrById(kAttrAuthority);
    return a ? a->GetInt() : 0;
}

int CDetectorBase::GetAttr(int attrId, AttrValue *value) {
    CAutoLock g(attrLock_);
    if (!value) return 20;
    const CAttr *a = GetAttrById(attrId);
    if (!a) return 7;
    a->ToAttrValue(*value);
    return 0;
}

int CDetectorBase::CheckParamValue(float min, float max, const AttrValue &value, int32_t format,
                                   const WString &enumName) const {
    if (!enumName.empty() || format == kFormatSwitch) {
        if (value.type != kValueInt || enumName.empty()) return 0;
        if (!enums_ || !enums_->IsValidValue(enumName, value.intValue, roundInt(min), roundInt(max))) return 20;
        return 0;
    }
    const size_t textLength = strnlen(value.text, sizeof value.text);
    switch (format) {
    case kFormatNumber:
        if (value.type == kValueInt) return value.intValue >= roundInt(min) && value.intValue <= roundInt(max) ? 0 : 20;
        if (value.type == kValueFloat) return value.floatValue > max || value.floatValue < min ? 20 : 0;
        if (value.type == kValueText)
            return int64_t(textLength) >= roundInt(min) && int64_t(textLength) <= roundInt(max) ? 0 : 20;
        return 0;
    case kFormatPath: {
        if (value.type != kValueText) return 0;
        const WString w = AnsiToWString(std::string(value.text, textLength).c_str());
        return IsValidPath(w.c_str()) && w.size() <= 260 ? 0 : 20;
    }
    case kFormatIp: {
        if (value.type != kValueText) return 0;
        const WString w = AnsiToWString(std::string(value.text, textLength).c_str());
        return IsValidIpAddress(w.c_str()) ? 0 : 20;
    }
    default: return 0;
    }
}

int CDetectorBase::SetAttr(int attrId, const AttrValue *value) {
    CAutoLock g(attrLock_);
    if (!value) {
        if (log_) log_->debug(u"SetAttr failed, Parameter can not be null, AttrID = %d", attrId);
        return 20;
    }
    CAttr *a = GetAttrById(attrId);
    if (!a) {
        if (log_) log_->debug(u"SetAttr failed, AttrID can not be found, AttrName = %d", attrId);
        return 7;
    }
    if (a->access() != kAccessWrite) {
        if (log_) log_->debug(u"SetAttr failed, Attr is not writable, AttrName = %s", a->name());
        return 8;
    }
    if (ToPublicValueType(a->dataType()) != value->type) {
        if (log_) log_->debug(u"SetAttr failed, Parameter type not match, AttrName = %s", a->name());
        return 19;
    }
    if (int rc = CheckParamValue(float(a->min()), float(a->max()), *value, a->format(), a->enumName())) {
        if (log_) log_->debug(u"SetAttr failed, Parameter value is invalid, AttrName = %s", a->name());
        return rc;
    }
    SetAttrFromValue(*value, *a);
    if (a->group() == kAttrConfig && log_) log_->debug(u"Write config item, AttrName = %s", a->name());
    return 0;
}

void CDetectorBase::SetDetectorState(int32_t state) {
    CAttr *a = GetAttrById(kAttrState);
    if (!a) return;
    const int32_t old = a->GetInt();
    if (state == old) return;
    if (state == kStateReady && fsm_ && fsm_->IsInitialized() && fsm_->CurrentState() != 2) {
        readyPending_ = true;
        return;
    }
    a->SetInt(state);
    readyPending_ = false;
    WString oldName, newName;
    if (enums_ && log_ && enums_->GetItemName(u"Enm_DetectorState", old, oldName) &&
        enums_->GetItemName(u"Enm_DetectorState", state, newName) && oldName.size() >= 4 && newName.size() >= 4)
        log_->info(u"%s", u"State changed from " + oldName.substr(4) + u" to " + newName.substr(4));
}

int CDetectorBase::ApplyPendingReady() {
    if (readyPending_) SetDetectorState(kStateReady);
    return 0;
}

void CDetectorBase::SetConnState(int32_t state) {
    if (CAttr *a = GetAttrById(kAttrConnState)) a->SetInt(state);
}

bool CDetectorBase::InitProductInfo(int32_t productNo) {
    const FpdProductInfo *p = products_ ? products_->Find(productNo) : nullptr;
    if (!p) return false;
    auto setInt = [this](int id, int32_t v) {
        if (CAttr *a = GetAttrById(id)) a->SetInt(v);
    };
    auto setText = [this](int id, const WString &v) {
        if (CAttr *a = GetAttrById(id)) a->SetString(v);
    };
    setText(1001, p->key);
    setText(1002, p->model);
    setInt(1003, p->fullWidth);
    setInt(1004, p->fullHeight);
    setInt(1007, p->bytesPerPacket);
    setInt(1009, p->dummyTop);
    setInt(1010, p->dummyBottom);
    setInt(1011, p->dummyLeft);
    setInt(1012, p->dummyRight);
    setInt(1016, p->gateSize);
    setInt(1017, p->gateEdge);
    setInt(1005, p->pixelSize);
    setInt(1006, p->bitDepth);
    setInt(1008, p->totalPackets);
    setInt(1015, p->reXferMode);
    setInt(1013, p->driveMode);
    return true;
}

bool CDetectorBase::UpdateImageSize(int32_t productNo, int32_t binning, int32_t zoom) {
    const FpdProductInfo *p = products_ ? products_->Find(productNo) : nullptr;
    if (!p || !p->binningModes.count(binning) || !p->zoomModes.count(zoom)) return false;
    if (binning < 0 || binning > 3) return false;
    const int32_t w = p->fullWidth / (binning + 1), h = p->fullHeight / (binning + 1);
    int32_t ww, wh;
    switch (zoom) {
    case 0: ww = w, wh = h; break;
    case 1: ww = 1024, wh = 640; break;
    case 2: ww = 1024, wh = 320; break;
    case 3: ww = 1024, wh = 4; break;
    case 4: ww = 1024, wh = 2; break;
    case 5: ww = 1024, wh = 1; break;
    case 6: ww = 512, wh = 512; break;
    case 7: ww = 256, wh = 256; break;
    case 11: ww = 1024, wh = 1024; break;
    default: return false;
    }
    if (ww > w || wh > h) return false;
    if (CAttr *a = GetAttrById(kAttrWidth)) a->SetInt(ww);
    if (CAttr *a = GetAttrById(kAttrHeight)) a->SetInt(wh);
    return true;
}

// ---- commands -------------------------------------------------------------------------

int CDetectorBase::ReadVtMap(CmdParam *params, int count) {
    if (!(authority() & kAuthorityFactoryConfig)) return 8;
    if (count != 1 || !params) return 18;
    if (params[0].kind != kParamDataBlock) return 19;
    const CDataBlock &block = vtMap_.blocks.front();
    if (params[0].dataLength < block.length || (params[0].dataLength > 0 && !params[0].data)) return 20;
    std::memset(params[0].data, 0, params[0].dataLength);
    if (block.length) std::memcpy(params[0].data, block.data, block.length);
    return 0;
}

int CDetectorBase::WriteVtMap(CmdParam *params, int count) {
    if (!(authority() & kAuthorityFactoryConfig)) return 8;
    if (count != 1 || !params) return 18;
    if (params[0].kind != kParamDataBlock) return 19;
    if (params[0].dataLength > 0 && !params[0].data) return 20;
    vtMap_.blocks.front() = CDataBlock(params[0].data, params[0].dataLength);
    return vtMap_.SaveChecked(workDir_ + u"VtMap");
}

void CDetectorBase::logInvokeResult(const WString &cmdName, int rc) {
    if (!log_) return;
    if (rc == 1) {
        log_->always(u"Invoke returned, Cmd = %s, Task is pending", cmdName);
    } else if (rc == 0) {
        log_->always(u"Invoke completed, Cmd = %s", cmdName);
    } else {
        const ErrorInfo *e = errors_ ? errors_->Find(rc) : nullptr;
        log_->always(u"Invoke failed, Cmd = %s, ErrorCode = '%d', ErrorDescription: %s", cmdName, rc,
                     e ? e->description : WString());
    }
}

int CDetectorBase::Invoke(int cmdId, CmdParam *params, int count) {
    CAutoLock g(cmdLock_);
    const bool known = cmds_ && cmds_->Table().count(cmdId);
    const WString name = known ? cmds_->GetCmdName(cmdId) : FormatWString(u"%d", cmdId);
    if (!log_) return 7;
    log_->always(u"-------------- Invoke task started, Cmd = %s --------------", name);
    if (!known) {
        log_->always(u"Invoke failed, Command can not be found, Cmd = %s", name);
        return 7;
    }
    const std::vector<CmdParamInfo> &descs = cmds_->Table().at(cmdId).params;
    if (count != int(descs.size())) {
        log_->always(u"Invoke failed, Parameter count not match, Cmd = %s", name);
        return 18;
    }
    if (count > 0 && !params) {
        log_->always(u"Invoke failed, Parameter can not be null, Cmd = %s", name);
        return 20;
    }
    for (int i = 0; i < count; ++i) {
        if (params[i].kind != kParamValue) continue;
        const CmdParamInfo &d = descs[size_t(i)];
        if (params[i].value.type != uint32_t(d.valueType)) {
            log_->always(u"Invoke failed, Parameter type not match, Cmd = %s, ParamIndex = %d", name, i);
            return 19;
        }
        if (CheckParamValue(d.min, d.max, params[i].value, d.format, d.enumName)) {
            log_->always(u"Invoke failed, Parameter value is invalid, Cmd = %s, ParamIndex = %d", name, i);
            return 20;
        }
    }
    const int32_t rights = authority();
    int rc;
    switch (cmdId) {
    case kCmdReadVtMap: rc = ReadVtMap(params, count); break;
    case kCmdWriteVtMap: rc = WriteVtMap(params, count); break;
    case kCmdWriteFactoryRom:
        if (!(rights & kAuthorityWriteSN)) {
            const CAttr *sn = GetAttrById(kAttrFromSerialNo), *snW = GetAttrById(kAttrFromSerialNoW);
            if ((sn ? sn->GetString() : WString()) != (snW ? snW->GetString() : WString())) {
                log_->always(u"Invoke failed, No permitted to write detector SN");
                return 8;
            }
            if (!(rights & kAuthorityFactoryConfig)) {
                log_->always(u"Invoke failed, No permitted to write factory config");
                return 8;
            }
        }
        rc = DoInvoke(cmdId, params, count);
        break;
    case kCmdWriteUserRom:
        if (!(rights & kAuthorityUserDetConfig)) {
            log_->always(u"Invoke failed, No permitted to write user ROM");
            return 8;
        }
        rc = DoInvoke(cmdId, params, count);
        break;
    case kCmdSetCaliSubset: {
        const size_t subset = count > 0 ? AnsiToWString(std::string(params[0].value.text,
                                                                    strnlen(params[0].value.text, 512)).c_str()).size()
                                        : 0;
        if (workDir_.size() + subset > size_t(kSubsetPathLimit)) {
            log_->always(u"Invoke failed, CaliSubset name too long to set, Cmd = Cmd_SetCaliSubset");
            return 43;
        }
        rc = DoInvoke(cmdId, params, count);
        break;
    }
    default: rc = DoInvoke(cmdId, params, count); break;
    }
    logInvokeResult(name, rc);
    return rc;
}

int CDetectorBase::Abort() {
    if (log_) log_->info(u"Abort Task called");
    return AbortTransaction();
}

// ---- enumerations ---------------------------------------------------------------------

int CDetectorBase::GetAttrCount(int *count) {
    if (!count) return 20;
    *count = attrs_ ? attrs_->Count() : 0;
    return 0;
}

int CDetectorBase::GetAttrIdList(int *ids, int count) {
    if (!ids) return 20;
    const std::vector<int> list = attrs_ ? attrs_->Ids() : std::vector<int>();
    if (count != int(list.size())) return 20;
    std::copy(list.begin(), list.end(), ids);
    return 0;
}

int CDetectorBase::GetAttrInfo(int attrId, AttrInfo *info) {
    if (!info) return 20;
    const CAttr *a = GetAttrById(attrId);
    if (!a) return 7;
    std::memset(info, 0, sizeof *info);
    info->id = a->id();
    info->valueType = int32_t(ToPublicValueType(a->dataType()));
    info->isConfig = a->group() == kAttrConfig;
    info->writable = a->access() == kAccessWrite;
    info->isEnum = a->dataType() == kTypeEnum;
    info->precision = a->Precision.Get();
    info->min = float(a->min());
    info->max = float(a->max());
    copyText(info->section, sizeof info->section, a->section());
    copyText(info->name, sizeof info->name, a->name());
    copyText(info->displayName, sizeof info->displayName, a->DisplayName.Get());
    copyText(info->unit, sizeof info->unit, a->Unit.Get());
    copyText(info->description, sizeof info->description, a->Description.Get());
    copyText(info->enumName, sizeof info->enumName, a->enumName());
    info->format = a->format();
    return 0;
}

int CDetectorBase::GetCmdCount(int *count) {
    if (!count) return 20;
    *count = cmds_ ? int(cmds_->Table().size()) : 0;
    return 0;
}

int CDetectorBase::GetCmdList(CmdInfo *list, int count) {
    if (!list || !cmds_ || count != int(cmds_->Table().size())) return 20;
    for (const auto &entry : cmds_->Table()) {
        std::memset(list, 0, sizeof *list);
        list->id = entry.first;
        copyText(list->name, sizeof list->name, entry.second.name);
        ++list;
    }
    return 0;
}

int CDetectorBase::GetCmdParamCount(int cmdId, int *count) {
    if (!count) return 20;
    if (!cmds_ || !cmds_->Table().count(cmdId)) return 7;
    *count = int(cmds_->Table().at(cmdId).params.size());
    return 0;
}

int CDetectorBase::GetCmdParamInfo(int cmdId, CmdParamDesc *list, int count) {
    if (!list) return 20;
    if (!cmds_ || !cmds_->Table().count(cmdId)) return 7;
    const auto &params = cmds_->Table().at(cmdId).params;
    if (count != int(params.size())) return 20;
    for (const CmdParamInfo &p : params) {
        std::memset(list, 0, sizeof *list);
        list->valueType = p.valueType;
        list->kind = p.kind;
        list->hasEnum = p.hasEnum;
        list->min = p.min;
        list->max = p.max;
        copyText(list->name, sizeof list->name, p.name);
        copyText(list->enumName, sizeof list->enumName, p.enumName);
        list->format = p.format;
        ++list;
    }
    return 0;
}

// ---- image output ---------------------------------------------------------------------

bool CDetectorBase::CanOutputImage() {
    const CAttr *option = GetAttrById(kAttrCurrentCorrectOption);
    return (option && IsFullyCorrected(uint32_t(option->GetInt()))) || (authority() & kAuthorityRawImage);
}

void CDetectorBase::checkCorrection(FpdImageRecord &record, const CFpdImage16 &image) {
    const AttrValue *flag = image.properties.Find(kImageTagCorrectFlag);
    const uint32_t flags = flag && flag->type == kValueInt ? uint32_t(flag->intValue) : 0;
    if (IsFullyCorrected(flags) || (authority() & kAuthorityRawImage)) return;
    if (log_) log_->warn(u"Correction option not be full selected, image quality may not good.");
    auto *pixels = static_cast<uint16_t *>(record.pixels);
    const size_t n = size_t(record.width) * record.height;
    for (size_t i = 0; pixels && i < n; ++i) pixels[i] &= 0xFF00;
}

FpdImageRecord CDetectorBase::imageRecord(CFpdImage16 &image) {
    FpdImageRecord record{};
    record.width = image.width;
    record.height = image.height;
    record.bytesPerPixel = 2;
    record.pixels = image.pixels;
    image.properties.RefreshFlatView();
    record.propertyCount = uint32_t(image.properties.count);
    record.properties = image.properties.first;
    checkCorrection(record, image);
    return record;
}

bool CDetectorBase::OutputImage() {
    bool handed = false;
    {
        std::unique_lock<std::timed_mutex> output(outputLock_);
        handed = outputFront(output);
    }
    if (handed) ImageOutput();
    return handed;
}

bool CDetectorBase::outputFront(std::unique_lock<std::timed_mutex> &) {
    struct Notify {
        CDetectorBase &d;
        ~Notify() {
            if (d.discardOutput_.exchange(false)) d.images_.Clear();
            d.outputDone_.notify_all();
        }
    } notify{*this};
    if (discardOutput_.exchange(false)) {
        images_.Clear();
        return true;
    }
    if (!AlwaysTrue()) return images_.PopFront();
    CFpdImage16 *image = images_.Front();
    if (!image) return true;
    DBTimeStamp now;
    if (clock_) {
        now = clock_();
    } else {
        now.SetNow();
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d:%02d:%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    image->properties.SetTextProperty(kTagDateTime, text);
    FpdImageRecord record = imageRecord(*image);
    const int32_t eventId = image->kind == 1 ? 1002 : image->kind == 2 ? 1012 : 1001;
    if (log_) log_->info(u"Before image callback");
    const uint32_t start = GetTickCount32();
    handing_ = true;
    if (events_) events_->FireEvent(eventId, nullptr, 0, 0, &record, int32_t(sizeof record));
    handing_ = false;
    const uint32_t cost = GetTickCount32() - start;
    if (cost > kImageCallbackWarnMs && log_) log_->warn(u"Image callback cost:%u", cost);
    if (log_) log_->info(u"After image callback");
    return images_.PopFront();
}

int CDetectorBase::LoadTemporaryDefectFile(const WString &folder, int32_t index) {
    if (!calibration_) return 5;
    char16_t temporary[512] = {};
    if (int rc = calibration_->GetDefectTemporaryFilePath(temporary)) return rc;
    temporary[511] = 0;
    const WString name = FormatWString(u"%d.dff", index + 1);
    const WString target = AppendPathSeparator(temporary);
    const WString source = AppendPathSeparator(folder);
    if (source != target) {
        CreateDirectories(target.c_str());
        if (log_) log_->debug(u"Start LoadTemporaryDefectFile: copy from '%s' to '%s'", source + name, target + name);
        if (!CopyFileOverwrite(source + name, target + name)) {
            if (log_) log_->debug(u"LoadTemporaryDefectFile: Copy file failed");
            return 12;
        }
    }
    const CAttr *wa = GetAttrById(kAttrWidth), *ha = GetAttrById(kAttrHeight);
    const int width = wa ? wa->GetInt() : 0, height = ha ? ha->GetInt() : 0;
    if (width <= 0 || height <= 0 || width > CFpdImage16::kMaxSide || height > CFpdImage16::kMaxSide) {
        if (log_) log_->debug(u"LoadTemporaryDefectFile: Load file data failed");
        return 12;
    }
    std::vector<uint16_t> pixels(size_t(width) * size_t(height), 0);
    FrameInfo info{};
    if (calibration_->LoadTemporaryDefectData(index, pixels.data(), int(pixels.size() * 2), &info) != 0) {
        if (log_) log_->debug(u"LoadTemporaryDefectFile: Load file data failed");
        return 12;
    }
    CFpdImage16 image(uint16_t(width), uint16_t(height), pixels.data());
    image.kind = 0;
    image.properties.SetTextProperty(kTagMaker, "Talvik");
    const CAttr *model = GetAttrById(1002);
    image.properties.SetTextProperty(kTagModel, WStringToString(model ? model->GetString() : WString()).c_str());
    image.properties.SetIntProperty(kImageTagCorrectFlag, int32_t(info.actualCorrection));
    image.properties.SetIntProperty(kImageTagAvgValue, info.averageValue);
    image.properties.SetIntProperty(kImageTagCenterValue, info.centreAverage);
    FpdImageRecord record = imageRecord(image);
    if (log_) log_->debug(u"Before image callback");
    if (events_) events_->FireEvent(1001, nullptr, 0, 0, &record, int32_t(sizeof record));
    if (log_) log_->debug(u"After image callback");
    return 0;
}

bool CDetectorBase::WaitImagesOutput(uint32_t ms) {
    // Bounded also while the host holds the image it is being given.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::timed_mutex> output(outputLock_, deadline);
    if (!output.owns_lock()) return false;
    return outputDone_.wait_until(output, deadline, [this] { return images_.IsEmpty(); });
}

bool CDetectorBase::ImagesOutput() {
    std::unique_lock<std::timed_mutex> output(outputLock_, std::try_to_lock);
    return output.owns_lock() && images_.IsEmpty();
}

void CDetectorBase::DiscardOutputImages() {
    // While an image is with the host the list is emptied as it returns; none is handed after.
    discardOutput_ = true;
    std::unique_lock<std::timed_mutex> output(outputLock_, std::defer_lock);
    while (!output.try_lock_for(std::chrono::milliseconds(10)))
        if (handing_) return;
    discardOutput_ = false;
    images_.Clear();
    outputDone_.notify_all();
}

bool CDetectorBase::PushOutputImage(const CFpdImage16 &image, int32_t imageId) {
    const int32_t rc = returnSwitch_ ? returnSwitch_->ReturnImage(image, 0) : kReturnRefused;
    switch (rc) {
    case kReturnStored: std::this_thread::yield(); return true;
    case kReturnReceived:
        if (log_) log_->warn(u"***frame:%d has been received", imageId);
        return true;
    case kReturnRepeated:
        if (log_) log_->warn(u"***frame:%d is repetitive", imageId);
        return true;
    default:
        if (log_) log_->warn(u"Callback image buffer capacity exceed while push last image");
        return false;
    }
}

}  // namespace fpd
