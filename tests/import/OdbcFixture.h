#pragma once

// ODBC data sources of the test's own: the machine's files in a temporary
// directory named by ODBCSYSINI, the user's file at ODBCINI (HOME does not
// move it). The drivers are the SQLite one and the Access one, registered
// as the packages register them. Every test of a program that talks ODBC
// makes one, so that no test reads the machine's own files.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kiro::test {

inline QString odbcDriverLibrary(const char* file)
{
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu/odbc", "/usr/lib/aarch64-linux-gnu/odbc", "/usr/lib/odbc",
                            "/usr/lib64"}) {
        const QString candidate = QString::fromLatin1(dir) + QLatin1Char('/') + QString::fromLatin1(file);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// The driver manager takes the machine's directory from ODBCSYSINI once per
// process, at its first use: one directory serves the whole run, and each
// environment rewrites the files in it.
inline QString odbcSystemDirectory()
{
    static QTemporaryDir dir;
    static const bool named = [] {
        qputenv("ODBCSYSINI", QFile::encodeName(dir.path()));
        return true;
    }();
    Q_UNUSED(named);
    return dir.path();
}

// Named before any test runs, whatever test talks ODBC first.
inline const QString kOdbcSystemDirectory = odbcSystemDirectory();

class OdbcEnvironment {
public:
    OdbcEnvironment()
        : m_oldUser(qgetenv("ODBCINI"))
    {
        const QString sqlite = odbcDriverLibrary("libsqlite3odbc.so");
        const QString access = odbcDriverLibrary("libmdbodbc.so");
        EXPECT_FALSE(sqlite.isEmpty()) << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        EXPECT_FALSE(access.isEmpty()) << "the Access ODBC driver (odbc-mdbtools) is not installed";
        write(sysDir() + QStringLiteral("/odbcinst.ini"),
              QStringLiteral("[SQLite3]\nDescription=SQLite3\nDriver=%1\n\n[MDBTools]\nDescription=MDBTools\nDriver=%2\n"
                             "FileUsage=1\n\n[Gone]\nDriver=/nowhere/libgone.so\n")
                  .arg(sqlite, access));
        setSystemSources({});
        setUserSources({});
        qputenv("ODBCINI", QFile::encodeName(userIni()));
    }
    ~OdbcEnvironment()
    {
        setSystemSources({});
        if (m_oldUser.isNull())
            qunsetenv("ODBCINI");
        else
            qputenv("ODBCINI", m_oldUser);
    }
    OdbcEnvironment(const OdbcEnvironment&) = delete;
    OdbcEnvironment& operator=(const OdbcEnvironment&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The machine's odbc.ini and the user's, as INI text.
    void setSystemSources(const QString& ini) const { write(sysDir() + QStringLiteral("/odbc.ini"), ini); }
    void setUserSources(const QString& ini) const { write(userIni(), ini); }

private:
    static QString sysDir() { return odbcSystemDirectory(); }
    QString userIni() const { return m_dir.filePath(QStringLiteral("user.ini")); }
    static void write(const QString& path, const QString& text)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    QByteArray m_oldUser;
};

} // namespace kiro::test
