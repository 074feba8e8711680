#pragma once

#include <QByteArrayView>
#include <cstddef>

// CRC-64/XZ (polynomial 0x42F0E1EBA9EA3693, reflected, initial and final value all ones), table
// driven. crc64_init builds the table once; crc_64 builds it too when nobody did, so calling
// crc64_init first is only a way to pay that cost early. Thread-safe.
void crc64_init();
quint64 crc_64(const void* data, std::size_t length);
quint64 crc_64(QByteArrayView bytes);
