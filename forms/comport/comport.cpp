#include "forms/comport/comport.h"

#include "forms/demo/demo.h"
#include "forms/mainport.h"
#include "serial/portregistry.h"

#include <QWidget>

comport &comport::instance() {
    static comport *form = Form::adopt(new comport);
    return *form;
}

comport::comport()
    : Form(QStringLiteral("串口配置"), 3510, 3195),
      Label1(*this, {360, 480, 855, 375, 0, {}}, QStringLiteral("串口速率"), Label::Left),
      Combo1(*this, {1560, 480, 1455, 300, 1, {}}, QStringLiteral("1200"),
             {QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"),
              QStringLiteral("4800"), QStringLiteral("9600"), QStringLiteral("19200")}),
      Label2(*this, {360, 1320, 855, 375, 2, {}}, QStringLiteral("串口编号"), Label::Left),
      Combo2(*this, {1560, 1320, 1455, 300, 3, {}}, QStringLiteral("2"),
             {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")}),
      Command1(*this, {1800, 2130, 1215, 495, 4, {}}, QStringLiteral("取消")),
      Command2(*this, {480, 2130, 1215, 495, 5, {}}, QStringLiteral("确定")) {
    setOwner(&demo::instance());
    Command1.Click = [this] { Command1_Click(); };
    Command2.Click = [this] { Command2_Click(); };
    Command1.setCancel(true);
    Command2.setDefault(true);
    // Which number is which device, read afresh each time the dialog comes up.
    QObject::connect(this, &Form::loaded, this, [this] {
        Combo2.widget()->setToolTip(portnumbertip(PortRegistry::instance()));
    });
}

// Puts one line per registry entry under a heading. With no entries it returns a hint to plug in
// an adapter and reopen the window, which helps because each loading builds the tip again.
QString comport::portnumbertip(PortRegistry &registry) {
    QStringList lines;
    for (const PortRegistry::Entry &entry : registry.entries())
        lines << entry.text();
    if (lines.isEmpty())
        return QStringLiteral("没有找到串口设备。插上串口适配器后重新打开本窗口。");
    return QStringLiteral("串口编号：\n") + lines.join(u'\n');
}

void comport::Form_Load() {
    MSComm &comm = mainport();
    if (comm.PortOpen())
        comm.setPortOpen(false);
}

void comport::Command2_Click() {
    const QString baund = Combo1.Text();
    const QString port = Combo2.Text();
    // The result is not looked at: the dialog unloads even when the opening is refused, and
    // opencomport() shows its own message box while this form is still loaded.
    demo::instance().opencomport(baund, port);
    Unload();
}

void comport::Command1_Click() {
    Unload();
}
