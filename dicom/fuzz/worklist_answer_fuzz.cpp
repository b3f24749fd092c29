// libFuzzer harness: a worklist answer's identifier, read from its bytes as the association
// delivers it (byte 0 picks the transfer syntax: implicit, explicit little or big endian), into
// the bridge's record. A member comes only from an element of its attribute's value
// representation; its text is at most what the answer holds, or UTF-8 converted from it.
#include "WorklistRecord.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcelem.h"
#include "dcmtk/dcmdata/dcistrmb.h"
#include "dcmtk/oflog/oflog.h"

#include <cstdint>
#include <utility>

namespace {

bool wellFormedUtf8(const std::string &s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);  // the reader's notes on odd answers
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const E_TransferSyntax kSyntaxes[] = {EXS_LittleEndianImplicit, EXS_LittleEndianExplicit,
                                                 EXS_BigEndianExplicit};
    DcmInputBufferStream stream;
    stream.setBuffer(data + 1, offile_off_t(size - 1));
    stream.setEos();
    DcmDataset identifier;
    identifier.transferInit();
    const OFCondition read = identifier.read(stream, kSyntaxes[data[0] % 3], EGL_noChange);
    identifier.transferEnd();
    if (read.bad())
        return 0;
    // What the reader sees of each member before it reads the answer (it may convert the texts).
    const std::pair<DcmTagKey, const std::string DICOMData::*> members[] = {
        {DCM_PatientName, &DICOMData::patientName},   {DCM_PatientID, &DICOMData::patientID},
        {DCM_PatientSex, &DICOMData::patientSex},     {DCM_AccessionNumber, &DICOMData::accessionNumber},
        {DCM_StudyDate, &DICOMData::studyDate},       {DCM_StudyTime, &DICOMData::studyTime},
        {DCM_PatientBirthDate, &DICOMData::patientBirthDate},
    };
    bool ofItsVr[7] = {};
    for (int i = 0; i < 7; ++i) {
        DcmElement *element = nullptr;
        ofItsVr[i] = identifier.findAndGetElement(members[i].first, element).good() && element &&
                     element->ident() == DcmTag(members[i].first).getEVR();
    }
    const DICOMData record = worklistRecord(identifier);
    const bool converted = record.specificCharacterSet == "ISO_IR 192";
    for (int i = 0; i < 7; ++i) {
        const std::string &text = record.*members[i].second;
        if (!ofItsVr[i] && !text.empty())
            __builtin_trap();  // a value of another representation printed as text
        // One byte of any character set is at most three of UTF-8.
        if (text.size() > (converted ? 3 * size : size))
            __builtin_trap();
        if (converted && !wellFormedUtf8(text))
            __builtin_trap();
    }
    return 0;
}
