/*
 * Checks a ranged read's name and bounds before a back-end asks for it, spells the range as first
 * and last offset, and checks that the answer has exactly the length asked.
 */
#include "ostreld/engine/OQRangedRead.h"

#include "ostreld/engine/OQStoreErrors.h"
#include "ostreld/engine/OQStoreNames.h"

#include <limits>

bool OQRangedRead::check(const QString& name, qint64 offset, qint64 length)
{
    OQStoreNames::check(name);
    // The end is tested by subtraction so it never overflows: offset 10 with a length of the
    // largest value minus 10 passes, and one byte more is refused.
    if (offset < 0 || length < 0 || length > std::numeric_limits<qint64>::max() - offset)
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("%1: no range of %2 bytes from %3").arg(name).arg(length).arg(offset));
    return length > 0;
}

QByteArray OQRangedRead::range(qint64 offset, qint64 length)
{
    // The last offset is inclusive: offset 100, length 10 gives "100-109"; a zero length, which
    // check() reports as nothing to ask, would give "100-99".
    return QByteArray::number(offset) + '-' + QByteArray::number(offset + length - 1);
}

void OQRangedRead::checkAnswer(const QString& name, const QByteArray& bytes, qint64 length)
{
    if (bytes.size() != length)
        throw OQException(OQStoreErrors::DestinationError,
            QStringLiteral("%1: %2 bytes answered for %3 asked").arg(name).arg(bytes.size()).arg(length));
}
