#pragma once

#include "forms/demo/logic/profileapply.h"
#include "forms/demo/logic/replywatch.h"
#include "toolkit/commandbutton.h"
#include "toolkit/form.h"
#include "toolkit/label.h"

#include <QPointer>

class QTableWidget;

// The window "参数方案", beside the parameter window: a module profile (frequency pair, identity
// and destination address, software version) read from the module, kept in a file and applied
// to a module. Each row shows the profile's value, the module's, and after 应用到模块 whether
// they agree: 一致, 已设置, 不符 and why. The queries go through the parameter window's buttons,
// so its fields fill as they would.
class profile : public Form {
public:
    static profile &instance();

    // 参数 | 方案 | 模块 | 结果, one row per field: a table, which the toolkit has not, made on
    // loading.
    QPointer<QTableWidget> Fields;
    CommandButton ReadModule;
    CommandButton Apply;
    CommandButton OpenProfile;
    CommandButton SaveProfile;
    Label Note;

    void ReadModule_Click();
    void Apply_Click();
    void OpenProfile_Click();
    void SaveProfile_Click();

    // The profile as the window holds it (its 方案 column), and its file.
    ModuleProfile current() const { return m_profile; }
    void setcurrent(const ModuleProfile &profile);
    bool openprofile(const QString &path);
    bool saveprofile(const QString &path);
    ProfileApply &run() { return m_run; }
    // Asks the module for a parameter by its code, through the parameter window's button.
    static void askthroughmulesets(uint8_t code);
    ReplyWatch &replies() { return m_watch; }

protected:
    void Form_Load() override;
    void Form_QueryUnload(int16_t &cancel) override;

private:
    profile();
    void showfields();
    void ended();

    ReplyWatch m_watch;
    ProfileApply m_run;
    ModuleProfile m_profile;
    bool m_reading = false;
};
