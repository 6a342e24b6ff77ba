// libFuzzer target for the legacy Paradox table reader: every input is a
// table file (the bytes up to a "\n--MB--\n" line; the rest, when present, is
// its memo file), read through the reader's header checks, pxlib and the
// memo reader, every record of it. Besides the sanitizers' findings it
// aborts when a table is read with more records than its file can hold or
// when a refusal carries no message.

#include "import/ParadoxTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace kiro;

namespace {

QTemporaryDir* scratch()
{
    static QTemporaryDir* dir = [] {
        static int argc = 1;
        static char name[] = "kiro_fuzz_paradox";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return new QTemporaryDir;
    }();
    return dir;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QTemporaryDir* dir = scratch();
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype cut = input.indexOf("\n--MB--\n");
    const QByteArray table = cut < 0 ? input : input.left(cut);
    const QString db = dir->filePath(QStringLiteral("T.DB"));
    const QString mb = dir->filePath(QStringLiteral("T.MB"));
    write(db, table);
    QFile::remove(mb);
    if (cut >= 0)
        write(mb, input.mid(cut + 8));
    try {
        import::ParadoxTable reader(db);
        if (qint64(reader.recordCount()) * 1 > table.size())
            std::abort();
        for (int i = 0; i < reader.recordCount(); ++i)
            reader.record(i);
    } catch (const import::ImportError& e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}
