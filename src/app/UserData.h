#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QLockFile;

namespace kiro {

// Where the shipped runtime tree (ExeDir) lies for a program file in
// `programDir`. In a build folder it is laid out beside the program; an
// installed program finds it in the shared data folder (share/kiro), which
// is read-only. Ends with '/'.
QString locateExeDir(const QString& programDir);

// True when `exeDir` is the shared tree of an installation rather than the
// folder of the program file.
bool isInstalledTree(const QString& programDir, const QString& exeDir);

// The user's own data folder of an installed KIRO: $XDG_DATA_HOME/kiro
// (~/.local/share/kiro when the variable is not set).
QString userDataFolder();

// The user's data folder as the start directory of an installed KIRO.
//
// The shared tree is never written to: on the first start the shipped
// databases are copied into the folder and KIRO.INI there points at the
// copies. Each database is copied under a temporary name, checked as the
// program checks a table it opens, and only then renamed to its own name,
// so that a database is either there whole or not at all. A database whose
// directory setting the user pointed elsewhere is left alone.
//
// On a later start a copy whose structure is older than the shipped one
// (a table or column it lacks, another schema marker) is offered the repair
// that restructures it to the shipped structure, keeping every row.
//
// The folder stays locked while the object lives, so that a second KIRO on
// the same data is turned away before it reads or writes anything.
//
// Every failure is shown through the interaction seam before prepare()
// returns false; the program then ends. Main thread only.
class UserDataFolder {
public:
    UserDataFolder(QString folder, QString exeDir);
    ~UserDataFolder();
    UserDataFolder(const UserDataFolder&) = delete;
    UserDataFolder& operator=(const UserDataFolder&) = delete;

    bool prepare();

    // With '/' at the end.
    const QString& folder() const { return m_folder; }

private:
    struct Database {
        QStringList keys; // keys of section Databases that name it
        QString folder;   // its folder name in the shipped tree
    };

    bool makeFolder();
    bool lock();
    void removeLeftovers() const;
    bool provideSettingsFile() const;
    bool copyDatabase(const Database& database) const;
    bool pointSettingsAtCopies(const QList<Database>& databases) const;
    void offerRepair(const QList<Database>& databases) const;
    QList<Database> databasesToProvide() const;

    QString m_folder;
    QString m_exeDir;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kiro
