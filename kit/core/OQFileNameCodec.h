#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on Linux are bytes, nearly always UTF-8. Decoding keeps every byte that is not part
// of valid UTF-8 as the lone surrogate U+DC00 + byte (a valid name can never hold one), so a name
// makes the trip into a QString and back byte for byte. Such strings stay inside a process: what
// people see and what goes to a peer is the display form.
namespace OQFileNameCodec {

QString decodeName(QByteArrayView bytes);
QByteArray encodeName(QStringView name);

// Each kept byte shown as U+FFFD, the way other programs show a name they cannot read.
QString displayName(QStringView name);
bool hasKeptBytes(QStringView name);

}
