#include "PropertyList.h"

#include <cstdint>

// Reads the input as a settings or metadata file is read, then writes what
// it read back in both forms and reads that again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QVariant value = PropertyList::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!value.isValid())
        return 0;
    for (const auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QByteArray written = PropertyList::toData(value, format);
        if (!written.isEmpty())
            (void)PropertyList::fromData(written);
    }
    return 0;
}
