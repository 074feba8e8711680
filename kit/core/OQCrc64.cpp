/*
 * Computes a table-driven, reflected 64-bit CRC. The 256-entry table is filled once under
 * std::call_once, even when threads race, with each byte value put through eight shift-and-xor
 * steps. The running value starts as all ones and is complemented at the end.
 */
#include "kit/core/OQCrc64.h"

#include <array>
#include <mutex>

namespace {

constexpr quint64 reflectedPolynomial = 0xC96C5795D7870F42ULL;

std::array<quint64, 256> crcTable;
std::once_flag crcTableOnce;

void buildTable()
{
    for (quint64 index = 0; index < 256; ++index) {
        quint64 value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ reflectedPolynomial : value >> 1;
        crcTable[index] = value;
    }
}

} // namespace

void crc64_init()
{
    std::call_once(crcTableOnce, buildTable);
}

quint64 crc_64(const void* data, std::size_t length)
{
    crc64_init();
    const auto* bytes = static_cast<const unsigned char*>(data);
    quint64 crc = ~quint64(0);
    for (std::size_t index = 0; index < length; ++index)
        crc = crcTable[(crc ^ bytes[index]) & 0xFF] ^ (crc >> 8);
    // Empty input gives 0.
    return ~crc;
}

quint64 crc_64(QByteArrayView bytes)
{
    return crc_64(bytes.data(), static_cast<std::size_t>(bytes.size()));
}
