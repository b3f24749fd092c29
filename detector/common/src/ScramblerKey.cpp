#include "fpd/FpdFile.h"

namespace fpd {

// The one key of the detector-file block scrambler. Every module that reads or writes
// these files links this definition.
const char kFpdFileScramblerKey[] = "Qn7#vR2!kLp9@xW4$zT8&mB3*hJ6^cF1%gD5(sY0)aE-uI+oP=tNw";
static_assert(sizeof(kFpdFileScramblerKey) - 1 == kFpdFileScramblerKeyLength, "the key has 53 characters");

}  // namespace fpd
