#pragma once

#include "app/FormMain.h"
#include "data/FormData.h"
#include "pdb/DataPDB.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

class QWidget;

namespace kiro::test {

// The main window on the demonstration projects, logged on as a registered
// user, from which every window of the program can be reached.
class DemoMainWindow : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts the interface and the messages into a language.
    void switchLanguage(const QString& language);

    // Calls `check` for every window a user can open, each at its default
    // size, shown and translated into the current language: the main window
    // once per kind of node selected and per tab it then shows, and every
    // dialog. `where` names the window (and the node and tab).
    using WindowCheck = std::function<void(QWidget& window, const QString& where)>;
    void forEveryWindow(const WindowCheck& check);

    TestWorkspace m_ws;
    ScriptedInteraction m_script;
    TFormData m_data;
    TFormDataPDB m_pdb;
    std::unique_ptr<TFormMain> m_main;

private:
    void forEveryMainWindowPage(const WindowCheck& check);
    void forEveryDialog(const WindowCheck& check);
};

// The text a control shows for a caption with a mnemonic ("&Save" shows "Save").
QString shownText(const QString& caption);

} // namespace kiro::test
