#include "serial/portclaim.h"

// Windows opens a COM port for one process only: the open itself is the mark.
int PortClaim::claim(const QString &path) {
    m_devicePath = path;
    return 0;
}

void PortClaim::release() {
    m_devicePath.clear();
}
