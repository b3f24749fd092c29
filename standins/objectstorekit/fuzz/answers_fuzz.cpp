// libFuzzer harness of the kit's parsing of server answers and of its checkpoint record.
// The first byte picks the parser; a parsed checkpoint must survive writing and reading back.
#include <objectstorekit/ObjectStoreKit.h>

#include <cstdlib>
#include <string>

namespace detail = ObjectStoreKit::detail;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0: {
        ObjectStoreKit::Error error;
        if (detail::parseErrorXml(text, error) && error.Code().empty())
            std::abort();
        break;
    }
    case 1: {
        std::uint64_t first = 0, last = 0, total = 0;
        if (detail::parseContentRange(text, first, last, total) && !(first <= last && last < total))
            std::abort();
        break;
    }
    case 2: {
        std::map<std::string, std::string> headers;
        detail::parseHeaderLine(text, headers);
        break;
    }
    default: {
        detail::Checkpoint checkpoint, again;
        if (detail::parseCheckpoint(text, checkpoint)) {
            if (!detail::parseCheckpoint(detail::writeCheckpoint(checkpoint), again) || again.size != checkpoint.size
                || again.etag != checkpoint.etag || again.partSize != checkpoint.partSize
                || again.done != checkpoint.done || again.partial != checkpoint.partial)
                std::abort();
        }
        break;
    }
    }
    return 0;
}
