/*
 * Gives callers a single abstract interface for making, loading, editing and saving a template
 * data file, and one implementation that keeps the file in an owned container next to its path and
 * kind number. Header values are addressed by field id, which the implementation turns into a byte
 * offset for the held kind, while bulk data is addressed by block index. The container, path and
 * kind describe one file together, so code that replaces one of them has to keep the other two in
 * step.
 */
#pragma once
// One interface over the six kinds of template data files of the portable engine: the
// container of the kind with its type tag and blocks, kind-neutral header field ids, and the
// data blocks.
#include <cstdint>
#include <memory>
#include <string>

#include "fpd/FpdFile.h"

namespace fpd::portable {

// The values start at 1, so the 0 that a fresh object holds as its kind matches none of them.
// Create takes a plain uint32_t, so the compiler does not keep other numbers out.
enum DataFileKind : uint32_t {
    kFileOffset = 1, kFileGain = 2, kFileDefect = 3, kFileGainFrames = 4, kFileDefectFrames = 5, kFileLag2 = 6
};

class DataFileWithHeader {
public:
    // Virtual so that deleting through this interface also runs the destructor of the
    // implementation, which frees its container.
    virtual ~DataFileWithHeader() = default;
    virtual bool Create(uint32_t kind) = 0;
    virtual void Close() = 0;
    virtual bool Load(const std::string &path) = 0;
    virtual bool Save(bool stampTime) = 0;
    virtual bool SaveAs(const std::string &path, bool stampTime) = 0;
    virtual bool IsUnsaved() const = 0;
    // This form has no way to report failure; where a missing field must be told apart from a
    // stored value, use the bool form with the out parameter. The same holds for the word, dword,
    // target and text pairs.
    virtual uint8_t GetByte(uint32_t id) const = 0;
    virtual bool GetByteField(uint8_t &out, uint32_t id) const = 0;
    virtual bool SetByteField(uint8_t value, uint32_t id) = 0;
    virtual uint16_t GetWord(uint32_t id) const = 0;
    virtual bool GetWordField(uint16_t &out, uint32_t id) const = 0;
    virtual bool SetWordField(uint16_t value, uint32_t id) = 0;
    virtual uint32_t GetDword(uint32_t id) const = 0;
    virtual bool GetDwordField(uint32_t &out, uint32_t id) const = 0;
    virtual bool SetDwordField(uint32_t value, uint32_t id) = 0;
    virtual uint16_t GetTarget(uint32_t size, uint32_t index) const = 0;
    virtual bool GetTargetField(uint16_t &out, uint32_t size, uint32_t index) const = 0;
    virtual bool SetTargetField(uint16_t value, uint32_t size, uint32_t index) = 0;
    virtual std::string GetText(uint32_t id) const = 0;
    virtual bool GetTextField(std::string &out, uint32_t id) const = 0;
    virtual bool SetTextField(const std::string &text, uint32_t id) = 0;
    virtual uint64_t GetBlockLength(uint32_t index) const = 0;
    virtual uint8_t *GetBlockData(uint32_t index) const = 0;
    virtual bool WriteBlock(const void *source, uint64_t length, uint32_t index, uint64_t position) = 0;
    virtual bool ResizeBlock(uint64_t length, uint8_t **outData, uint32_t index, bool create) = 0;
};

class DataFileWithHeaderBySdkTemplate : public DataFileWithHeader {
public:
    bool Create(uint32_t kind) override;
    void Close() override;
    bool Load(const std::string &path) override;
    bool Save(bool stampTime) override;
    bool SaveAs(const std::string &path, bool stampTime) override;
    // Looks at the path alone, not at edits: with no container it is false, with a container and
    // an empty path true, and with a path set false even if fields have changed since.
    bool IsUnsaved() const override { return container_ && path_.empty(); }
    uint8_t GetByte(uint32_t id) const override;
    bool GetByteField(uint8_t &out, uint32_t id) const override;
    bool SetByteField(uint8_t value, uint32_t id) override;
    uint16_t GetWord(uint32_t id) const override;
    bool GetWordField(uint16_t &out, uint32_t id) const override;
    bool SetWordField(uint16_t value, uint32_t id) override;
    uint32_t GetDword(uint32_t id) const override;
    bool GetDwordField(uint32_t &out, uint32_t id) const override;
    bool SetDwordField(uint32_t value, uint32_t id) override;
    uint16_t GetTarget(uint32_t size, uint32_t index) const override;
    bool GetTargetField(uint16_t &out, uint32_t size, uint32_t index) const override;
    bool SetTargetField(uint16_t value, uint32_t size, uint32_t index) override;
    std::string GetText(uint32_t) const override { return std::string(); }
    // Text cannot be read back through this class: the call fails for each id and leaves the
    // output string as it was.
    bool GetTextField(std::string &, uint32_t) const override { return false; }
    bool SetTextField(const std::string &text, uint32_t id) override;
    uint64_t GetBlockLength(uint32_t index) const override;
    uint8_t *GetBlockData(uint32_t index) const override;
    bool WriteBlock(const void *source, uint64_t length, uint32_t index, uint64_t position) override;
    bool ResizeBlock(uint64_t length, uint8_t **outData, uint32_t index, bool create) override;
    // Not part of the interface, so it can be reached only through this class or one derived from
    // it.
    virtual bool GetBlock(CDataBlock *&out, uint32_t index, bool create);

    uint32_t Kind() const { return kind_; }
    const std::string &Path() const { return path_; }
    // Borrowed pointer, null when no container is held; the object keeps ownership, so callers
    // must not delete it or use it after the container is replaced or the object destroyed.
    CFpdFileBase *Container() const { return container_.get(); }

    // Header offset of a field id of the held kind; -1 when the kind does not map it.
    int ByteOffset(uint32_t id) const;
    int WordOffset(uint32_t id) const;
    // Takes the direction of the access as well as the id, so pass forWrite to match what is done
    // with the offset, and test for -1 before using it.
    int DwordOffset(uint32_t id, bool forWrite) const;

private:
    // Sole owner of the container, which also makes the class impossible to copy.
    std::unique_ptr<CFpdFileBase> container_;
    std::string path_;
    uint32_t kind_ = 0;
};

}  // namespace fpd::portable
