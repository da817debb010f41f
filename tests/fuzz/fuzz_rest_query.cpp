// localbase's query-string parser: select lists with embeddings, filters,
// and/or trees, ordering and paging. Any input is either parsed or refused
// with a RestError; nothing else may escape.
#include "rest_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace localbase::rest;
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    for (bool filtersAreArguments : {false, true}) {
        try {
            parseQuery(raw, filtersAreArguments);
        } catch (const RestError&) {
        }
    }
    // The pieces on their own, with the whole input as their text.
    const QString text = QString::fromUtf8(raw);
    try {
        parseSelect(text);
    } catch (const RestError&) {
    }
    try {
        parseLogicTree(QStringLiteral("or"), text);
    } catch (const RestError&) {
    }
    try {
        parseOrder(text);
    } catch (const RestError&) {
    }
    return 0;
}
