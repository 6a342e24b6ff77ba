/*
 * Installs itself as the program's dialog service for its lifetime and answers dialogs from a
 * queue of steps; each step is either a named dialog with a handler or a file choice with fixed
 * paths. execDialog() and chooseFiles() take steps strictly from the front, so a script must list
 * dialogs in the order the program opens them. A mismatch is a non-fatal test failure and consumes
 * no step, and steps still left at destruction fail the test too.
 */
#include "support/ScriptedInteraction.h"

#include "app/ui/Msg.h"
#include "core/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kiro::test {

ScriptedInteraction::ScriptedInteraction()
{
    m_previous = setInteraction(this);
}

ScriptedInteraction::~ScriptedInteraction()
{
    setInteraction(m_previous);
    for (const Step& step : m_steps)
        ADD_FAILURE() << "expected dialog never shown: " << step.name.toStdString();
}

void ScriptedInteraction::expect(const QString& objectName, Handler handler)
{
    m_steps.push_back({objectName, std::move(handler), {}, false});
}

void ScriptedInteraction::expectMessage(const QString& contains, int code)
{
    expect(QStringLiteral("DlgMsg"), [contains, code](QDialog& d) {
        auto& msg = dynamic_cast<TDlgMsg&>(d);
        // A message matches in three ways: by its raw text, by its messageKey property, or by the
        // text that MsgText looks up for the key.
        EXPECT_TRUE(msg.messageText().contains(contains) || msg.property("messageKey").toString() == contains ||
                    msg.messageText().contains(MsgText(contains)))
            << "message '" << msg.messageText().toStdString() << "' lacks '" << contains.toStdString() << "'";
        clickButton(d, TDlgMsg::buttonName(code));
    });
}

void ScriptedInteraction::expectPlainMessage(const QString& contains)
{
    expect(QStringLiteral("PlainMessage"), [contains](QDialog& d) {
        auto& box = dynamic_cast<QMessageBox&>(d);
        EXPECT_TRUE(box.text().contains(contains))
            << "notice '" << box.text().toStdString() << "' lacks '" << contains.toStdString() << "'";
        d.accept();
    });
}

void ScriptedInteraction::expectFiles(const QStringList& paths)
{
    m_steps.push_back({QStringLiteral("files"), {}, paths, true});
}

int ScriptedInteraction::execDialog(QDialog& dialog)
{
    // Every message box text is recorded, even one the script did not expect.
    if (auto* msg = dynamic_cast<TDlgMsg*>(&dialog))
        m_messages.append(msg->messageText());
    if (m_steps.empty() || m_steps.front().isFiles || m_steps.front().name != dialog.objectName()) {
        const auto* msg = dynamic_cast<TDlgMsg*>(&dialog);
        ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString()
                      << (msg ? " '" + msg->messageText().toStdString() + "'" : std::string())
                      << (m_steps.empty() ? std::string(" (script is empty)")
                                          : " (expected " + m_steps.front().name.toStdString() + ")");
        dialog.reject();
        return dialog.result();
    }
    // The step leaves the queue before its handler runs, so a dialog that the handler opens in
    // turn is matched against the next step.
    Step step = std::move(m_steps.front());
    m_steps.pop_front();

    // Like exec(): the dialog is shown (its show handlers run), then acted on.
    dialog.setResult(0);
    dialog.show();
    // Lets the show events be handled before the handler acts, as exec() would.
    QApplication::processEvents();
    step.handler(dialog);
    if (dialog.isVisible()) {
        ADD_FAILURE() << "dialog " << dialog.objectName().toStdString() << " left open by the script";
        dialog.reject();
    }
    return dialog.result();
}

QStringList ScriptedInteraction::chooseFiles(const FileRequest& request)
{
    // A missing step or a step that is not a file choice leaves the queue untouched and returns no
    // paths.
    if (m_steps.empty() || !m_steps.front().isFiles) {
        ADD_FAILURE() << "unexpected file dialog '" << request.caption.toStdString() << "'";
        return {};
    }
    QStringList files = m_steps.front().files;
    m_steps.pop_front();
    return files;
}

void clickButton(QDialog& dialog, const QString& name)
{
    auto* button = dialog.findChild<QPushButton*>(name);
    // ASSERT_NE returns only from this function; the calling handler and the test go on.
    ASSERT_NE(button, nullptr) << "no button " << name.toStdString() << " in " << dialog.objectName().toStdString();
    button->click();
}

} // namespace kiro::test
