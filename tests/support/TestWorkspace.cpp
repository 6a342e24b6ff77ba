#include "support/TestWorkspace.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/Schema.h"
#include "data/SeedData.h"
#include "pdb/PdbSchema.h"
#include "support/PgServer.h"
#include "tools/DemoProjects.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiro::test {

TestWorkspace::TestWorkspace()
{
    EXPECT_TRUE(m_root.isValid());
    for (const char* d : {"exe", "work", "tmp", "run"})
        EXPECT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(d)));
    m_oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tmpDir().toLocal8Bit());
    // The link sockets too: parallel tests never share a service.
    QFile::setPermissions(path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", path("run").toLocal8Bit());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(workDir());
    app().reset();
    app().setExeDir(exeDir());
    settings().close();
    settings().resetToDefaults();
    // A test's program starts as a returning user's: the TORVA options,
    // which show themselves at a first start, stay away unless its
    // KIRO.INI asks for them.
    settings().torva().DisplayAtStart = false;
    SetActiveLanguage({});
    // The settings the program copies into its start directory at its first
    // start there: the DOV options, which open by themselves until they have
    // been closed once, count as closed, so that every test opening the main
    // window is not met by them.
    QFile shipped(exeDir() + QStringLiteral("/KIRO.INI"));
    EXPECT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.write("[DOV]\nDisplayAtStart=0\n");
}

TestWorkspace::~TestWorkspace()
{
    settings().close();
    settings().resetToDefaults();
    app().reset();
    setMessageLookup({});
    SetActiveLanguage({});
    QDir::setCurrent(m_oldCwd);
    qputenv("TMPDIR", m_oldTmp);
    if (m_oldRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString TestWorkspace::path(const char* sub) const
{
    return m_root.path() + QLatin1Char('/') + QString::fromLatin1(sub);
}

QString TestWorkspace::resourcesDir()
{
    QString source = qEnvironmentVariable("KIRO_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(KIRO_TEST_SOURCE_DIR);
    return source + QStringLiteral("/resources");
}

void TestWorkspace::layOutDatabases(Projects projects, Backend backend) const
{
    // Preparing the demonstration projects resets the settings: the TORVA
    // options stay away all the same.
    struct KeepTORVAOptionsAway {
        ~KeepTORVAOptionsAway() { settings().torva().DisplayAtStart = false; }
    } keep;
    const QString seed = resourcesDir() + QStringLiteral("/db/");
    for (const ShippedDatabase& database : shippedDatabases()) {
        const bool projectDatabase = database.folder == QLatin1String("Projects");
        const bool empty = projects == Projects::Empty && projectDatabase;
        const QString directory = exeDir() + QLatin1Char('/') + database.folder;
        if (projectDatabase && backend == Backend::Postgres) {
            QDir().mkpath(directory);
            const QString error = PgServer::instance().attachDirectory(directory);
            if (!error.isEmpty())
                throw std::runtime_error(error.toStdString());
        }
        createDatabase(directory, database.tables,
                       empty ? QString() : seed + database.folder);
    }
    createDatabase(exeDir() + QStringLiteral("/Templates"), schema::projectTables(), QString());
    const QString pdbFolder = QStringLiteral("PDB_%1.%2").arg(kPDBVersionMajor).arg(kPDBVersionMinor);
    pdb::buildPdbFromSources(seed + pdbFolder, exeDir() + QLatin1Char('/') + pdbFolder);
    if (projects == Projects::Empty)
        return;
    // The demonstration projects as the build finishes them: their documents
    // beside the program, their paths and figures filled in.
    const QDir demo(resourcesDir() + QStringLiteral("/demo"));
    QDir(exeDir()).mkpath(QStringLiteral("Demo"));
    for (const QString& file : demo.entryList(QDir::Files))
        QFile::copy(demo.filePath(file), exeDir() + QStringLiteral("/Demo/") + file);
    // The library documents too, so that their versions are stored as the
    // build stores them.
    const QDir library(resourcesDir() + QStringLiteral("/DOV"));
    QDir(exeDir()).mkpath(QStringLiteral("DOV"));
    for (const QString& file : library.entryList(QDir::Files))
        QFile::copy(library.filePath(file), exeDir() + QStringLiteral("/DOV/") + file);
    prepareDemoProjects(exeDir(), QStringLiteral(KIRO_DEMO_CURVES_DIR));
}

} // namespace kiro::test
