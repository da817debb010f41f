// The `.env` reader over any file contents.
#include "core/config.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    kepto::EnvFile::parse(text);
    return 0;
}
