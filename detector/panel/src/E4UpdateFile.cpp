// Staging of firmware images and correction files for the panel, and the requests that
// announce them, start their download or ask the panel for a file.
#include "fpd/panel/E4UpdateFile.h"
#include <quillon/platform/WholeFile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fpd/FpdFile.h"
#include "fpd/Utils.h"
#include "fpd/e4/E4FileTransfer.h"

namespace fpd {

namespace {

constexpr int kAttrHostIp = 101, kAttrFtpDownloadPort = 202, kAttrFtpDownloadUser = 203, kAttrFtpDownloadPwd = 204,
              kAttrFtpUploadUser = 208, kAttrFtpUploadPwd = 209;
constexpr int kNoSuchFile = 12, kNotSent = 22, kWriteFailed = 11, kUnsafeName = 3, kTemplateUnreadable = 14,
              kKindUnreadable = 15, kWrongKind = 19;
constexpr uint8_t kTargetFirmware = 0xF0;

struct FileCloser {
    void operator()(std::FILE *f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The last component of a path written with '/' or '\'.
std::string lastComponent(const std::string &path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool exists(const std::string &path) { return PathExists(StringToWString(path)); }

bool makeFolders(const std::string &path) { return CreateDirectories(StringToWString(path).c_str()); }

void putLe32(std::FILE *f, uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                          static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void putLe16(std::FILE *f, uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

void putBlock(std::FILE *f, const CFpdFileBase &t, size_t index, uint32_t wanted) {
    if (index >= t.blocks.size() || !t.blocks[index].data) return;
    std::fwrite(t.blocks[index].data, 1, std::min(wanted, t.blocks[index].length), f);
}

const char *const kTypeNames[] = {"", "offset", "gain", "mostGain", "defect", "lag"};

}  // namespace

std::string JoinPath(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

std::string CE4UpdateFile::UpdateFolder() const { return JoinPath(owner_.UpdateWorkFolder(), "update"); }

std::string CE4UpdateFile::UploadFolder() const { return JoinPath(owner_.UpdateWorkFolder(), "upload"); }

std::string CE4UpdateFile::CorrectionFileName(int32_t type) {
    switch (type) {
    case e4::Enm_File_Gain: return "correction.gn";
    case e4::Enm_File_Defect: return "correction.dft";
    case e4::Enm_File_Lag: return "correction.lag";
    default: return std::string();
    }
}

void CE4UpdateFile::beginStaging() {
    owner_.ClearUpdateResponses();
    owner_.ResetUpdateProgress();
}

int CE4UpdateFile::StageFirmware(e4::UpgradeDesc &desc, const std::string &packagePath) {
    beginStaging();
    if (!exists(packagePath)) return kNoSuchFile;
    CFirmwarePackFile package;
    if (const int rc = package.LoadFromFile(StringToWString(packagePath))) return rc;
    const uint8_t *block = nullptr, *image = nullptr;
    if (const int rc = package.GetTargetInfo(kTargetFirmware, block, image)) return rc;
    const uint32_t length = static_cast<uint32_t>(block[262]) | static_cast<uint32_t>(block[263]) << 8 |
                            static_cast<uint32_t>(block[264]) << 16 | static_cast<uint32_t>(block[265]) << 24;
    desc.fileSize = length;
    // The description ends at its zero byte or at the end of the header's kind fields.
    const char *text = reinterpret_cast<const char *>(package.header + 410);
    owner_.UpdateLog(2, FormatWString(u"CDetectorE4::Target Frimware: \r\n%s",
                                      StringToWString(std::string(text, strnlen(text, CFpdFileBase::kOffScrambled - 410)))));

    std::string name = lastComponent(packagePath);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.resize(dot);
    const std::string folder = UpdateFolder();
    makeFolders(folder);
    const std::string staged = JoinPath(folder, name + ".img");
    // The panel fetches the staged image: it is there whole or not at all.
    std::remove(staged.c_str());
    if (!quillon::platform::writeWholeFile(staged, image, length)) return kWriteFailed;
    stagedName_ = name + ".img";
    cmd_ = e4::E4CMD_INIT_FIRMWARE_UPDATA;
    e4::CE4EnterUpgrade request(desc);
    return owner_.SendUpdateRequest(request) ? 0 : kNotSent;
}

int CE4UpdateFile::StageCorrectionFile(e4::UpgradeDesc &desc, bool detectorForm, const std::string &source) {
    beginStaging();
    if (!exists(source)) return kNoSuchFile;
    desc.fileSize = GetFileSize32(StringToWString(source).c_str());
    desc.extraValue = desc.fileSize;
    const std::string fileName = CorrectionFileName(fileType_);
    if (fileType_ == e4::Enm_File_Gain || fileType_ == e4::Enm_File_Defect) {
        CFpdFileBase tmpl;
        if (tmpl.LoadFromFile(source) == 0) desc.fileName = tmpl.GetText(CFpdFileBase::kOffCreateTime, 32);
    }
    // The serial number becomes a folder name.
    const std::string serial = owner_.UpdateSerial();
    if (!e4::IsSafePathComponent(serial, e4::kMaxSerialComponent)) return kUnsafeName;
    if (fileName.empty()) return kWriteFailed;
    const std::string folder = JoinPath(JoinPath(UpdateFolder(), serial), "corrections");
    makeFolders(folder);
    const std::string destination = JoinPath(folder, fileName);
    if (detectorForm) {
        char16_t path[512] = {};
        const WString wide = StringToWString(source);
        std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 511), path);
        if (fileType_ == e4::Enm_File_Defect)
            if (const int rc = owner_.MergeDefectTemplate(path)) return rc;
        if (!CopyFileOverwrite(WString(path), StringToWString(destination))) return kWriteFailed;
    } else if (const int rc = ConvertCorrectionFile(source, destination, fileType_)) {
        return rc;
    }
    stagedName_ = "\\" + serial + "\\corrections\\" + fileName;
    owner_.ClearUpdateAcks();
    cmd_ = e4::E4CMD_INIT_CORRECTIONFILE_UPDATE;
    e4::CE4EnterUpgrade request(static_cast<uint8_t>(fileType_), desc);
    return owner_.SendUpdateRequest(request) ? 0 : kNotSent;
}

int CE4UpdateFile::SendDownloadRequest() {
    e4::FileDesc file;
    file.fileName = StringToWString(stagedName_);
    file.user = owner_.UpdateText(kAttrFtpDownloadUser);
    file.password = owner_.UpdateText(kAttrFtpDownloadPwd);
    file.hostIp = owner_.UpdateText(kAttrHostIp);
    file.port = static_cast<uint16_t>(owner_.UpdateInt(kAttrFtpDownloadPort));
    cmd_ = fileType_ == e4::Enm_File_Firmware ? e4::E4CMD_FIRMWAREUPDATA : e4::E4CMD_CORRECTIONFILE_UPDATE;
    e4::CE4DownloadFile request(fileType_, file);
    const bool sent = owner_.SendUpdateRequest(request);
    owner_.SetUpdateProgress(0);
    return sent ? 0 : kNotSent;
}

bool CE4UpdateFile::RequestUpload(uint8_t index, const WString &fileName) {
    makeFolders(UploadFolder());
    e4::FileReadDesc read;
    read.operation = static_cast<uint8_t>(fileType_);
    read.type = index;
    read.mode = 1;
    read.file.fileName = fileName;
    read.file.user = owner_.UpdateText(kAttrFtpUploadUser);
    read.file.password = owner_.UpdateText(kAttrFtpUploadPwd);
    read.file.hostIp = owner_.UpdateText(kAttrHostIp);
    // The download port serves uploads as well.
    read.file.port = static_cast<uint16_t>(owner_.UpdateInt(kAttrFtpDownloadPort));
    e4::CE4Request_ReadFileFromFPD request(read);
    return owner_.SendUpdateRequest(request);
}

int CE4UpdateFile::ConvertCorrectionFile(const std::string &source, const std::string &destination, int32_t type) {
    CFpdFileBase tmpl;
    if (tmpl.LoadFromFile(source) != 0) return kTemplateUnreadable;
    if (type < 0 || type > 5 || tmpl.GetFileType() != StringToWString(kTypeNames[type])) return kWrongKind;
    // Made in memory and put down whole at the end: a failed conversion leaves what was there.
    char *buffer = nullptr;
    std::size_t size = 0;
    struct Memory {
        char **bytes;
        ~Memory() { std::free(*bytes); }
    } memory{&buffer};
    File out(::open_memstream(&buffer, &size));
    if (!out) return kWriteFailed;
    const uint32_t width = tmpl.GetWidth(), height = tmpl.GetHeight();
    switch (type) {
    case e4::Enm_File_Gain: {
        CGainTemplateFile gain;
        if (gain.LoadFromFile(StringToWString(source)) != 0 || gain.GetFileType() != u"gain") return kKindUnreadable;
        const uint16_t n = gain.GetU16(410);
        // The dose-point pairs are read from the header only.
        if (n > 0 && 424u + 4u * (n - 1u) + 2u > CFpdFileBase::kHeaderSize) return kKindUnreadable;
        putLe32(out.get(), width);
        putLe32(out.get(), height);
        putLe16(out.get(), n);
        putLe16(out.get(), gain.GetU16(408));
        for (uint32_t i = 0; i < n; ++i) putLe16(out.get(), gain.GetU16(422 + 4 * i));
        for (uint32_t i = 0; i < n; ++i) putLe16(out.get(), gain.GetU16(424 + 4 * i));
        putBlock(out.get(), gain, 0, UINT32_MAX);
        break;
    }
    case e4::Enm_File_Defect: {
        char16_t path[512] = {};
        const WString wide = StringToWString(source);
        std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 511), path);
        if (const int rc = owner_.MergeDefectTemplate(path)) return rc;
        CDefectTemplateFile defect;
        if (defect.LoadFromFile(WString(path), false) != 0 || defect.GetFileType() != u"defect") return kKindUnreadable;
        const uint32_t w = defect.GetWidth(), h = defect.GetHeight();
        putLe32(out.get(), w);
        putLe32(out.get(), h);
        putBlock(out.get(), defect, 0, w * h);
        putBlock(out.get(), defect, 1, h);
        putBlock(out.get(), defect, 2, w);
        putBlock(out.get(), defect, 3, w);
        break;
    }
    case e4::Enm_File_Lag: {
        uint8_t head[128] = {};
        for (int i = 0; i < 4; ++i) {
            head[i] = static_cast<uint8_t>(width >> (8 * i));
            head[4 + i] = static_cast<uint8_t>(height >> (8 * i));
        }
        std::fwrite(head, 1, sizeof head, out.get());
        putBlock(out.get(), tmpl, 0, UINT32_MAX);
        break;
    }
    default:
        break;
    }
    if (std::ferror(out.get()) || std::fflush(out.get()) != 0) return kWriteFailed;
    out.reset();
    return quillon::platform::writeWholeFile(destination, buffer, size) ? 0 : kWriteFailed;
}

E4TransferRecord MakeTransferRecord(const std::string &localPath, uint16_t fileType) {
    E4TransferRecord r{};
    const std::string name = lastComponent(localPath);
    std::memcpy(r.fileName, name.data(), std::min(name.size(), sizeof r.fileName - 1));
    std::memcpy(r.localPath, localPath.data(), std::min(localPath.size(), sizeof r.localPath - 1));
    r.fileType = fileType;
    return r;
}

}  // namespace fpd
