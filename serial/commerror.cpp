/*
 * Pairs error numbers with fixed texts for the user, building a new value on each call, so a
 * caller may reword its own copy's description.
 */
#include "serial/commerror.h"

namespace commerror {

CommError typeMismatch() {
    return {kTypeMismatch, QStringLiteral("类型不匹配")};
}
CommError overflow() {
    return {kOverflow, QStringLiteral("溢出")};
}
CommError invalidPropertyValue() {
    return {kInvalidPropertyValue, QStringLiteral("无效属性值")};
}
CommError invalidPort() {
    return {kInvalidPort, QStringLiteral("无效的端口号")};
}
CommError portAlreadyOpen() {
    return {kPortAlreadyOpen, QStringLiteral("端口已经打开")};
}

} // namespace commerror
