// The page-metadata extractor over any bytes a web server may send.
#include "services/og_metadata_service.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    kepto::OgMetadataService::parseHtml(body, QStringLiteral("https://www.example.com/page"));
    return 0;
}
