/*
 * Offers four queries to the radio module, each a button that sends a two-byte command through the
 * port opened in the main window. Captions and codes come from the same protocol::kQueries table,
 * so the entry used for a button's caption must also be the one its handler sends. Sending does
 * not wait for an answer.
 */
#include "forms/mulesets/mulesets.h"

#include "forms/mainport.h"
#include "protocol/protocol.h"
#include "serial/mscomm.h"

namespace {

// Stands in the four fields when the form is created.
const QString kUnread = QStringLiteral("******");

QString buttonCaption(int index) {
    return QString::fromUtf16(protocol::kQueries[index].button);
}

} // namespace

mulesets &mulesets::instance() {
    static mulesets *form = Form::adopt(new mulesets);
    return *form;
}

mulesets::mulesets()
    : ModuleWindow(QStringLiteral("数传模块参数"), 4815, 3315),
      Command1(*this, {480, 360, 1215, 375, 0, {}}, buttonCaption(0)),
      Command2(*this, {480, 1080, 1215, 375, 1, {}}, buttonCaption(1)),
      Command3(*this, {480, 1800, 1215, 375, 2, {}}, buttonCaption(2)),
      Command4(*this, {480, 2520, 1215, 375, 3, {}}, buttonCaption(3)),
      Text1(*this, {2040, 360, 2175, 375, 4, {}}, LineBox::Centre, kUnread),
      Text2(*this, {2040, 1080, 2175, 375, 5, {}}, LineBox::Centre, kUnread),
      Text3(*this, {2040, 1800, 2175, 375, 6, {}}, LineBox::Centre, kUnread),
      Text4(*this, {2040, 2520, 2175, 375, 7, {}}, LineBox::Centre, kUnread) {
    // Ties this window to the main window as its owner.
    setOwner(&mainwindow());
    Command1.Click = [this] { Command1_Click(); };
    Command2.Click = [this] { Command2_Click(); };
    Command3.Click = [this] { Command3_Click(); };
    Command4.Click = [this] { Command4_Click(); };
}

// Sends the start byte, then the code. Without an open port writableport() has already told the
// user, so this returns silently.
void mulesets::sendquery(uint8_t code) {
    MSComm *comm = writableport();
    if (!comm)
        return;
    cmdbuf = QByteArray(2, '\0');
    cmdbuf[0] = static_cast<char>(protocol::kStart);
    cmdbuf[1] = static_cast<char>(code);
    comm->setOutput(cmdbuf);
}

void mulesets::Command1_Click() {
    sendquery(protocol::kQueries[0].code);
}
void mulesets::Command2_Click() {
    sendquery(protocol::kQueries[1].code);
}
void mulesets::Command3_Click() {
    sendquery(protocol::kQueries[2].code);
}
void mulesets::Command4_Click() {
    sendquery(protocol::kQueries[3].code);
}
