// libFuzzer harness: a worklist answer's identifier, read from its bytes as the association
// delivers it (byte 0 picks the transfer syntax: implicit, explicit little or big endian), into
// the bridge's record.
#include "WorklistRecord.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcistrmb.h"

#include <cstdint>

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
    const DICOMData record = worklistRecord(identifier);
    for (const std::string *text : {&record.patientName, &record.patientID, &record.patientSex,
                                    &record.accessionNumber, &record.studyDate, &record.studyTime,
                                    &record.patientBirthDate})
        if (text->size() > size)
            __builtin_trap();
    return 0;
}
