/*
 * Puts scripted ports into the registry for a test and clears windows and ports away between
 * tests.
 */
#include "support/testports.h"

#include "support/installbackend.h"

#include "serial/portregistry.h"
#include "support/msgboxes.h"
#include "toolkit/form.h"

#include <QCoreApplication>
#include <QEvent>
#include <memory>

ScriptedPort &installScriptedPort(int16_t port) {
    auto backend = std::make_unique<ScriptedPort>(QStringLiteral("scripted%1").arg(port));
    ScriptedPort &ref = *backend;
    installBackend(PortRegistry::instance(), port, std::move(backend));
    return ref;
}

void resetTool() {
    {
        // A send under way asks before the main window closes: yes, close it.
        MessageBoxes closeAnyway;
        closeAnyway.setAnswer(QStringLiteral("确定"));
        Form::unloadAll();
    }
    // Runs pending deleteLater() deletions now, without an event loop, so that objects awaiting
    // them are gone before the registry is cleared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PortRegistry::instance().clear();
}
