// "Options - TORVA": the version check as the path changes, the close
// rules and KIRO's registration in TORVA's profile.

#include "core/Messages.h"
#include "core/Settings.h"
#include "dialogs/OptTORVA.h"
#include "support/ScriptedInteraction.h"
#include "support/TestWorkspace.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class OptTorvaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings().open(m_ws.workIni());
        settings().LoadTORVASettings();
        settings().torva().ExpectedVersionMajor = s("4");
        settings().torva().ExpectedVersionMinor = s("2");
        m_program = m_ws.path("trva");
        write(m_program, "#!/bin/sh\n");
        write(m_ws.path("trva.INI"), "; TORVA's own\r\n[About]\r\nVers=4.2\r\n[TRVA]\r\nPM20=/old/kiro\r\n");
        settings().torva().Path = m_program;
    }

    TestWorkspace m_ws;
    ScriptedInteraction m_script;
    QString m_program;
};

TEST_F(OptTorvaTest, TheVersionFollowsThePathAndTheBoxIsNotTheUsers)
{
    TDlgOptTORVA dialog;
    EXPECT_EQ(dialog.PathTORVA()->text(), m_program);
    EXPECT_EQ(dialog.txtTORVAVersion()->text(), s("4.2"));
    EXPECT_EQ(dialog.txtExpectedVersion()->text(), s("4.2"));
    EXPECT_TRUE(dialog.ChkCompat()->isChecked());
    dialog.PathTORVA()->setText(m_ws.path("elsewhere"));
    EXPECT_FALSE(dialog.ChkCompat()->isChecked());
    EXPECT_EQ(dialog.txtTORVAVersion()->text(), s("."));
    // A click does not change it.
    dialog.show();
    QTest::mouseClick(dialog.ChkCompat(), Qt::LeftButton);
    EXPECT_FALSE(dialog.ChkCompat()->isChecked());
    dialog.reject();
    // Closed once, it no longer shows itself at start.
    settings().LoadTORVASettings();
    EXPECT_FALSE(settings().torva().DisplayAtStart);
}

TEST_F(OptTorvaTest, OkRegistersKiroOrAsksAboutAPathThatIsNoFile)
{
    const QString missing = m_ws.path("gone/trva");
    {
        TDlgOptTORVA dialog;
        dialog.PathTORVA()->setText(missing);
        m_script.expectMessage(s("63"), MsgCodeNo);
        EXPECT_FALSE(dialog.FormCloseQuery());
        m_script.expectMessage(s("63"), MsgCodeYes);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(m_script.done());
    }
    settings().LoadTORVASettings();
    EXPECT_EQ(settings().torva().Path, m_program) << "Yes closes without saving the path";

    TDlgOptTORVA dialog;
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QByteArray profile = read(m_ws.path("trva.INI"));
    EXPECT_TRUE(profile.startsWith("; TORVA's own\r\n[About]\r\nVers=4.2\r\n[TRVA]\r\n")) << profile.toStdString();
    EXPECT_TRUE(profile.contains("PM20=" + QFile::encodeName(QCoreApplication::applicationFilePath()) + "\r\n"));
    EXPECT_TRUE(profile.contains(";PM20=/old/kiro\r\n"));

    // TORVA's profile missing: message 5, the dialog stays.
    QFile::remove(m_ws.path("trva.INI"));
    TDlgOptTORVA again;
    m_script.expectMessage(s("5"), MsgCodeOK);
    EXPECT_FALSE(again.FormCloseQuery());
    EXPECT_TRUE(m_script.done());
}

} // namespace
} // namespace kiro::test
