// Indexes the DOV library laid out beside the program into the system
// database there, with paths relative to the program folder, so that the
// tree can move (the installed copy) and still finds its documents.
//
//   kiro_mkdov <program folder>
//
// Without a library (no DOV/DOV.PDF) it does nothing.

#include "data/Dov.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kiro_mkdov <program folder>\n");
        return 2;
    }
    const QDir exeDir(args.at(1));
    const QString start = exeDir.absoluteFilePath(QStringLiteral("DOV/DOV.PDF"));
    if (!QFileInfo(start).isFile())
        return 0;
    try {
        kiro::db::Connection system;
        system.open(exeDir.absoluteFilePath(QStringLiteral("System")), kiro::db::Connection::OpenMode::Existing);
        kiro::DovIndexResult result;
        kiro::ReindexDOV(system, start, {}, &result, exeDir.absolutePath());
        std::printf("kiro_mkdov: %d documents in %d folders\n", result.files, result.directories);
        if (result.skipped > 0) {
            std::fprintf(stderr, "kiro_mkdov: %d documents or folders could not be indexed\n", result.skipped);
            return 1;
        }
    } catch (const kiro::db::DatabaseError& e) {
        std::fprintf(stderr, "kiro_mkdov: %s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
