#pragma once

#include <QString>

class QIODevice;

// The processor a Windows executable or DLL is built for, as the machine field
// of its PE header gives it. Enough to tell a user that a library cannot be
// loaded because it is for the other architecture, which the loader itself
// only reports as an error number.
namespace pe {

enum class Machine {
    None,   // not a PE image, or not readable
    X86,    // 32-bit x86
    X86_64, // 64-bit x86
    Arm64,
    Other, // a PE image for some other processor
};

// Reads the header from the start of device, which must be open for reading
// and seekable.
Machine machineOf(QIODevice &device);
Machine machineOfFile(const QString &path);

// The processor this program is built for.
Machine thisMachine();

} // namespace pe
