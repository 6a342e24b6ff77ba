// The Tools menu's imports (POP files of the outside ordering system; the
// catalogue and customer merges that go through the import wizard) and the
// DOV library's commands.

#include "app/FormMain.h"

#include "app/ui/InputText.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/OptDOV.h"
#include "import/ImportData.h"
#include "import/Merge.h"
#include "links/ImportWizard.h"
#include "pdb/PDB.h"
#include "pdb/widgets/PDBController.h"
#include "platform/Shell.h"
#include "pop/PopImport.h"
#include "tree/ProjectTree.h"
#include "tree/ThmTreeView.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QStatusBar>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

bool projectNameTaken(TFormData& data, const QString& name)
{
    db::Query q(data.database(s("DatabaseProjects")), s("SELECT COUNT(*) FROM Projects WHERE Name = :name"));
    q.bindValue(s("name"), name);
    q.open();
    return !q.eof() && q.field(0).asInteger() > 0;
}

} // namespace

bool TFormMain::connectImportCommand(QAction* action)
{
    const QString name = action->objectName();
    void (TFormMain::*command)() = nullptr;
    if (name == u"MenuToolsImportPOP") {
        command = &TFormMain::ToolsImportPOP;
        action->setStatusTip(s("Import a project"));
        action->setToolTip(s("Import a project"));
    } else if (name == u"MenuToolsImportCustomers") {
        command = &TFormMain::ToolsImportCustomers;
    } else if (name == u"MenuToolsImportExtProds") {
        command = &TFormMain::ToolsImportExternals;
    } else if (name == u"MenuToolsImportSpares") {
        command = &TFormMain::ToolsImportSpares;
    } else {
        return false;
    }
    connect(action, &QAction::triggered, this, [this, command] { (this->*command)(); });
    return true;
}

void TFormMain::ToolsImportPOP()
{
    if (!m_data || !m_data->projectsConnected() || !SettlePendingChanges())
        return;
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFiles;
    request.caption = MsgText(s("Import"));
    request.filter = s("POP files (*.quo *.ord *.QUO *.ORD);;POP orders (*.ord *.ORD);;POP quotations (*.quo *.QUO);;"
                       "All files (*)");
    request.mustExist = true;
    const QStringList files = interaction().chooseFiles(request);
    if (files.isEmpty())
        return;
    const TablesFollowSelection keep(*this);
    db::Dataset& projects = m_data->table(s("TableProjects"));
    // The name is checked as it will be stored: a longer one is cut to the
    // field, and two cut names must not make two projects of one name.
    const int width = projects.fieldByName(s("Name")).size();

    pop::PopImportHooks hooks;
    TPDBController* pdb = pdbController();
    if (pdb) {
        hooks.pdbValues = [pdb](const QString& series, const QString& code) {
            pdb->store().InitPDB(false, true);
            pdb::PDBConfigurator& cfg = pdb->configurator();
            cfg.setArtNrText(code);
            cfg.PDARavova(pdb::ActArticleNumber);
            pdb->store().TechDataFromPDB(series, cfg.code().isEmpty() ? code : cfg.code(), false);
        };
    }

    QTreeWidgetItem* last = nullptr;
    for (const QString& file : files) {
        QString name = QDir::toNativeSeparators(file);
        bool skip = false;
        for (;;) {
            if (!InputText(MsgText(s("What would you like to call the project ?")), name)) {
                skip = true;
                break;
            }
            if (width > 0)
                name = name.left(width);
            if (name.trimmed().isEmpty()) {
                MsgOK(s("The project name cannot be empty"));
                continue;
            }
            if (!projectNameTaken(*m_data, name))
                break;
            MsgOK(s("2"), {name});
        }
        if (skip)
            continue;
        const QString id = pop::ImportPOPFile(*m_data, file, name, hooks);
        if (pdb)
            ResetPDBTab();
        if (id.isEmpty())
            continue;
        // Shown when the tree's filter lets it in (told otherwise).
        if (QTreeWidgetItem* node = m_projectTree->AddProjectToTree(id))
            last = node;
    }
    if (last) {
        last->setExpanded(true);
        m_treeProject->setCurrentItem(last);
    }
    // The configurator worked on the imported products behind the pages:
    // its tab belongs only to a selected product or accessory.
    if (pdb && ViewKind() != 2 && ViewKind() != 5)
        setTabShown(QStringLiteral("TabPDB"), false);
}

void TFormMain::ToolsImportCustomers()
{
    ImportData(s("TableCustomers"), s("ID"), s("KIRO - Import customers"));
}

void TFormMain::ToolsImportExternals()
{
    ImportData(s("TableExternalProducts"), s("Name"), s("KIRO - Import external products"));
}

void TFormMain::ToolsImportSpares()
{
    ImportData(s("TableSpares"), s("Name"), s("KIRO - Import spares"));
}

bool TFormMain::ImportData(const QString& tableComponent, const QString& keyField, const QString& caption)
{
    if (!m_data || !SettlePendingChanges())
        return false;
    const bool merged =
        import::ImportData(*m_data, tableComponent, keyField, [&](const QStringList& destination) {
            TVUVedezoDialog dlgImport;
            dlgImport.setFormData(m_data);
            dlgImport.setDialogCaption(MsgText(caption));
            dlgImport.DefaultDestType = s("Paradox");
            dlgImport.DefaultDestParameters = destination;
            // The destination is the staging table: its pages fill themselves.
            dlgImport.OnPageChange = [](TPageType type, IPage*, bool& automatic) {
                automatic = type == TPageType::ptDestinationType || type == TPageType::ptDestinationSelect;
            };
            import::WizardRun run;
            try {
                run.ok = dlgImport.Execute();
            } catch (const import::ImportError&) {
                // Only an unattended run throws, and this one asks.
            }
            run.mappedFields = dlgImport.MappedFields();
            repaint();
            return run;
        });
    if (merged)
        m_data->table(tableComponent).refresh();
    return merged;
}

void TFormMain::ToolsDOV()
{
    QString start = settings().isOpen() ? settings().file().readString(s("DOV"), s("Path")) : QString();
    if (start.isEmpty())
        start = settings().dovDefaultPath();
    // A start document that is missing, or one without an application, is told.
    OpenInItsApplication(QDir::fromNativeSeparators(start));
}

void TFormMain::OptionsDOV()
{
    if (m_data)
        kiro::OptionsDOV(*m_data, this);
}

} // namespace kiro
