// Import files as a user might pick any file at all: every format's reader,
// through the content sniffing, with limits small enough to be reached.
#include "core/canonical_url.h"
#include "core/errors.h"
#include "interchange/import_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    kepto::interchange::ReadLimits limits;
    limits.maxExpandedBytes = 4 << 20;
    limits.maxZipEntries = 64;
    limits.maxDepth = 8;
    limits.maxFieldBytes = 4096;
    limits.maxRecords = 10000;
    try {
        const auto file = kepto::interchange::readImportFile(bytes, limits);
        for (const auto& record : file.records) {
            if (record.collection < -1 || record.collection >= file.collections.size())
                __builtin_trap();
            kepto::canonicalUrl(record.url);
            kepto::interchange::isSavableAddress(record.url);
        }
    } catch (const kepto::FormatException&) {
    }
    return 0;
}
