#include "platform/OQPropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Equality that treats NaN as equal to itself, since a real read from a file may be NaN.
bool same(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::Double:
        return (std::isnan(a.toDouble()) && std::isnan(b.toDouble())) || a.toDouble() == b.toDouble();
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!same(x[i], y[i]))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!same(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}

}

// Whatever the input, reading must not crash; what reads must write in binary and read back unchanged.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto value
        = OQPropertyList::read(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!value)
        return 0;
    OQPropertyList::write(*value, OQPropertyList::Format::Xml);
    const auto binary = OQPropertyList::write(*value, OQPropertyList::Format::Binary);
    if (!binary)
        return 0; // values that cannot be written (a date out of range, NUL in a key) are refused, not lost
    const auto back = OQPropertyList::read(*binary);
    if (!back || !same(*back, *value))
        std::abort();
    return 0;
}
