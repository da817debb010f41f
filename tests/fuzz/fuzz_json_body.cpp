// JSON bodies as localbase reads them: the nesting bound first, then the
// parse, then what the request handling does with a value (dump it for SQL).
#include <supabase/json_limits.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    if (!supa::jsonDepthWithin(begin, end))
        return 0;
    const auto value = nlohmann::json::parse(begin, end, nullptr, false);
    if (value.is_discarded())
        return 0;
    // What passed the text scan must be within the bound as parsed, too.
    if (supa::jsonDepth(value) > supa::kMaxJsonDepth)
        std::abort();
    const std::string dumped = value.dump();
    const auto again = nlohmann::json::parse(dumped, nullptr, false);
    if (again.is_discarded())
        std::abort();
    return 0;
}
