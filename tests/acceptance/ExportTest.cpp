// The quotation of a demonstration project exported to Word and Excel from
// the Printout menu, as a user does it.

#include "app/FormMain.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "output/OfficePackage.h"
#include "platform/Shell.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class ExportTest : public UserSession {
protected:
    void SetUp() override
    {
        for (const char* name : {"Quotation.docx", "Quotation.xlsx"})
            ASSERT_TRUE(QFile::copy(s(KIRO_TEST_EXE_DIR "/") + s(name), m_ws.exeDir() + u'/' + s(name)));
        ASSERT_TRUE(QFile::copy(TestWorkspace::resourcesDir() + s("/KIRO.INI"), m_ws.exeDir() + s("/KIRO.INI")));
        QFile::setPermissions(m_ws.exeDir() + s("/KIRO.INI"), QFile::ReadOwner | QFile::WriteOwner);
        UserSession::SetUp();
        settings().file().writeString(s("Export"), s("Directory"), exports());
        setShellOpener([this](const QString& path) {
            m_opened << path;
            return true;
        });
    }
    void TearDown() override
    {
        setShellOpener({});
        UserSession::TearDown();
    }
    QString exports() const { return m_ws.path("exports"); }
    QTreeWidgetItem* project(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i));
            if (info && info->Name == name)
                return tree.topLevelItem(i);
        }
        ADD_FAILURE() << "no project " << name.toStdString();
        return nullptr;
    }
    QString statusText() const { return main().findChild<QStatusBar*>()->currentMessage(); }

    QStringList m_opened;
};

TEST_F(ExportTest, QuotationGoesToWordAndExcelAndOpensInItsApplication)
{
    const QString name = s("Sampleton booster station upgrade");
    clickNode(project(name));
    expectPagesShowSelection();
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutExportToWord")));
    ASSERT_TRUE(menuEnabled(s("MenuPrintoutExportToExcel")));

    // A quotation reference typed but not yet posted goes with the export.
    clickTab(s("TabQuotation"));
    typeInto(s("TabQuotDataReference"), s("REF-4711"));
    chooseMenu(s("MenuPrintoutExportToWord"));
    const QString word = exports() + u'/' + name + s(" 1.docx");
    EXPECT_EQ(m_opened, QStringList{word});
    EXPECT_TRUE(QFileInfo::exists(word));
    EXPECT_TRUE(statusText().contains(word)) << statusText().toStdString();
    EXPECT_TRUE(OfficePackage(word).read(s("word/document.xml")).contains("REF-4711"));
    expectPagesShowSelection();

    chooseMenu(s("MenuPrintoutExportToExcel"));
    const QString excel = exports() + u'/' + name + s(" 1.xlsx");
    EXPECT_EQ(m_opened.value(1), excel);
    EXPECT_TRUE(QFileInfo::exists(excel));
    EXPECT_TRUE(statusText().contains(excel));
    expectPagesShowSelection();

    // A second export is a new file beside the first.
    chooseMenu(s("MenuPrintoutExportToWord"));
    EXPECT_EQ(m_opened.value(2), exports() + u'/' + name + s(" 1 (2).docx"));

    // A template gone from beside the program is named, and nothing is written or opened.
    QFile::remove(m_ws.exeDir() + s("/Quotation.xlsx"));
    m_script.expectMessage(s("Quotation.xlsx"), MsgCodeOK);
    chooseMenu(s("MenuPrintoutExportToExcel"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(m_opened.size(), 3);
    EXPECT_EQ(QDir(exports()).entryList(QDir::Files).size(), 3);
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
