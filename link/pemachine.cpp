#include "link/pemachine.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace pe {

namespace {

// Offsets and values of the two headers, the DOS stub's and the PE one.
constexpr qint64 DosHeaderSize = 64;
constexpr qint64 PeOffsetField = 0x3c; // where the DOS header keeps the PE header's offset
constexpr char PeSignature[4] = {'P', 'E', '\0', '\0'};
constexpr quint16 MachineI386 = 0x014c;
constexpr quint16 MachineAmd64 = 0x8664;
constexpr quint16 MachineArm64 = 0xaa64;

bool readAt(QIODevice &device, qint64 offset, char *data, qint64 size)
{
    return device.seek(offset) && device.read(data, size) == size;
}

} // namespace

Machine machineOf(QIODevice &device)
{
    char dos[DosHeaderSize];
    if (!readAt(device, 0, dos, DosHeaderSize) || dos[0] != 'M' || dos[1] != 'Z')
        return Machine::None;
    const quint32 peOffset = qFromLittleEndian<quint32>(dos + PeOffsetField);
    // The PE header follows the DOS header, and lies within the file.
    const qint64 size = device.size();
    if (peOffset < DosHeaderSize || qint64(peOffset) > size - 6)
        return Machine::None;
    char header[6];
    if (!readAt(device, peOffset, header, sizeof(header)) ||
        std::memcmp(header, PeSignature, sizeof(PeSignature)) != 0)
        return Machine::None;
    switch (qFromLittleEndian<quint16>(header + 4)) {
    case MachineI386:
        return Machine::X86;
    case MachineAmd64:
        return Machine::X86_64;
    case MachineArm64:
        return Machine::Arm64;
    default:
        return Machine::Other;
    }
}

Machine machineOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Machine::None;
    return machineOf(file);
}

Machine thisMachine()
{
#if defined(Q_PROCESSOR_X86_64)
    return Machine::X86_64;
#elif defined(Q_PROCESSOR_X86_32)
    return Machine::X86;
#elif defined(Q_PROCESSOR_ARM_64)
    return Machine::Arm64;
#else
    return Machine::Other;
#endif
}

} // namespace pe
