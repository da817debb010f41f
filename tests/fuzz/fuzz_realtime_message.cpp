// Realtime messages as localbase decodes them from a client, in both
// protocol versions.
#include "realtime_phoenix.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace localbase::realtime;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    for (Vsn vsn : {Vsn::V1, Vsn::V2}) {
        if (auto message = decodeMessage(text, vsn))
            encodeMessage(*message, vsn);
    }
    return 0;
}
