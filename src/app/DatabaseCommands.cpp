// The Database menu of the main window: directories, selecting, creating,
// emptying and closing the project database, and repairing a table.

#include "app/FormMain.h"
#include "app/ui/DialogService.h"
#include "app/ui/InputText.h"
#include "app/ui/Translate.h"
#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "data/SessionRegistry.h"
#include "db/Connection.h"
#include "db/DatabaseDirectory.h"
#include "db/CopyTables.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/PostgresDriver.h"
#include "dialogs/DlgServer.h"
#include "dialogs/OptDB.h"
#include "dialogs/SelDir.h"
#include "tree/ProjectTree.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTemporaryDir>

namespace kiro {

namespace {

// Settings writes that fail are reported; the program goes on with the
// values it holds.
template <typename Fn>
void reportingSettingsErrors(Fn fn)
{
    try {
        fn();
    } catch (const SettingsError& e) {
        MsgOK(QStringLiteral("Could not save settings!\n\n%s"), {e.message()});
    }
}

// Makes `path` the project directory: what is open is closed, the setting
// saved, and the window set up on the new one.
void selectProjectDirectory(TFormMain& main, const QString& path)
{
    main.CloseMain();
    settings().databases().Projects = path;
    reportingSettingsErrors([] {
        settings().SaveDatabaseSettings();
        settings().LoadDatabaseSettings();
    });
    main.SetupMain();
}

// Names the other users working in a database directory; empty when none.
QString othersWorkingIn(const TFormData* data, const QString& directory)
{
    QStringList names;
    const QString own = data ? data->session().file() : QString();
    for (const SessionRegistry::Session& s : SessionRegistry::sessionsIn(directory, own))
        names << QStringLiteral("%1 (%2)").arg(s.user, s.host);
    return names.join(QStringLiteral(", "));
}

bool sameDirectory(const QString& a, const QString& b)
{
    return !a.isEmpty() && !b.isEmpty() && QFileInfo(a).canonicalFilePath() == QFileInfo(b).canonicalFilePath();
}

// The distinct project table names, in the data module's order.
QStringList projectTableNames(const TFormData& data)
{
    QStringList names;
    for (db::Dataset* t : data.projectTableComponents()) {
        if (!names.contains(t->tableName()))
            names << t->tableName();
    }
    return names;
}

QString templateDirectory()
{
    return app().templateDir();
}

// A server database about to be named by a directory. Its address is tried
// from a folder of its own first, so that the directory names the server
// only once its tables are there: finish() writes the directory's server
// file, and a failure after that puts back what the directory held.
class ServerStaging {
public:
    ServerStaging(const QString& directory, const db::ServerAddress& address)
        : m_directory(directory)
        , m_address(address)
    {
        if (!m_staging.isValid())
            throw db::DatabaseError(QStringLiteral("Could not make a temporary folder: %1").arg(m_staging.errorString()));
        db::ServerAddress staged = address;
        if (!staged.passwordFile.isEmpty() && !QDir::isAbsolutePath(staged.passwordFile))
            staged.passwordFile = QDir(directory).filePath(staged.passwordFile);
        staged.write(m_staging.path());
    }
    QString path() const { return m_staging.path(); }

    void finish()
    {
        QFile previous(QDir(m_directory).filePath(db::ServerAddress::fileName()));
        if (previous.exists()) {
            if (!previous.open(QIODevice::ReadOnly))
                throw db::DatabaseError(QStringLiteral("Could not read %1: %2")
                                            .arg(QDir::toNativeSeparators(previous.fileName()), previous.errorString()));
            m_previous = previous.readAll();
        }
        m_address.write(m_directory);
        m_written = true;
    }
    // After a failure past finish(): the directory holds what it held before.
    void undo()
    {
        if (!m_written)
            return;
        const QString path = QDir(m_directory).filePath(db::ServerAddress::fileName());
        if (!m_previous) {
            QFile::remove(path);
            return;
        }
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(*m_previous);
        file.commit();
    }

private:
    QTemporaryDir m_staging;
    QString m_directory;
    db::ServerAddress m_address;
    std::optional<QByteArray> m_previous;
    bool m_written = false;
};

// A server database that could not be opened: the message says what to
// check, with the server's own reason; nothing was made.
class ServerNotOpened : public db::DatabaseError {
public:
    using db::DatabaseError::DatabaseError;
};

// Opens a server database for the first time, with a message that helps
// when it cannot be reached.
void openServer(db::Connection& connection, const QString& path, const db::ServerAddress& address)
{
    try {
        connection.open(path);
    } catch (const db::DatabaseError& e) {
        throw ServerNotOpened(
            formatMessage(MsgText(QStringLiteral("The database %s on the server could not be opened. Check the "
                                                 "server's address, that the database exists there (its "
                                                 "administrator creates it) and that you may log on to it.")),
                          {address.describe()}) +
            QStringLiteral("\n\n") + e.message());
    }
}

// The address a directory's server file holds, or the defaults when it has
// none or one that cannot be read (the dialog shows it to be mended).
db::ServerAddress addressIn(const QString& directory)
{
    db::ServerAddress address;
    if (db::namesServer(directory)) {
        try {
            address = db::ServerAddress::read(directory);
        } catch (const db::DatabaseError&) {
        }
    }
    return address;
}

} // namespace

bool TFormMain::mayCloseProjects()
{
    return !m_data || !m_data->projectsConnected() || SettlePendingChanges();
}

void TFormMain::DatabaseDirectories()
{
    TDlgOptDB dialog(this);
    TranslateForm(dialog);
    reportingSettingsErrors([] { settings().LoadDatabaseSettings(); });
    dialog.load(settings().databases(), m_data ? m_data->privateDir() : QString());
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    if (!mayCloseProjects())
        return;
    dialog.store(settings().databases());
    reportingSettingsErrors([] { settings().SaveDatabaseSettings(); });
    CloseMain();
    SetupMain();
}

void TFormMain::DatabaseProjectSelect()
{
    QString path = settings().databases().Projects;
    if (!ExecuteSelDir(path, false) || !mayCloseProjects())
        return;
    selectProjectDirectory(*this, path);
}

void TFormMain::DatabaseProjectClose()
{
    if (!mayCloseProjects())
        return;
    CloseMain();
}

void TFormMain::DatabaseProjectNew()
{
    if (!m_data)
        return;
    QString path = app().workDir();
    if (!ExecuteSelDir(path, true))
        return;
    // A directory that names a server makes its tables there.
    createProjectDatabase(path, nullptr);
}

void TFormMain::DatabaseProjectNewServer()
{
    if (!m_data)
        return;
    QString path = app().workDir();
    if (!ExecuteSelDir(path, true))
        return;
    if (!db::namesServer(path) && db::holdsDatabase(path) &&
        MsgNoYes(QStringLiteral("'%s' holds a project database file. Once the directory names a server database, "
                                "the file is no longer used. Continue?"),
                 {QDir::toNativeSeparators(path)}) != MsgCodeYes)
        return;
    db::ServerAddress address = addressIn(path);
    if (!EditServerAddress(path, address))
        return;
    createProjectDatabase(path, &address);
}

void TFormMain::createProjectDatabase(const QString& path, const db::ServerAddress* server)
{
    if (const QString others = othersWorkingIn(m_data, path); !others.isEmpty()) {
        MsgOK(QStringLiteral("The project database in '%s' is in use by %s!"),
              {QDir::toNativeSeparators(path), others});
        return;
    }
    // Replacing the tables of the database that is open here: it is closed
    // first and opened again afterwards, so that no view shows rows that
    // are gone.
    const bool reopen = m_data->projectsConnected() && sameDirectory(path, m_data->projectsDirectory());
    if (reopen && !mayCloseProjects())
        return;
    if (reopen)
        CloseMain();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString target = QDir::toNativeSeparators(path);
    std::optional<ServerStaging> staging;
    try {
        db::Connection templates;
        templates.open(templateDirectory());
        db::Connection database;
        if (server) {
            staging.emplace(path, *server);
            target = server->describe();
            openServer(database, staging->path(), *server);
        } else {
            database.open(path, db::Connection::OpenMode::CreateIfMissing);
        }
        // All or nothing: a table that cannot be made leaves the database
        // as it was, and the directory names the server only when the
        // tables are there.
        db::Transaction transaction(database);
        for (db::Dataset* t : m_data->projectTableComponents()) {
            target = QDir::toNativeSeparators(database.databasePath()) + QStringLiteral(" : ") + t->tableName();
            database.createTableFrom(templates, t->tableName(), true);
        }
        if (staging) {
            target = QDir::toNativeSeparators(QDir(path).filePath(db::ServerAddress::fileName()));
            staging->finish();
        }
        transaction.commit();
        QApplication::restoreOverrideCursor();
    } catch (const ServerNotOpened& e) {
        QApplication::restoreOverrideCursor();
        MsgOK(QStringLiteral("%s"), {e.message()});
    } catch (const db::DatabaseError& e) {
        if (staging)
            staging->undo();
        QApplication::restoreOverrideCursor();
        MsgOK(QStringLiteral("%s\n\n%s"),
              {formatMessage(MsgText(QStringLiteral("Could not create: %s")), {target}), e.message()});
    }
    if (reopen)
        SetupMain();
}

void TFormMain::DatabaseProjectCopyToServer()
{
    if (!m_data || app().appMode() != AppContext::Champion)
        return;
    // The source: a directory that holds its database as a file.
    QString source = settings().databases().Projects;
    if (!ExecuteSelDir(source, false, QStringLiteral("Select the database to copy")))
        return;
    if (db::namesServer(source) || !db::holdsDatabase(source)) {
        MsgOK(QStringLiteral("'%s' holds no project database file to copy."), {QDir::toNativeSeparators(source)});
        return;
    }
    // The target: a directory that names a server database, or one that
    // gets its server file with the copy.
    QString path = app().workDir();
    if (!ExecuteSelDir(path, true, QStringLiteral("Select the directory of the copy")))
        return;
    if (sameDirectory(source, path)) {
        MsgOK(QStringLiteral("Choose another directory for the server database than the one that is copied."));
        return;
    }
    const bool named = db::namesServer(path);
    db::ServerAddress address;
    if (named) {
        try {
            address = db::ServerAddress::read(path);
        } catch (const db::DatabaseError& e) {
            MsgOK(QStringLiteral("%s"), {e.message()});
            return;
        }
    } else if (!EditServerAddress(path, address)) {
        return;
    }
    if (MsgNoYes(QStringLiteral("The project tables of the server database %s are replaced by those of:\n%s\n\n"
                                "The project database file itself is not changed. Continue?"),
                 {address.describe(), QDir::toNativeSeparators(source)}) != MsgCodeYes)
        return;
    if (const QString others = othersWorkingIn(m_data, path); !others.isEmpty()) {
        MsgOK(QStringLiteral("The project database in '%s' is in use by %s!"), {QDir::toNativeSeparators(path), others});
        return;
    }
    // What is pending on the pages belongs in the copy; the server database,
    // when it is the one open here, is closed while its tables are replaced.
    if (!mayCloseProjects())
        return;
    const bool reopen = m_data->projectsConnected() && sameDirectory(path, m_data->projectsDirectory());
    if (reopen)
        CloseMain();

    QProgressDialog progress(MsgText(QStringLiteral("Copying the project database ...")),
                             MsgText(QStringLiteral("Cancel")), 0, 1000, this);
    progress.setObjectName(QStringLiteral("DlgCopyDatabaseProgress"));
    progress.setWindowTitle(MsgText(QStringLiteral("Copy project database to server")));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    const QStringList tables = projectTableNames(*m_data);
    std::optional<ServerStaging> staging;
    qint64 rows = 0;
    bool copied = false;
    try {
        db::Connection from;
        from.open(source);
        db::Connection to;
        if (!named)
            staging.emplace(path, address);
        openServer(to, named ? path : staging->path(), address);
        // The copy and the server file: all or nothing.
        db::Transaction transaction(to);
        db::copyTables(from, to, tables, [&](const db::CopyProgress& p) {
            rows = p.rowsTotal;
            if (!p.table.isEmpty())
                progress.setLabelText(formatMessage(MsgText(QStringLiteral("Copying %s ...")), {p.table}));
            progress.setValue(p.rowsTotal > 0 ? int(p.rowsDone * 1000 / p.rowsTotal) : 1000);
            QApplication::processEvents();
            return !progress.wasCanceled();
        });
        if (staging)
            staging->finish();
        transaction.commit();
        copied = true;
    } catch (const ServerNotOpened& e) {
        progress.close();
        MsgOK(QStringLiteral("%s"), {e.message()});
    } catch (const db::CopyCancelled&) {
        if (staging)
            staging->undo();
        progress.close();
        MsgOK(QStringLiteral("The copy was cancelled. The server database is as it was."));
    } catch (const db::DatabaseError& e) {
        if (staging)
            staging->undo();
        progress.close();
        MsgOK(QStringLiteral("%s\n\n%s"),
              {formatMessage(MsgText(QStringLiteral("Could not copy the project database to %s")), {address.describe()}),
               e.message()});
    }
    progress.close();
    if (copied &&
        MsgNoYes(QStringLiteral("The project database was copied to the server database %s (%s rows in %s tables). "
                                "Select '%s' as the project database now?"),
                 {address.describe(), QString::number(rows), QString::number(tables.size()),
                  QDir::toNativeSeparators(path)}) == MsgCodeYes) {
        selectProjectDirectory(*this, path);
        return;
    }
    if (reopen)
        SetupMain();
}

void TFormMain::DatabaseProjectEmpty()
{
    if (!m_data || !m_data->projectsConnected())
        return;
    if (MsgNoYes(QStringLiteral("31")) != MsgCodeYes || !mayCloseProjects())
        return;
    db::Connection& projects = m_data->database(QStringLiteral("DatabaseProjects"));
    if (const QString others = othersWorkingIn(m_data, projects.directory()); !others.isEmpty()) {
        MsgOK(QStringLiteral("The project database in '%s' is in use by %s!"),
              {QDir::toNativeSeparators(projects.directory()), others});
        return;
    }
    const QList<db::Dataset*> tables = m_data->projectTableComponents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        for (db::Dataset* t : tables) {
            t->disableControls();
            t->close();
        }
        {
            db::Transaction transaction(projects);
            for (const QString& name : projectTableNames(*m_data))
                projects.emptyTable(name);
            transaction.commit();
        }
        for (db::Dataset* t : tables) {
            m_data->OpenVerifiedTable(*t);
            t->enableControls();
        }
        QApplication::restoreOverrideCursor();
    } catch (const db::DatabaseError& e) {
        for (db::Dataset* t : tables) {
            if (t->controlsDisabled())
                t->enableControls();
        }
        QApplication::restoreOverrideCursor();
        MsgOK(QStringLiteral("%s\n\n%s"), {MsgText(QStringLiteral("Failed to open project database!")), e.message()});
        CloseMain();
        return;
    }
    if (m_projectTree)
        m_projectTree->DBGetProjects();
}

void TFormMain::DatabaseRepair()
{
    static QString lastFolder;
    FileRequest request;
    request.kind = FileRequest::Kind::OpenFile;
    request.caption = MsgText(QStringLiteral("Select table to repair"));
    request.directory = lastFolder.isEmpty() ? settings().databases().Projects : lastFolder;
    // A directory's database is its file, or the server its server file names.
    request.filter = MsgText(QStringLiteral("KIRO database (database.sqlite database.server)")) + QStringLiteral(";;") +
                     MsgText(QStringLiteral("All files (*)"));
    request.mustExist = true;
    const QStringList chosen = interaction().chooseFiles(request);
    if (chosen.isEmpty())
        return;
    const QFileInfo file(chosen.first());
    lastFolder = file.absolutePath();

    try {
        db::Connection templates;
        templates.open(templateDirectory());
        db::Connection database;
        database.open(file.absolutePath());

        QString table;
        if (!ChooseItem(request.caption, MsgText(QStringLiteral("Table")), projectTableNames(*m_data), table))
            return;
        const QString tablePath = QDir::toNativeSeparators(database.databasePath()) + QStringLiteral(" : ") + table;
        const QString templatePath = QDir::toNativeSeparators(templates.databasePath()) + QStringLiteral(" : ") + table;
        if (MsgNoYes(QStringLiteral("Do you want to repair table:\n%s\n  by using template:\n%s ?"),
                     {tablePath, templatePath}) != MsgCodeYes)
            return;
        const db::TableDef structure = templates.tableDef(table);
        if (database.tableExists(table))
            database.restructureTable(structure);
        else
            database.createTable(structure);
        ShowPlainMessage(QStringLiteral("Successfully repaired!"));
    } catch (const db::DatabaseError& e) {
        MsgOK(QStringLiteral("%s\n\n%s"), {QDir::toNativeSeparators(file.absoluteFilePath()), e.message()});
    }
}

} // namespace kiro
