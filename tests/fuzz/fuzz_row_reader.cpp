// The app's row reader: rows of items, collections and members as the
// backend sends them. Bad rows are FormatExceptions, nothing else.
#include "core/errors.h"
#include "models/collection.h"
#include "models/collection_member.h"
#include "models/item.h"

#include <supabase/json_limits.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    const auto row = supa::parseJsonBounded<nlohmann::ordered_json>(begin, begin + size);
    if (row.is_discarded())
        return 0;
    try {
        const kepto::Item item = kepto::Item::fromRow(row);
        (void)(item == item);
        (void)qHash(item);
    } catch (const kepto::FormatException&) {
    }
    try {
        kepto::Collection::fromRow(row);
    } catch (const kepto::FormatException&) {
    }
    try {
        kepto::CollectionMember::fromRow(row);
    } catch (const kepto::FormatException&) {
    }
    return 0;
}
