// libFuzzer target for what TORVA hands over: every input is read as a
// TORVA data file (its code with the PDBOverride rules of a scratch system
// database, its curve keys and technical data) and as a CEF file, and, as a
// whole result set written to a scratch folder, through the reader a poke
// runs. Besides the sanitizers' findings it aborts when a code is not 16
// characters of the code alphabet and "?", when a lock string is not 16
// "T"/"F", or when a refused set carries no message.

#include "core/IniFile.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "data/Schema.h"
#include "pdb/Conditions.h"
#include "torva/Torva.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace kiro;

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

struct Scratch {
    QTemporaryDir root;
    db::Connection system;
    QString set;
};

Scratch* g_scratch = nullptr;

[[noreturn]] void die(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "kiro_fuzz_torva: %s %s\n", what, qPrintable(detail));
    std::abort();
}

void checkCode(const QString& code)
{
    if (code.size() != torva::kCodeLength)
        die("a code of another length:", code);
    for (const QChar c : code)
        if (c != QLatin1Char('?') && !pdb::isCodeChar(c))
            die("a character outside the code alphabet:", code);
    const QString locks = torva::TORVALockMask(code);
    if (locks.size() != torva::kCodeLength || locks.count(QLatin1Char('T')) + locks.count(QLatin1Char('F')) != 16)
        die("a broken lock string:", locks);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        die("cannot write the scratch file", path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    g_scratch = new Scratch;
    if (!g_scratch->root.isValid())
        die("no scratch folder");
    g_scratch->system.open(g_scratch->root.path(), db::Connection::OpenMode::CreateIfMissing);
    for (const db::TableDef& def : schema::systemOnDemandTables())
        if (def.name == s("PDBOverride"))
            g_scratch->system.createTable(def);
    // Rules of every kind: plain, with a PDB list, with conditions, and ones
    // the reader must skip.
    g_scratch->system.exec(
        s("INSERT INTO PDBOverride (Series, Selection, Result, PDB, M_ID, M_U) VALUES "
          "('ES', 5, 'K', '', '', ''), ('ES', 7, '2', '1;3', '', ''), ('ES', 8, '4', '', 'M1;M2', 'A'), "
          "('ES', 0, 'X', '', '', ''), ('ES', 17, 'X', '', '', ''), ('ES', 3, 'k', '', '', ''), "
          "('MS', 16, 'Z', 'A; B', ' M 1 ', '')"));
    g_scratch->set = g_scratch->root.path() + s("/set");
    QDir().mkpath(g_scratch->set);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The CEF reader on its own.
    torva::ReadCEFValue(bytes, s("$PUMP"), s("ID"), s("?"));

    // The data file on its own.
    const IniFile dataFile = IniFile::fromBytes(bytes, IniFile::Encoding::Cp1252);
    if (const std::optional<QString> code = torva::ReadTORVACode(dataFile, g_scratch->system))
        checkCode(*code);
    for (const QString& key : dataFile.keys(s("TechData")))
        dataFile.readString(s("TechData"), key);

    // The input as a whole result set: the first half the CEF, the rest the
    // data file (with a fixed curve beside).
    const QString base = g_scratch->set + s("/R");
    writeFile(base + s(".CEF"), bytes.left(bytes.size() / 2));
    writeFile(base + s(".INI"), bytes.mid(bytes.size() / 2));
    writeFile(base + s(".WMF"), QByteArray("\xD7\xCD\xC6\x9A", 4));
    torva::ResultSetError error;
    if (const std::optional<torva::ResultSet> set = torva::ReadResultSet(base + s(".CEF"), g_scratch->system, &error)) {
        checkCode(set->code);
        if (set->locks != torva::TORVALockMask(set->code))
            die("the set's locks are not its code's");
        torva::MergeProductCode(s("ES1ASS12A4??????"), set->code);
    } else if (error.key.isEmpty() || error.args.isEmpty()) {
        die("a refused set without a message");
    }
    return 0;
}
