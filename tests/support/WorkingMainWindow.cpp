/*
 * Sets up the main window on freshly laid-out databases with no logon dialog: the user ID is set
 * directly, and the data modules are created and attached before the window is shown.
 */
#include "support/WorkingMainWindow.h"

#include "core/AppContext.h"

#include <QApplication>

namespace kiro::test {

void WorkingMainWindow::SetUp()
{
    m_ws.layOutDatabases(m_projects);
    app().setCurrentUserID(QStringLiteral("ANNA"));
    m_main = std::make_unique<TFormMain>();
    m_data.FormDataCreate();
    m_main->attachDataModules(&m_data, &m_pdb);
    m_main->show();
    // One event pass before the project connection is checked.
    QApplication::processEvents();
    ASSERT_TRUE(m_data.projectsConnected());
}

void WorkingMainWindow::TearDown()
{
    if (m_main)
        m_main->close();
    m_main.reset();
}

} // namespace kiro::test
