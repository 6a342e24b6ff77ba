// Writes the Access sample the import tests read.
#include "support/MdbWriter.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exactly one argument, the output path, is expected; exit code 2 means wrong usage and 1 a
    // failed write.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: kiro_mdb_sample <file.mdb>\n");
        return 2;
    }
    QString error;
    // On failure, error holds writeMdb's reason.
    if (!kiro::test::writeMdb(args[1], kiro::test::sampleMdbTables(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
