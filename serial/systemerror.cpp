#include "serial/systemerror.h"

#include <cerrno>
#include <cstring>

namespace {

struct Meaning {
    int errnum;
    const char16_t *text;
};

// The errors an open, a read or a write of a serial device or of a file gives.
constexpr Meaning kMeanings[] = {
    {EPERM, u"不允许的操作"},
    {ENOENT, u"没有那个文件或目录"},
    {EINTR, u"被中断的系统调用"},
    {EIO, u"输入/输出错误"},
    {ENXIO, u"没有那个设备或地址"},
    {EBADF, u"错误的文件描述符"},
    {EAGAIN, u"资源暂时不可用"},
    {ENOMEM, u"内存不足"},
    {EACCES, u"权限不够"},
    {EBUSY, u"设备或资源忙"},
    {ENODEV, u"没有那个设备"},
    {ENOTDIR, u"不是目录"},
    {EISDIR, u"是一个目录"},
    {EINVAL, u"无效的参数"},
    {ENFILE, u"系统中打开的文件过多"},
    {EMFILE, u"打开的文件过多"},
    {ENOTTY, u"不是串口或终端设备"},
    {EROFS, u"只读文件系统"},
    {ENOSPC, u"磁盘已满"},
    {EDQUOT, u"超出磁盘配额"},
    {EFBIG, u"文件过大"},
    {ENAMETOOLONG, u"文件名过长"},
    {ELOOP, u"符号链接的层数过多"},
    {EOPNOTSUPP, u"不支持的操作"},
    {ETIMEDOUT, u"连接超时"},
    {EPIPE, u"管道的读取端已关闭"},
};

} // namespace

QString systemErrorText(int errnum) {
    QString meaning = QStringLiteral("系统错误 %1").arg(errnum);
    for (const Meaning &m : kMeanings)
        if (m.errnum == errnum)
            meaning = QString::fromUtf16(m.text);
            // The system's text in English whatever the locale, so that it can be looked up.
#ifdef __GLIBC__
    const char *system = strerrordesc_np(errnum);
#else
    const char *system = std::strerror(errnum);
#endif
    if (!system)
        return meaning;
    return meaning + QStringLiteral("（%1）").arg(QString::fromLocal8Bit(system));
}
