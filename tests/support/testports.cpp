#include "support/testports.h"

#include "forms/demo/demo.h"
#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "toolkit/form.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>

ScriptedPort &installScriptedPort(int16_t port) {
    auto backend = std::make_unique<ScriptedPort>(QStringLiteral("scripted%1").arg(port));
    ScriptedPort &ref = *backend;
    PortRegistry::instance().setBackend(port, std::move(backend));
    return ref;
}

void resetTool() {
    Form::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PortRegistry::instance().clear();
}

ScriptedPort *startWithOpenPort(MessageBoxes &boxes) {
    resetTool();
    ScriptedPort &port = installScriptedPort(2);
    demo::instance().Show();
    const bool opened = demo::instance().opencomport(QStringLiteral("1200"), QStringLiteral("2"));
    const bool told = boxes.texts() == QStringList{QStringLiteral("该串口已经成功打开！")};
    boxes.clear();
    return opened && told ? &port : nullptr;
}
