// A storage peer that keeps what it is sent and can lose its answer: every data set of a C-STORE
// is written to <folder>/<n>.dcm in the order of arrival (n from 1); for the first <lose> of them
// the peer aborts the association instead of answering, as a PACS that stored a copy and went
// away before its C-STORE response. Later stores are answered with success.
//
//   lostanswerscp <port> <folder> [<lose>]
//
// Prints one line a store: "stored <n> <SOP Instance UID>", followed by "answer lost" when it
// aborted. Serves one association at a time until it is ended.
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Peer {
    std::string folder;
    long lose = 0;
    long stored = 0;
};

// Writes the data set as a DICOM file; a reader of the folder never meets half a file.
bool keep(DcmDataset *dataset, const std::string &folder, long n)
{
    DcmFileFormat file(dataset);
    const std::string part = folder + "/" + std::to_string(n) + ".part";
    const std::string done = folder + "/" + std::to_string(n) + ".dcm";
    if (file.saveFile(part.c_str(), EXS_LittleEndianExplicit).bad())
        return false;
    return std::rename(part.c_str(), done.c_str()) == 0;
}

// One association; false when it was aborted.
bool serve(T_ASC_Association *assoc, Peer &peer)
{
    for (;;) {
        T_DIMSE_Message message;
        T_ASC_PresentationContextID presId = 0;
        const OFCondition got = DIMSE_receiveCommand(assoc, DIMSE_BLOCKING, 0, &presId, &message, nullptr);
        if (got == DUL_PEERREQUESTEDRELEASE) {
            ASC_acknowledgeRelease(assoc);
            return true;
        }
        if (got.bad())
            return false;
        if (message.CommandField == DIMSE_C_ECHO_RQ) {
            DIMSE_sendEchoResponse(assoc, presId, &message.msg.CEchoRQ, STATUS_Success, nullptr);
            continue;
        }
        if (message.CommandField != DIMSE_C_STORE_RQ) {
            ASC_abortAssociation(assoc);
            return false;
        }
        const T_DIMSE_C_StoreRQ request = message.msg.CStoreRQ;
        DcmDataset *dataset = nullptr;
        if (DIMSE_receiveDataSetInMemory(assoc, DIMSE_BLOCKING, 0, &presId, &dataset, nullptr, nullptr).bad()) {
            delete dataset;
            return false;
        }
        const long n = ++peer.stored;
        const bool kept = keep(dataset, peer.folder, n);
        std::printf("stored %ld %s%s\n", n, request.AffectedSOPInstanceUID, kept ? "" : " (not written)");
        delete dataset;
        if (n <= peer.lose) {
            std::printf("answer lost\n");
            std::fflush(stdout);
            ASC_abortAssociation(assoc);
            return false;
        }
        std::fflush(stdout);
        T_DIMSE_C_StoreRSP response;
        std::memset(&response, 0, sizeof response);
        response.MessageIDBeingRespondedTo = request.MessageID;
        OFStandard::strlcpy(response.AffectedSOPClassUID, request.AffectedSOPClassUID,
                            sizeof response.AffectedSOPClassUID);
        OFStandard::strlcpy(response.AffectedSOPInstanceUID, request.AffectedSOPInstanceUID,
                            sizeof response.AffectedSOPInstanceUID);
        response.DimseStatus = kept ? STATUS_Success : STATUS_STORE_Refused_OutOfResources;
        response.DataSetType = DIMSE_DATASET_NULL;
        response.opts = O_STORE_AFFECTEDSOPCLASSUID | O_STORE_AFFECTEDSOPINSTANCEUID;
        if (DIMSE_sendStoreResponse(assoc, presId, &request, &response, nullptr).bad())
            return false;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: lostanswerscp <port> <folder> [<lose>]\n");
        return 2;
    }
    Peer peer;
    const int port = std::atoi(argv[1]);
    peer.folder = argv[2];
    peer.lose = argc > 3 ? std::atol(argv[3]) : 0;

    T_ASC_Network *net = nullptr;
    if (ASC_initializeNetwork(NET_ACCEPTOR, port, 30, &net).bad()) {
        std::fprintf(stderr, "lostanswerscp: cannot listen on %d\n", port);
        return 1;
    }
    const char *syntaxes[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                              UID_LittleEndianImplicitTransferSyntax};
    const char *verification[] = {UID_VerificationSOPClass};
    for (;;) {
        T_ASC_Association *assoc = nullptr;
        if (ASC_receiveAssociation(net, &assoc, ASC_DEFAULTMAXPDU).good() &&
            ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, dcmAllStorageSOPClassUIDs,
                                                            numberOfDcmAllStorageSOPClassUIDs, syntaxes, 3)
                .good() &&
            ASC_acceptContextsWithPreferredTransferSyntaxes(assoc->params, verification, 1, syntaxes, 3).good() &&
            ASC_acknowledgeAssociation(assoc).good())
            serve(assoc, peer);
        if (assoc) {
            ASC_dropSCPAssociation(assoc);
            ASC_destroyAssociation(&assoc);
        }
    }
}
