/*
 * Starts the program after a logon dialog, building the main form, two data modules and three side
 * forms into a ProgramParts, which owns them and releases them in a set order. StartProgram
 * returns false, with the settings closed and the main form released, when the logon is not
 * accepted.
 */
#include "app/Program.h"

#include "app/DlgLogon.h"
#include "app/FormMain.h"
#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "output/ReportData.h"
#include "pdb/DataPDB.h"
#include "pdb/widgets/DlgPDBSelInfo.h"
#include "pdb/widgets/FormPartList.h"
#include "tree/FormLegend.h"
#include "tree/ProjectTree.h"

namespace kiro {

ProgramParts::ProgramParts() = default;

// Releases the three forms built with main before main, and main before the data modules attached
// to it.
ProgramParts::~ProgramParts()
{
    selInfo.reset();
    legend.reset();
    partList.reset();
    main.reset();
    pdb.reset();
    data.reset();
}

bool StartProgram(ProgramParts& parts)
{
    app().setApplicationTitle(QStringLiteral("ZEK - KIRO"));
    parts.main = std::make_unique<TFormMain>();

    bool loggedOn = false;
    QString password;
    {
        // The dialog lives only in this block; only its result and password are kept.
        TDlgLogon logon;
        TranslateForm(logon);
        loggedOn = ExecDialog(logon) == QDialog::Accepted;
        password = logon.password();
    }
    if (!loggedOn) {
        parts.main.reset();
        // The settings were only read; closing the file writes nothing.
        settings().close();
        return false;
    }

    output::RegisterReportFunctions();
    parts.data = std::make_unique<TFormData>();
    parts.data->FormDataCreate();
    parts.pdb = std::make_unique<TFormDataPDB>();
    // Main gets raw pointers while parts keeps ownership, which is why the destructor releases
    // main before these modules.
    parts.main->attachDataModules(parts.data.get(), parts.pdb.get());
    parts.main->setChampionPassword(password);
    parts.partList = std::make_unique<TFormPartList>(parts.main.get());
    parts.legend = std::make_unique<TFormLegend>(parts.main.get());
    // With no tree, the legend is still built but not linked.
    if (TProjectTree* tree = parts.main->projectTree())
        tree->setLegendWindow(parts.legend.get());
    parts.selInfo = std::make_unique<TdlgPDBSelInfo>(parts.main.get());
    for (QWidget* form : {static_cast<QWidget*>(parts.partList.get()), static_cast<QWidget*>(parts.legend.get()),
                          static_cast<QWidget*>(parts.selInfo.get())})
        parts.main->registerForm(form);
    return true;
}

} // namespace kiro
