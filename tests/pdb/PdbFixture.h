/*
 * Builds a throwaway product database in a temporary directory for one test, fills its tables one
 * record at a time, and points a configurator at it. The constructor resets settings, installs a
 * message lookup over the shipped language CSV, creates the schema and opens the connection; the
 * destructor removes that lookup again. Each row helper inserts a single record into a named
 * table, so a test writes its rows and then calls open or load, which hand the connection to the
 * configurator through an environment.
 */
#pragma once

#include "core/Messages.h"
#include "core/Settings.h"
#include "data/Csv.h"
#include "db/Connection.h"
#include "pdb/PDB.h"
#include "pdb/PdbSchema.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QFile>
#include <QHash>

#include <QTemporaryDir>

#include <memory>

namespace kiro::test {

// A product database written for one test from a few rows, and a
// configurator on it. Numbered messages show their key and arguments.
struct PdbFixture {
    PdbFixture()
    {
        settings().resetToDefaults();
        // The shipped message texts, so that the arguments are checked
        // against the texts the user sees.
        static const QHash<QString, QString> texts = [] {
            QHash<QString, QString> out;
            QFile file(TestWorkspace::resourcesDir() + QStringLiteral("/db/Language/LangMsg.csv"));
            if (file.open(QIODevice::ReadOnly))
                for (const QStringList& row : parseCsv(QString::fromUtf8(file.readAll())))
                    if (row.size() >= 2)
                        out.insert(row[0], row[1]);
            return out;
        }();
        // Keys not in the table give nullopt, and the second argument is ignored.
        setMessageLookup([](const QString& key, const QString&) -> std::optional<QString> {
            const auto it = texts.constFind(key);
            return it == texts.constEnd() ? std::nullopt : std::optional<QString>(*it);
        });
        pdb::createPdbDatabase(dir.path());
        connection.open(dir.path());
    }
    // Clears the global lookup so it does not outlive the fixture whose texts it answers from.
    ~PdbFixture() { setMessageLookup({}); }

    void rows(const char* table, const QStringList& columns, const QList<QVariantList>& values)
    {
        pdb::insertRows(connection, QString::fromLatin1(table), columns, values);
    }
    // A series record; the other tables use their default names.
    void series(const QString& code, int sel1, int sel2, bool isAcc = false, int pumpNamePos = 0,
                bool pumpDependent = false, bool accDependent = false)
    {
        // Every series gets processing centre "DEM", text "T_" plus its code and version "1.80",
        // the version open() puts in the environment; series("ES", 3, 4) writes ES, DEM, 3, 4,
        // false, 0, false, false, T_ES, 1.80.
        rows("PDBMain",
             {"PUMPSERIE", "PROCENTR", "SELECTION1", "SELECTION2", "ISACC", "PUMPNAMEPOS", "ISPUMPDEPENDENT",
              "ISACCDEPENDENT", "PUMPTEXT", "PDBVer"},
             {{code, "DEM", sel1, sel2, isAcc, pumpNamePos, pumpDependent, accDependent, "T_" + code, "1.80"}});
    }
    void header(const QString& series, int pos, const QString& kind, const QString& keyword = QString(), int group = 0)
    {
        // The argument order differs from the column order: kind goes to SINGLESEL and keyword to
        // SECTHEADER.
        rows("PDBHeader", {"PUMPSERIE", "CODEPOS", "SELGROUP", "SINGLESEL", "SECTHEADER"},
             {{series, pos, group, kind, keyword}});
    }
    void value(const QString& series, int pos, const QString& code, const QString& text, int group = 1,
               const QString& mul = QString(), int forced = 0)
    {
        // The counter is static, so import orders keep rising across all fixtures in the process
        // rather than restarting per test; only their call order is fixed.
        static int order = 0;
        rows("PDBSelection",
             {"PUMPSERIE", "IMPORTORDER", "CODEPOS", "SELGROUP", "CODE", "SELTEXT", "MULSELVAL", "FORCEDMULSELVAL"},
             {{series, ++order, pos, group, code, text, mul, forced}});
    }
    void partType(const QString& series, int pno, const QString& required, const QString& name = QString(),
                  int category = 1)
    {
        rows("PDBProdInfo", {"PUMPSERIE", "PNO", "CATEGORY", "REQUIRED", "PNONAME"},
             {{series, pno, category, required, name.isEmpty() ? QStringLiteral("Type%1").arg(pno) : name}});
    }
    void part(const QString& series, int type, const QString& name, const QString& codes, const QString& cls = "A",
              const QString& special = QString(), const char* table = "PDBParts", const QString& pumpCodes = QString(),
              const QString& acceCodes = QString())
    {
        // Zero-padded to six digits, so the seventh call writes "000007" and text order matches
        // call order; the table argument sends the same columns to another parts table.
        static int sort = 0;
        rows(table,
             {"PUMPSERIE", "PARTTYPE", "SORTORDER", "NAME", "CLASS", "SPECIAL", "CODES", "PUMPCODES", "ACCECODES"},
             {{series, type, QStringLiteral("%1").arg(++sort, 6, 10, QLatin1Char('0')), name, cls, special, codes,
               pumpCodes, acceCodes}});
    }
    void price(const QString& series, int type, const QString& description, const QString& amount, const QString& codes,
               const char* table = "PDBPrices", const QString& percent = QString(),
               const QString& percentName = QString(), const QString& discount = QString())
    {
        static int sort = 0;
        rows(table,
             {"PUMPSERIE", "PROCENTR", "PARTTYPE", "SORTORDER", "DESCRIPTION", "CURRENCY", "AMOUNT", "DISCOUNT",
              "PERCENT", "PERCENTNAME", "CODES"},
             {{series, "DEM", type, QStringLiteral("%1").arg(++sort, 6, 10, QLatin1Char('0')), description, "EUR",
               amount, discount, percent.isEmpty() ? QVariant() : QVariant(percent.toInt()), percentName, codes}});
    }
    void translate(const char* table, const QString& keyword, const QString& uk)
    {
        rows(table, {"KeyWord", "UK"}, {{keyword, uk}});
    }

    // Opens the configurator on the database and loads a live item of a series.
    pdb::PDBConfigurator& open()
    {
        pdb::PdbEnvironment env;
        env.connection = &connection;
        env.path = dir.path();
        env.version = QStringLiteral("1.80");
        // Set current before calling open to hand over a database that is not current; no database
        // version or language is filled in.
        env.isCurrent = current;
        cfg.setEnvironment(env);
        return cfg;
    }
    pdb::PDBConfigurator& load(const QString& code, bool isAcc = false)
    {
        open();
        pdb::StoredItem item;
        item.isAcc = isAcc;
        item.series = code.left(2);
        item.code = code;
        // Only the series, code and accessory flag are set, so an accessory loaded here names no
        // pump.
        cfg.PDBLoadItem(item, true);
        return cfg;
    }
    // The characters offered at a position (drop-down entries or boxes).
    QString offered(int p) const
    {
        QString out;
        for (const pdb::ListEntry& e : cfg.row(p).entries)
            out += e.code;
        return out;
    }

    // Members are destroyed in reverse order, so the configurator and connection go before the
    // temporary directory is removed.
    QTemporaryDir dir;
    db::Connection connection;
    RecordingInteraction messages;
    pdb::PDBConfigurator cfg;
    bool current = true;
};

} // namespace kiro::test
