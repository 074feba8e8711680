#pragma once

#include <QByteArray>
#include <QString>

// What every server back-end holds a ranged read to: a store name, a range that can be asked (no
// negative bounds, no end past the largest offset), and an answer of exactly the length asked.
class OQRangedRead final {
public:
    // Raises OQStoreErrors::DestinationError when the read cannot be asked; false when it is empty and
    // nothing needs asking.
    static bool check(const QString& name, qint64 offset, qint64 length);
    // "first-last", as FTP, SFTP and HTTP ranges are given.
    static QByteArray range(qint64 offset, qint64 length);
    // Raises OQStoreErrors::DestinationError unless `bytes` are `length` long.
    static void checkAnswer(const QString& name, const QByteArray& bytes, qint64 length);
};
