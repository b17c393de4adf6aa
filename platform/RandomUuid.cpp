/*
 * Makes version-4 UUIDs from two 64-bit draws of a per-thread Mersenne Twister, seeded once per
 * thread from the system's random source, and writes them as 36 upper-case characters without
 * braces.
 */
#include "platform/RandomUuid.h"

#include <QRandomGenerator>

#include <random>

QUuid randomUuid()
{
    thread_local std::mt19937_64 generator{QRandomGenerator::system()->generate64()};
    quint64 high = generator();
    quint64 low = generator();
    high = (high & ~quint64{0xF000}) | quint64{0x4000};                     // version 4
    low = (low & ~(quint64{0xC} << 60)) | (quint64{0x8} << 60);            // RFC 4122 variant
    // The high word gives data1 (top 32 bits), data2 and data3, so the version nibble sits at the
    // top of data3; the low word gives data4's eight bytes, most significant first, so the variant
    // bits lead data4.
    return QUuid(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16), static_cast<ushort>(high),
                 static_cast<uchar>(low >> 56), static_cast<uchar>(low >> 48), static_cast<uchar>(low >> 40),
                 static_cast<uchar>(low >> 32), static_cast<uchar>(low >> 24), static_cast<uchar>(low >> 16),
                 static_cast<uchar>(low >> 8), static_cast<uchar>(low));
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
