// The two exports the panel driver looks up in FpdConnection.so.
#include "FpdConnectionImpl.h"

extern "C" __attribute__((visibility("default"))) fpd::IFpdConnection *CreateFpdConnectionObj() {
    return new fpdconn::CFpdConnection();
}

extern "C" __attribute__((visibility("default"))) void DestroyFpdConnectionObj(fpd::IFpdConnection *object) {
    delete static_cast<fpdconn::CFpdConnection *>(object);
}
