#pragma once
// One answer of a modality-worklist search read into the bridge's record.
#include "BRIXDCMDLL.h"

class DcmItem;

DICOMData worklistRecord(DcmItem &identifier);
