#pragma once

#include "kit/core/OQFileDescriptor.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The files of a store live where a user may have put anything in their place: a link, a pipe with
// no writer, a device. They are opened without following a link and without waiting for a writer,
// and used only when they are regular files, so that no store can stall the thread reading it.
class OQStoreFile final {
public:
    // The descriptor of the regular file at `path`, for reading; an invalid one (errno set, EINVAL
    // for what is no regular file) otherwise.
    static OQFileDescriptor open(const QString& path);
    // The whole regular file at `path` when it holds at most `maxBytes`; nullopt otherwise, with
    // errno set (EFBIG for a larger file).
    static std::optional<QByteArray> read(const QString& path, qint64 maxBytes);
    // Whether `path` is absent or a regular file (never follows a link); what SQLite may open.
    static bool isAbsentOrRegular(const QString& path);
};
