#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include "support/Backends.h"
#include "support/QtPrinters.h"

namespace kiro::test {

// A program directory (with the settings file shipped beside the program:
// the DOV options count as closed once), a start directory, a temporary directory and a
// runtime directory (the link's sockets) of the test's own, so that nothing
// of the machine's is read or written. The process state (current
// directory, TMPDIR, XDG_RUNTIME_DIR, the app context and the settings)
// points at them for the fixture's lifetime.
class TestWorkspace {
public:
    TestWorkspace();
    ~TestWorkspace();
    TestWorkspace(const TestWorkspace&) = delete;
    TestWorkspace& operator=(const TestWorkspace&) = delete;

    QString root() const { return m_root.path(); }
    QString exeDir() const { return path("exe"); }
    QString workDir() const { return path("work"); }
    QString tmpDir() const { return path("tmp"); }
    QString runtimeDir() const { return path("run"); }
    QString path(const char* sub) const;
    QString workIni() const { return workDir() + QStringLiteral("/KIRO.INI"); }

    // The shipped databases, the demonstration product database and the
    // template database in the program directory, as the build lays them
    // out (with their seed rows). The project database is empty unless the
    // demonstration projects are asked for: then it holds them as the build
    // finishes them, with their documents beside the program. On the
    // server back-end the project database is a new database on the test
    // program's own server, which the project directory names; the other
    // databases stay files.
    enum class Projects { Empty, Demo };
    void layOutDatabases(Projects projects = Projects::Empty, Backend backend = Backend::Sqlite) const;

    // The source tree's resources folder.
    static QString resourcesDir();

private:
    QTemporaryDir m_root;
    QByteArray m_oldTmp;
    QByteArray m_oldRuntime;
    QString m_oldCwd;
};

} // namespace kiro::test
