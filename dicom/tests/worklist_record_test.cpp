// A worklist answer's identifier read into the bridge's record: texts by the answer's own
// character set, and members whose element is not of the attribute's value representation.
#include "WorklistRecord.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcvrlo.h"
#include "dcmtk/dcmdata/dcvrobow.h"

#include <gtest/gtest.h>

namespace {

const char kEsc = '\x1B';

// recordCharset tells how the name came through: "ISO_IR 192" where the record holds UTF-8, empty
// where the answer's bytes were kept.
struct CharsetCase {
    const char *what;
    const char *charset;  // nullptr: none named
    std::string name;     // bytes of the answer
    std::string expected;
    const char *recordCharset;
};

TEST(WorklistRecord, NamesAreReadByTheAnswersOwnCharacterSet)
{
    // ISO 2022 text: ESC $B switches to two-byte JIS characters and ESC (B back to ASCII, which
    // has to happen before the ^ between name parts.
    const std::string jis = std::string("Yamada^Tarou=") + kEsc + "$B;3ED" + kEsc + "(B^" + kEsc + "$BB@O:" + kEsc + "(B";
    // In GB18030 the bytes CD F5 are U+738B, in UTF-8 E7 8E 8B. Bytes that are invalid in a known
    // set give an empty name but still a UTF-8 record, unlike an unknown set, whose bytes stay.
    const CharsetCase cases[] = {
        {"none named: the bytes as they came", nullptr, "\xCD\xF5^\xD0\xA1\xC3\xF7", "\xCD\xF5^\xD0\xA1\xC3\xF7", ""},
        {"GB18030", "GB18030", "\xCD\xF5^\xD0\xA1\xC3\xF7", "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x98\x8E", "ISO_IR 192"},
        {"Latin-1", "ISO_IR 100", "M\xFCller^J\xFCrgen", "M\xC3\xBCller^J\xC3\xBCrgen", "ISO_IR 192"},
        {"UTF-8", "ISO_IR 192", "\xE7\x8E\x8B^\xE5\xB0\x8F", "\xE7\x8E\x8B^\xE5\xB0\x8F", "ISO_IR 192"},
        {"GBK", "GBK", "\xCD\xF5^\xD0\xA1", "\xE7\x8E\x8B^\xE5\xB0\x8F", "ISO_IR 192"},
        {"code extensions the converter lacks: bytes kept", "\\ISO 2022 IR 87", jis, jis, ""},
        {"a set no one knows: bytes kept", "NO SUCH SET", "\xCD\xF5", "\xCD\xF5", ""},
        {"bytes that are no GB18030", "GB18030", "\xFF\xFF\xFF", "", "ISO_IR 192"},
    };
    for (const CharsetCase &c : cases) {
        SCOPED_TRACE(c.what);
        DcmDataset answer;
        // With nullptr the attribute is absent from the answer, not present and empty.
        if (c.charset)
            answer.putAndInsertString(DCM_SpecificCharacterSet, c.charset);
        answer.putAndInsertOFStringArray(DCM_PatientName, OFString(c.name.data(), c.name.size()));
        answer.putAndInsertString(DCM_PatientID, "P1");
        ::testing::internal::CaptureStderr();
        const DICOMData record = worklistRecord(answer);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(record.patientName, c.expected);
        // The plain ASCII ID must survive whatever becomes of the name.
        EXPECT_EQ(record.patientID, "P1");
        EXPECT_EQ(record.specificCharacterSet, c.recordCharset);
    }
}

TEST(WorklistRecord, MemberOfAnotherValueRepresentationIsLeftEmptyWithALogLine)
{
    DcmDataset answer;
    // Built by hand because putAndInsertString() would choose the element class from the tag's
    // usual representation. After a successful insert the dataset owns the element and deletes it.
    auto *date = new DcmOtherByteOtherWord(DcmTag(DCM_StudyDate, EVR_OB));
    const Uint8 bytes[] = {0x53, 0x48, 0x06, 0x00, 0x41, 0x42};
    date->putUint8Array(bytes, sizeof bytes);
    ASSERT_TRUE(answer.insert(date).good());
    // The text is readable as a name, yet it must be refused: the representation decides, not the
    // content.
    auto *name = new DcmLongString(DcmTag(DCM_PatientName, EVR_LO));
    name->putString("Li^Lei");
    ASSERT_TRUE(answer.insert(name).good());
    // Properly typed members beside the refused ones must still be read.
    answer.putAndInsertString(DCM_StudyTime, "083000");
    answer.putAndInsertString(DCM_PatientID, "P7");

    ::testing::internal::CaptureStderr();
    const DICOMData record = worklistRecord(answer);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(record.studyDate, "");
    EXPECT_EQ(record.patientName, "");
    EXPECT_EQ(record.studyTime, "083000");
    EXPECT_EQ(record.patientID, "P7");
    EXPECT_NE(log.find("StudyDate (0008,0020) arrives as OB, not as DA; left empty"), std::string::npos) << log;
    EXPECT_NE(log.find("PatientName (0010,0010) arrives as LO, not as PN; left empty"), std::string::npos) << log;
}

}  // namespace
