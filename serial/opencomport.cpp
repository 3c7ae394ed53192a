/*
 * Sets the control up step by step and turns a CommError thrown on the way into a message for the
 * user and a false result; other exceptions pass through.
 */
#include "serial/opencomport.h"

#include "serial/commerror.h"
#include "serial/mscomm.h"
#include "serial/typedportnumber.h"

bool opencomport(MSComm &comm, const QString &baund, const QString &port, int32_t inputMode,
                 const std::function<void(const QString &)> &tell,
                 const std::function<void(bool)> &setPortButtons) {
    // The result is kept as the opening routine states it: false until the port is open.
    bool result = false;
    try {
        comm.setRThreshold(1);
        comm.setInputLen(1);
        comm.setInputMode(inputMode);
        // Comes before the port number, so a bad baud text is what gets reported when both are
        // wrong. "9600" becomes "9600n,8,1", which the parser takes without a comma after the
        // digits.
        comm.setSettings(baund + QStringLiteral("n,8,1"));
        // If the control's port is open already, a valid number throws here, before setPortOpen()
        // is reached; the properties written above keep their new values.
        comm.setCommPort(valueOrThrow(toPortNumber(port)));
        comm.setPortOpen(true);
        result = true;
        tell(QStringLiteral("该串口已经成功打开！"));
        setPortButtons(true);
        return result;
    } catch (const CommError &error) {
        switch (error.number) {
        case commerror::kInvalidPort:
            tell(QStringLiteral("该串口无效！请重新设置。"));
            break;
        case commerror::kPortAlreadyOpen:
            tell(QStringLiteral("该串口已经打开！请重新设置。"));
            break;
        default:
            tell(error.description);
            break;
        }
        setPortButtons(false);
        return result;
    }
}
