#include "app/UserData.h"

#include "core/AppContext.h"
#include "core/IniFile.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Settings.h"
#include "data/Schema.h"
#include "data/SeedData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "pdb/DataPDB.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace kiro {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

const QString kIniName = s("KIRO.INI");
const QString kDatabases = s("Databases");

// The keys of section Databases that name a database the user works in, in
// the order they are written. NetDir is no database of its own: it follows
// the project copy.
const char* const kDatabaseKeys[] = {"System", "Language", "Address", "Projects", "ExtProds", "ExtComplex", "Spares", "PDB"};

bool sameOrBelow(const QString& path, const QString& dir)
{
    const QString p = AppContext::withSlash(QDir::cleanPath(path));
    const QString d = AppContext::withSlash(QDir::cleanPath(dir));
    return p.startsWith(d);
}

QString leftoverName(const QString& folder)
{
    return QLatin1Char('.') + folder + s(".partial");
}

// Why a copied database is not one this program accepts, empty when it is.
// The same checks as opening: the schema marker of every declared table, and
// the version of the product database.
QString versionProblem(const QString& directory, const QString& folder)
{
    try {
        db::Connection connection;
        connection.open(directory, db::Connection::OpenMode::Existing);
        if (folder == Settings::DefaultDatabaseFolder(s("PDB"))) {
            db::StatementHandle st = connection.statement(s("SELECT PDBVer FROM PDBMain"));
            const QString version = st->step() ? st->naturalValue(0).toString() : QString();
            if (!TFormDataPDB::VersionAtLeast(version, kPDBVersionMajor, kPDBVersionMinor))
                return formatMessage(MsgText(s("The product database has version %s; this KIRO needs %d.%d.")),
                                     {version.isEmpty() ? s("?.?") : version, kPDBVersionMajor, kPDBVersionMinor});
            return {};
        }
        for (const ShippedDatabase& shipped : shippedDatabases()) {
            if (shipped.folder != folder)
                continue;
            for (const db::TableDef& table : shipped.tables) {
                const std::optional<QString> marker = connection.declaredDefault(table.name, s("DBVer"));
                if (!marker || *marker != schema::schemaVersion())
                    return formatMessage(MsgText(s("Could not open table '%s'!")), {table.name});
            }
        }
        return {};
    } catch (const db::DatabaseError& e) {
        return e.message();
    }
}

// Copies the files of `from` into the existing folder `to`; false with the
// reason on the first failure.
bool copyFiles(const QString& from, const QString& to, QString& reason)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = QDir(from).relativeFilePath(source);
        const QString target = to + relative;
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            reason = formatMessage(MsgText(s("Could not create directory %s.")), {native(QFileInfo(target).absolutePath())});
            return false;
        }
        QFile file(source);
        if (!file.copy(target)) {
            reason = file.errorString();
            return false;
        }
        // The shared tree is read-only; the user's copy is theirs to write.
        QFile copied(target);
        copied.setPermissions(copied.permissions() | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    return true;
}

// The ways a copy's table falls short of the shipped one: a table, a column,
// a column's type or width, an index, or another schema marker. Columns the
// user's copy has beyond the shipped ones (a language added later) are no
// shortfall.
bool tableIsOlder(const db::TableDef& user, const db::TableDef& shipped)
{
    for (const db::FieldDef& field : shipped.fields) {
        const db::FieldDef* own = user.field(field.name);
        if (!own || own->type != field.type || own->size != field.size)
            return true;
        if (field.name.compare(s("DBVer"), Qt::CaseInsensitive) == 0 && own->defaultValue != field.defaultValue)
            return true;
    }
    for (const db::IndexDef& index : shipped.indexes) {
        const db::IndexDef* own = user.index(index.name);
        if (!own || own->fields != index.fields || own->unique != index.unique)
            return true;
    }
    return false;
}

// The shipped structure, followed by the columns only the user's copy has.
db::TableDef repairedStructure(const db::TableDef& user, const db::TableDef& shipped)
{
    db::TableDef result = shipped;
    for (const db::FieldDef& field : user.fields) {
        if (!shipped.field(field.name))
            result.fields.append(field);
    }
    return result;
}

} // namespace

QString locateExeDir(const QString& programDir)
{
    const QString beside = AppContext::withSlash(programDir);
    if (QFileInfo::exists(beside + kIniName))
        return beside;
    const QString shared = AppContext::withSlash(QDir::cleanPath(beside + s(KIRO_SHARED_TREE_FROM_BIN)));
    if (QFileInfo::exists(shared + kIniName))
        return shared;
    return beside;
}

bool isInstalledTree(const QString& programDir, const QString& exeDir)
{
    return AppContext::withSlash(QDir::cleanPath(programDir)) != AppContext::withSlash(QDir::cleanPath(exeDir));
}

QString userDataFolder()
{
    return AppContext::withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + s("/kiro"));
}

UserDataFolder::UserDataFolder(QString folder, QString exeDir)
    : m_folder(AppContext::withSlash(QDir::cleanPath(folder)))
    , m_exeDir(AppContext::withSlash(exeDir))
{}

UserDataFolder::~UserDataFolder() = default;

bool UserDataFolder::prepare()
{
    if (!makeFolder() || !lock())
        return false;
    removeLeftovers();
    if (!provideSettingsFile())
        return false;

    const QList<Database> databases = databasesToProvide();
    QList<Database> existing;
    for (const Database& database : databases) {
        if (QFileInfo::exists(m_folder + database.folder)) {
            existing.append(database);
        } else if (!copyDatabase(database)) {
            return false;
        }
    }
    if (!pointSettingsAtCopies(databases))
        return false;
    offerRepair(existing);
    return true;
}

bool UserDataFolder::makeFolder()
{
    if (QDir().mkpath(m_folder))
        return true;
    MsgOK(s("KIRO cannot create its data folder %s.\n\nMake sure the folder above it can be written to, then start "
            "KIRO again."),
          {native(m_folder)});
    return false;
}

bool UserDataFolder::lock()
{
    m_lock = std::make_unique<QLockFile>(m_folder + s("KIRO.lock"));
    // A lock left by a KIRO that ended without unlocking is taken over at
    // once: only a running process keeps it, however long it has run.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError) {
        MsgOK(s("KIRO is already running with the data in %s.\n\nUse the KIRO that is open, or close it and start "
                "KIRO again."),
              {native(m_folder)});
    } else {
        MsgOK(s("KIRO cannot write into its data folder %s.\n\nMake the folder writable and free some space on its "
                "disk, then start KIRO again."),
              {native(m_folder)});
    }
    m_lock.reset();
    return false;
}

void UserDataFolder::removeLeftovers() const
{
    // A copy cut short (the machine stopped, the disk filled) never got its
    // own name; it is started afresh.
    const QStringList names = QDir(m_folder).entryList({s(".*.partial")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names)
        QDir(m_folder + name).removeRecursively();
}

bool UserDataFolder::provideSettingsFile() const
{
    const QString target = m_folder + kIniName;
    // Without shipped defaults the settings start from the built-in ones;
    // the file is made when the database keys are written.
    if (QFileInfo::exists(target) || !QFileInfo::exists(m_exeDir + kIniName))
        return true;
    const QString partial = target + s(".partial");
    QFile::remove(partial);
    QFile shipped(m_exeDir + kIniName);
    if (shipped.copy(partial)) {
        QFile(partial).setPermissions(QFile(partial).permissions() | QFileDevice::WriteOwner);
        if (QFile::rename(partial, target))
            return true;
    }
    const QString reason = shipped.errorString();
    QFile::remove(partial);
    MsgOK(s("KIRO cannot write its settings into %s:\n%s\n\nMake the folder writable and free some space on its disk, "
            "then start KIRO again."),
          {native(target), reason});
    return false;
}

QList<UserDataFolder::Database> UserDataFolder::databasesToProvide() const
{
    // A key the user left at its default, or that names the shared tree, is
    // pointed at the copy; a key set to a folder of the user's choice (a
    // project database on the network) stays as it is.
    const IniFile ini(m_folder + kIniName);
    QList<Database> result;
    for (const char* key : kDatabaseKeys) {
        const QString name = s(key);
        const QString folder = Settings::DefaultDatabaseFolder(name);
        const QString value = ini.readString(kDatabases, name);
        bool ours = value.isEmpty() || sameOrBelow(value, m_exeDir) || sameOrBelow(value, m_folder + folder);
        // A product database is issued as a whole under a folder named by
        // its version: the copy of an earlier version gives way to the one
        // this program expects.
        const QFileInfo named(QDir::cleanPath(value));
        if (name == s("PDB") && !value.isEmpty() && AppContext::withSlash(named.absolutePath()) == m_folder &&
            named.fileName().startsWith(s("PDB_")))
            ours = true;
        if (!ours)
            continue;
        auto it = std::find_if(result.begin(), result.end(), [&](const Database& d) { return d.folder == folder; });
        if (it == result.end())
            result.append({{name}, folder});
        else
            it->keys.append(name);
    }
    return result;
}

bool UserDataFolder::copyDatabase(const Database& database) const
{
    const QString source = m_exeDir + database.folder + QLatin1Char('/');
    const QString target = m_folder + database.folder;
    const QString partial = m_folder + leftoverName(database.folder) + QLatin1Char('/');

    QString reason;
    bool copied = false;
    if (!QFileInfo(source).isDir()) {
        reason = formatMessage(MsgText(s("Could not find directory: %s!")), {native(source)});
    } else {
        QDir(partial).removeRecursively();
        if (!QDir().mkpath(partial))
            reason = formatMessage(MsgText(s("Could not create directory %s.")), {native(partial)});
        else
            copied = copyFiles(source, partial, reason);
    }
    if (!copied) {
        QDir(partial).removeRecursively();
        MsgOK(s("Could not copy the database %s into %s:\n%s\n\nNothing of it was kept. Free some space on the disk "
                "or make the folder writable, then start KIRO again."),
              {native(source), native(m_folder), reason});
        return false;
    }

    const QString problem = versionProblem(partial, database.folder);
    if (!problem.isEmpty()) {
        QDir(partial).removeRecursively();
        MsgOK(s("The copy of the database %s fails its version check:\n%s\n\nNothing of it was kept. The installation "
                "of KIRO may be damaged: install it again."),
              {native(source), problem});
        return false;
    }
    if (!QDir().rename(partial, target)) {
        QDir(partial).removeRecursively();
        MsgOK(s("Could not copy the database %s into %s:\n%s\n\nNothing of it was kept. Free some space on the disk "
                "or make the folder writable, then start KIRO again."),
              {native(source), native(m_folder), MsgText(s("The copy could not be given its name."))});
        return false;
    }
    return true;
}

bool UserDataFolder::pointSettingsAtCopies(const QList<Database>& databases) const
{
    IniFile ini(m_folder + kIniName);
    try {
        IniFile::Batch batch(ini);
        QString projects;
        for (const Database& database : databases) {
            const QString dir = m_folder + database.folder + QLatin1Char('/');
            for (const QString& key : database.keys) {
                if (ini.readString(kDatabases, key) != dir)
                    ini.writeString(kDatabases, key, dir);
                if (key == s("Projects"))
                    projects = dir;
            }
        }
        // The lock directory of the shared tree cannot be written to.
        const QString netDir = ini.readString(kDatabases, s("NetDir"));
        if (!projects.isEmpty() && !netDir.isEmpty() && sameOrBelow(netDir, m_exeDir))
            ini.writeString(kDatabases, s("NetDir"), projects);
        batch.commit();
        return true;
    } catch (const SettingsError& e) {
        MsgOK(s("KIRO cannot write its settings into %s:\n%s\n\nMake the folder writable and free some space on its "
                "disk, then start KIRO again."),
              {native(ini.path()), e.message()});
        return false;
    }
}

void UserDataFolder::offerRepair(const QList<Database>& databases) const
{
    struct Outdated {
        QString folder;
        QStringList tables;
    };
    QList<Outdated> outdated;
    QStringList listed;
    for (const Database& database : databases) {
        try {
            db::Connection shipped;
            shipped.open(m_exeDir + database.folder, db::Connection::OpenMode::Existing);
            db::Connection own;
            own.open(m_folder + database.folder, db::Connection::OpenMode::Existing);
            Outdated entry{database.folder, {}};
            for (const QString& table : shipped.tableNames()) {
                if (!own.tableExists(table) || tableIsOlder(own.tableDef(table), shipped.tableDef(table)))
                    entry.tables.append(table);
            }
            if (!entry.tables.isEmpty()) {
                listed.append(database.folder + s(": ") + entry.tables.join(s(", ")));
                outdated.append(entry);
            }
        } catch (const db::DatabaseError&) {
            // A copy that cannot be read is reported when it is opened.
        }
    }
    if (outdated.isEmpty())
        return;
    if (MsgYesNo(s("This version of KIRO brings a newer structure for tables of your databases in %s:\n\n%s\n\nRepair "
                   "them now? Every row is kept."),
                 {native(m_folder), listed.join(QLatin1Char('\n'))}) != MsgCodeYes)
        return;

    bool allRepaired = true;
    for (const Outdated& entry : outdated) {
        const QString directory = m_folder + entry.folder;
        try {
            db::Connection shipped;
            shipped.open(m_exeDir + entry.folder, db::Connection::OpenMode::Existing);
            db::Connection own;
            own.open(directory, db::Connection::OpenMode::Existing);
            // A table new to the user's copy comes with its shipped rows;
            // an existing one keeps its own. One transaction per database.
            own.exec(s("ATTACH DATABASE %1 AS shipped").arg(s("'") + QString(shipped.databasePath()).replace(s("'"), s("''")) + s("'")));
            {
                db::Transaction transaction(own);
                for (const QString& table : entry.tables) {
                    const db::TableDef structure = shipped.tableDef(table);
                    if (own.tableExists(table)) {
                        own.restructureTable(repairedStructure(own.tableDef(table), structure));
                    } else {
                        own.createTable(structure);
                        QStringList columns;
                        for (const db::FieldDef& field : structure.fields)
                            columns.append(own.quote(field.name));
                        own.exec(s("INSERT INTO main.%1 (%2) SELECT %2 FROM shipped.%1").arg(own.quote(table), columns.join(s(", "))));
                    }
                }
                transaction.commit();
            }
            own.exec(s("DETACH DATABASE shipped"));
        } catch (const db::DatabaseError& e) {
            allRepaired = false;
            MsgOK(s("%s\n\n%s"), {native(directory), e.message()});
        }
    }
    if (allRepaired)
        ShowPlainMessage(s("Successfully repaired!"));
}

} // namespace kiro
