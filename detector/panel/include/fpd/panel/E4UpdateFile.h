#pragma once
// Files prepared for the panel and asked of it: a firmware image or a correction file is
// staged in "<work folder>/update", announced, and fetched by the panel after a download
// request; an upload request asks the panel to send a file to the host. The parsers of
// uploaded files (custom-file containers, raw correction files) live here as well.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fpd/SdkPort.h"
#include "fpd/e4/E4Requests.h"

namespace fpd {

// folder and name joined by '/' unless the folder ends with a separator.
std::string JoinPath(const std::string &folder, const std::string &name);

// What staging needs of the detector object.
class IE4UpdateFileOwner {
public:
    virtual ~IE4UpdateFileOwner() = default;
    virtual std::string UpdateWorkFolder() const = 0;
    // The serial number of the configuration read last, trimmed.
    virtual std::string UpdateSerial() const = 0;
    virtual bool SendUpdateRequest(e4::CE4Request &request) = 0;
    // Empties the response ring only / the whole acknowledgement wait.
    virtual void ClearUpdateResponses() = 0;
    virtual void ClearUpdateAcks() = 0;
    virtual void ResetUpdateProgress() = 0;
    virtual void SetUpdateProgress(int percent) = 0;
    virtual WString UpdateText(int attrId) const = 0;
    virtual int UpdateInt(int attrId) const = 0;
    // The calibration module's defect template merge over a 512-character path buffer.
    virtual int MergeDefectTemplate(char16_t (&path)[512]) = 0;
    // level: 0 debug, 1 info, 2 always.
    virtual void UpdateLog(int level, const WString &text) = 0;
};

class CE4UpdateFile {
public:
    explicit CE4UpdateFile(IE4UpdateFileOwner &owner) : owner_(owner) {}

    uint8_t Cmd() const { return cmd_; }
    void SetCmd(uint8_t cmd) { cmd_ = cmd; }
    int32_t FileType() const { return fileType_; }
    void SetFileType(int32_t type) { fileType_ = type; }
    uint8_t Device() const { return device_; }
    void SetDevice(uint8_t device) { device_ = device; }
    // The staged file as the panel is told it: relative to the update folder, '\' separated.
    const std::string &StagedName() const { return stagedName_; }

    // "<work folder>update" and "<work folder>upload".
    std::string UpdateFolder() const;
    std::string UploadFolder() const;
    // "correction.gn", "correction.dft", "correction.lag" for types 2, 4, 5; else empty.
    static std::string CorrectionFileName(int32_t type);

    // 0 announced; 12 no such file; 22 not sent; the package's load or target error.
    int StageFirmware(e4::UpgradeDesc &desc, const std::string &packagePath);
    // detectorForm: the source is already in the panel's form (copied, a defect file merged
    // first). 0 announced; 3 the serial number is no safe folder name; 11 copy or write
    // failed; 12 no such file; 14, 15, 19 conversion errors; the module's error; 22 not sent.
    int StageCorrectionFile(e4::UpgradeDesc &desc, bool detectorForm, const std::string &source);
    // 0 sent, 22 not.
    int SendDownloadRequest();
    bool RequestUpload(uint8_t index, const WString &fileName);
    // Writes the panel's form of a correction template: 0, 11, 14, 15, 19 or the module's error.
    int ConvertCorrectionFile(const std::string &source, const std::string &destination, int32_t type);

private:
    void beginStaging();

    IE4UpdateFileOwner &owner_;
    uint8_t cmd_ = 0;
    int32_t fileType_ = 0;
    uint8_t device_ = 0xFF;
    std::string stagedName_;
};

// The 518-byte record that starts a download: the file name (the last '\' or '/' component),
// the local path, four zero bytes and the file type.
#pragma pack(push, 1)
struct E4TransferRecord {
    char fileName[256];
    char localPath[256];
    uint32_t zero;
    uint16_t fileType;
};
#pragma pack(pop)
static_assert(sizeof(E4TransferRecord) == 518, "transfer record size");
static_assert(offsetof(E4TransferRecord, localPath) == 256, "transfer record path");
static_assert(offsetof(E4TransferRecord, fileType) == 516, "transfer record type");
E4TransferRecord MakeTransferRecord(const std::string &localPath, uint16_t fileType);

// Unpacks a custom-file container into targetFolder: -1 no data, -2 no container of whole
// triples, -3 an entry name that is no safe file name, -4 a file not written; 0 done (also for
// data that is no container).
int ParseCustomFile(const std::string &targetFolder, const uint8_t *data, size_t length);
// Saves an uploaded correction file at target in the driver's template form: a container as
// it is, a raw gain (2), defect (4) or lag (5) file converted. 0 or a negative error.
int ParseCorrectionFile(int product, int32_t type, const std::string &target, const uint8_t *data, size_t length,
                        int width, int height);

}  // namespace fpd
