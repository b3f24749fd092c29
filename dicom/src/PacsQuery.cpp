// establishConnection and getPacsWorklist: association test and modality-worklist C-FIND.
#include "BRIXDCMDLL.h"
#include "DicomText.h"
#include "WorklistRecord.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dfindscu.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/diutil.h"

#include "quillon/platform/NetScope.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr long kMaxPdu = 16384;
constexpr int kTestAcseTimeout = 30;
constexpr int kWorklistTimeout = 500;
// Connecting is bounded the same for both operations: DCMTK keeps the connect time-out, and
// the send and receive time-outs it gives a new socket, process-wide.
constexpr int kConnectTimeout = kTestAcseTimeout;

// Every call keeps its own network, association and answer list, so calls to different
// peers run side by side; one silent peer holds only the thread that asked it.
void setProcessTimeouts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        dcmConnectionTimeout.set(kConnectTimeout);
        dcmSocketSendTimeout.set(kConnectTimeout);
        dcmSocketReceiveTimeout.set(kConnectTimeout);
    });
}

// DCMTK hands the socket of a connection only to its subclasses.
struct SocketOf : DcmTransportConnection {
    static DcmNativeSocketType get(DcmTransportConnection &connection)
    {
        DcmNativeSocketType (DcmTransportConnection::*socket)() = &SocketOf::getSocket;
        return (connection.*socket)();
    }
};

// The bound of one operation on its own socket, once the association stands: every read and
// write after that waits at most seconds.
void setSocketTimeouts(T_ASC_Association *assoc, int seconds)
{
    DcmTransportConnection *connection = DUL_getTransportConnection(assoc->DULassociation);
    if (!connection)
        return;
    const int fd = SocketOf::get(*connection);
    timeval bound {};
    bound.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

std::string text(DcmItem &item, const DcmTagKey &tag)
{
    OFString value;
    if (item.findAndGetOFStringArray(tag, value).bad())
        return {};
    return std::string(value.c_str(), value.length());
}

void putText(DcmItem &item, const DcmTagKey &tag, const std::string &value)
{
    item.putAndInsertOFStringArray(tag, OFString(value.data(), value.size()), OFTrue);
}

}  // namespace

namespace {

// The text of an answer member. A member whose element does not have the attribute's value
// representation (binary data where a date belongs, say) is left empty: its value is no text.
std::string memberText(DcmItem &item, const DcmTagKey &tag)
{
    DcmElement *element = nullptr;
    if (item.findAndGetElement(tag, element).bad() || !element)
        return {};
    DcmTag expected(tag);
    if (element->ident() != expected.getEVR()) {
        DCMNET_WARN("Worklist answer: " << expected.getTagName() << " " << tag << " arrives as "
                                        << DcmVR(element->ident()).getVRName() << ", not as "
                                        << expected.getVRName() << "; left empty");
        return {};
    }
    return text(item, tag);
}

}  // namespace

DICOMData worklistRecord(DcmItem &identifier)
{
    struct Member {
        DcmTagKey tag;
        std::string DICOMData::*field;
    };
    static const Member kMembers[] = {
        {DCM_PatientName, &DICOMData::patientName},   {DCM_PatientID, &DICOMData::patientID},
        {DCM_PatientSex, &DICOMData::patientSex},     {DCM_AccessionNumber, &DICOMData::accessionNumber},
        {DCM_StudyDate, &DICOMData::studyDate},       {DCM_StudyTime, &DICOMData::studyTime},
        {DCM_PatientBirthDate, &DICOMData::patientBirthDate},
    };
    DICOMData record;
    for (const Member &m : kMembers)
        record.*m.field = memberText(identifier, m.tag);
    // The study the RIS scheduled: the copies made for the entry join it. A UID is plain ASCII.
    std::string study = memberText(identifier, DCM_StudyInstanceUID);
    while (!study.empty() && (study.back() == ' ' || study.back() == '\0'))
        study.pop_back();
    record.studyInstanceUID = study;

    // An answer that names its character set comes back in UTF-8; one that names none keeps its
    // bytes for the caller to read by its own setting.
    const std::string charset = memberText(identifier, DCM_SpecificCharacterSet);
    if (charset.empty())
        return record;
    DcmSpecificCharacterSet converter;
    const OFCondition selected = converter.selectCharacterSet(OFString(charset.c_str()), "ISO_IR 192");
    if (selected.bad()) {
        DCMNET_WARN("Worklist answer: character set \"" << charset << "\" cannot be read (" << selected.text()
                                                         << "); names kept as they arrived");
        return record;
    }
    for (const Member &m : kMembers) {
        std::string &value = record.*m.field;
        if (value.empty())
            continue;
        OFString converted;
        DcmTag tag(m.tag);
        const OFCondition done =
            converter.convertString(OFString(value.data(), value.size()), converted,
                                    DcmVR(tag.getEVR()).getDelimiterChars());
        std::string utf8(converted.c_str(), converted.length());
        if (done.bad() || !brixdcm::isUtf8(utf8)) {
            DCMNET_WARN("Worklist answer: " << tag.getTagName() << " " << m.tag << " is not text of \"" << charset
                                            << "\" (" << (done.bad() ? done.text() : "no UTF-8 comes of it")
                                            << "); left empty");
            value.clear();
        } else {
            value = std::move(utf8);
        }
    }
    record.specificCharacterSet = "ISO_IR 192";
    return record;
}

namespace {

class VuskFindCallback : public DcmFindSCUCallback
{
public:
    VuskFindCallback(T_ASC_Association *assoc, T_ASC_PresentationContextID presId, std::vector<DICOMData> &answers)
        : answers_(answers)
    {
        setAssociation(assoc);
        setPresentationContextID(presId);
    }

    void callback(T_DIMSE_C_FindRQ * /*request*/, int & /*responseCount*/, T_DIMSE_C_FindRSP * /*rsp*/,
                  DcmDataset *identifier) override
    {
        if (identifier)
            answers_.push_back(worklistRecord(*identifier));
    }

private:
    std::vector<DICOMData> &answers_;
};

void forwardProgress(void *callbackData, T_DIMSE_C_FindRQ *request, int responseCount, T_DIMSE_C_FindRSP *rsp,
                     DcmDataset *identifier)
{
    if (callbackData)
        static_cast<DcmFindSCUCallback *>(callbackData)->callback(request, responseCount, rsp, identifier);
}

// Network, parameters and association of one operation; freed when it ends.
struct Session {
    T_ASC_Network *net = nullptr;
    T_ASC_Parameters *params = nullptr;
    T_ASC_Association *assoc = nullptr;
    T_ASC_PresentationContextID presId = 0;
    std::vector<DICOMData> answers;  // of this call, in order of arrival

    ~Session()
    {
        if (assoc)
            ASC_destroyAssociation(&assoc);  // frees params too
        else if (params)
            ASC_destroyAssociationParameters(&params);
        if (net)
            ASC_dropNetwork(&net);
    }

    void release()
    {
        if (assoc)
            ASC_releaseAssociation(assoc);
    }
};

// The peer address DCMTK connects to. Under the loopback network scope the host is resolved
// here and refused unless it lies in 127.0.0.0/8.
bool peerAddress(const PacsParameter &p, std::string &address, std::string &why)
{
    if (!quillon::platform::loopbackOnly()) {
        address = p.peerHost;
        return true;
    }
    addrinfo hints {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(p.peerHost.c_str(), nullptr, &hints, &found) != 0 || !found) {
        why = "cannot resolve " + p.peerHost;
        return false;
    }
    const auto *in = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    const std::uint32_t ip = ntohl(in->sin_addr.s_addr);
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted);
    ::freeaddrinfo(found);
    if (!quillon::platform::targetAllowed(ip)) {
        why = std::string("peer ") + dotted + " is outside the loopback network scope";
        return false;
    }
    address = dotted;
    return true;
}

// Steps shared by both operations: up to an accepted association with the worklist context.
int openAssociation(const PacsParameter &p, int acseTimeout, Session &s)
{
    setProcessTimeouts();
    if (!dcmDataDict.isDictionaryLoaded())
        std::printf("No data dictionary loaded, check environment variable\n");

    if (ASC_initializeNetwork(NET_REQUESTOR, 0, acseTimeout, &s.net).bad()) {
        std::printf("DICOM 底层网络初始化失败\n");
        return -1;
    }
    if (ASC_createAssociationParameters(&s.params, kMaxPdu).bad()) {
        std::printf("DCMTK创建连接失败\n");
        return -2;
    }
    ASC_setAPTitles(s.params, p.callingAETitle.c_str(), p.calledAETitle.c_str(), nullptr);
    if (ASC_setTransportLayerType(s.params, OFFalse).bad())
        return -3;

    char localHost[129] = {};
    ::gethostname(localHost, sizeof localHost - 1);
    std::string host;
    std::string refusal;
    const bool allowed = peerAddress(p, host, refusal);
    const std::string peer = (allowed ? host : p.peerHost) + ":" + std::to_string(p.peerPort);
    ASC_setPresentationAddresses(s.params, localHost, peer.c_str());

    const char *syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    if (ASC_addPresentationContext(s.params, 1, UID_FINDModalityWorklistInformationModel, syntaxes, 3).bad())
        return -4;

    if (!allowed) {
        DCMNET_ERROR("Association Request Failed: " << refusal);
        return -6;
    }

    const OFCondition cond = ASC_requestAssociation(s.net, s.params, &s.assoc);
    if (cond.bad()) {
        if (cond == DUL_ASSOCIATIONREJECTED) {
            T_ASC_RejectParameters rej;
            ASC_getRejectParameters(s.params, &rej);
            OFString reason;
            DCMNET_ERROR("Association Rejected:" << OFendl << ASC_printRejectParameters(reason, &rej));
            return -5;
        }
        OFString reason;
        DCMNET_ERROR("Association Request Failed: " << DimseCondition::dump(reason, cond));
        return -6;
    }

    if (ASC_countAcceptedPresentationContexts(s.params) == 0) {
        std::printf("No acceptable Presentation Contexts\n");
        s.release();
        return -7;
    }
    s.presId = ASC_findAcceptedPresentationContextID(s.assoc, UID_FINDModalityWorklistInformationModel);
    if (s.presId == 0) {
        std::printf("No presentation context\n");
        s.release();
        return -8;
    }
    setSocketTimeouts(s.assoc, acseTimeout);
    return 0;
}

void buildQuery(DcmDataset &q, const DICOMData &d)
{
    putText(q, DCM_PatientName, d.patientName);
    putText(q, DCM_PatientID, d.patientID);
    putText(q, DCM_PatientSex, d.patientSex);
    putText(q, DCM_AccessionNumber, d.accessionNumber);
    putText(q, DCM_StudyDate, d.studyDate);
    putText(q, DCM_StudyTime, d.studyTime);
    putText(q, DCM_PatientBirthDate, d.patientBirthDate);
    // Worklist servers match the start date inside the scheduled procedure step.
    DcmItem *step = nullptr;
    if (q.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2).good() && step)
        putText(*step, DCM_ScheduledProcedureStepStartDate, d.scheduledProcedureStepStartDate);
    putText(q, DCM_StudyInstanceUID, "");
    putText(q, DCM_SeriesInstanceUID, "");
    putText(q, DCM_SOPInstanceUID, "");
}

}  // namespace

extern "C" BRIXDCM_API int establishConnection(PacsParameter p)
{
    Session s;
    const int code = openAssociation(p, kTestAcseTimeout, s);
    if (code != 0)
        return code;
    s.release();
    return 0;
}

extern "C" BRIXDCM_API int getPacsWorklist(PacsParameter p, DICOMData query, std::vector<DICOMData> &results)
{
    Session s;
    const int code = openAssociation(p, kWorklistTimeout, s);
    if (code != 0)
        return code;

    T_DIMSE_C_FindRQ request;
    std::memset(&request, 0, sizeof request);
    request.MessageID = s.assoc->nextMsgID++;
    OFStandard::strlcpy(request.AffectedSOPClassUID, UID_FINDModalityWorklistInformationModel,
                        sizeof request.AffectedSOPClassUID);
    request.Priority = DIMSE_PRIORITY_LOW;
    request.DataSetType = DIMSE_DATASET_PRESENT;

    DcmDataset identifier;
    buildQuery(identifier, query);

    VuskFindCallback callback(s.assoc, s.presId, s.answers);
    T_DIMSE_C_FindRSP response;
    std::memset(&response, 0, sizeof response);
    DcmDataset *statusDetail = nullptr;
    int responseCount = 0;
    // Each answer of the server may take up to the worklist bound.
    const OFCondition cond =
        DIMSE_findUser(s.assoc, s.presId, &request, &identifier, responseCount, forwardProgress, &callback,
                       DIMSE_NONBLOCKING, kWorklistTimeout, &response, &statusDetail);
    delete statusDetail;

    if (cond.bad() || response.DimseStatus != STATUS_Success) {
        if (cond.bad())
            ASC_abortAssociation(s.assoc);
        else
            s.release();
        return -9;
    }

    results.insert(results.end(), s.answers.begin(), s.answers.end());
    s.release();
    return 0;
}
