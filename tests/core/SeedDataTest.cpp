/*
 * Checks the seed data that ships with the program by building each shipped database from its CSV
 * seed files in a temporary directory and querying it. The ShippedData fixture builds every
 * database in SetUp and gives tests a connection for each folder name, plus helpers that read a
 * first column or a row count. SeedReference and ShippedUnits build on that fixture. Other tests
 * read the CSV files directly against the table declarations, and check references across
 * databases by set membership. A small local parser evaluates each unit's conversion formulas to
 * prove they parse, invert each other and reproduce known conversions.
 */
#include "data/SeedData.h"
#include "core/Settings.h"
#include "data/Csv.h"
#include "db/Connection.h"
#include "db/Query.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <ostream>

namespace db = kiro::db;

namespace {

// Turns Qt text into std::string so gtest can print it in failure messages and scoped traces.
std::string str(const QString& text)
{
    return text.toStdString();
}

QString seedRoot()
{
    // Seed files sit under the test resources, one subfolder for each shipped database, named by
    // its folder.
    return kiro::test::TestWorkspace::resourcesDir() + QStringLiteral("/db");
}

// The shipped databases built from the seed files once per test, each opened
// by its folder name.
class ShippedData : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below is built on this directory, so an invalid one stops the test before
        // anything is created.
        ASSERT_TRUE(m_dir.isValid());
        for (const kiro::ShippedDatabase& database : kiro::shippedDatabases()) {
            const QString dir = m_dir.path() + QLatin1Char('/') + database.folder;
            try {
                // Builds the database from its table declarations and the seed folder of the same
                // name.
                kiro::createDatabase(dir, database.tables, seedRoot() + QLatin1Char('/') + database.folder);
            } catch (const std::exception& e) {
                // FAIL returns from SetUp, so the databases after a failing one are not built and
                // a later database() call for them throws from at().
                FAIL() << database.folder.toStdString() << ": " << e.what();
            }
            auto connection = std::make_unique<db::Connection>();
            connection->open(dir);
            // The folder name is the key that database(), column() and rowCount() use.
            m_connections.emplace(database.folder, std::move(connection));
        }
    }

    // at() throws for a folder that was never built instead of inserting an empty entry and
    // dereferencing null.
    db::Connection& database(const QString& folder) { return *m_connections.at(folder); }

    // The first column of every row of `sql`, as text.
    QStringList column(const QString& folder, const QString& sql)
    {
        db::Query query(database(folder), sql);
        query.open();
        QStringList values;
        // Walks the result until eof; an empty result gives an empty list.
        for (; !query.eof(); query.next())
            values << query.field(0).value().toString();
        return values;
    }

    int rowCount(const QString& folder, const QString& table)
    {
        // The table name is quoted so it is taken as an identifier; COUNT always yields one row,
        // so first() has a value.
        return column(folder, QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).first().toInt();
    }

    QTemporaryDir m_dir;
    // Declared after m_dir, so the connections are destroyed before the temporary directory is
    // removed.
    std::map<QString, std::unique_ptr<db::Connection>> m_connections;
};

// The demonstration projects of the project database are checked in
// DemoProjectsTest.cpp.
TEST_F(ShippedData, EveryDatabaseHoldsItsTables)
{
    // Every declared table must exist first; the counts below are the least rows the seed files
    // must provide.
    for (const kiro::ShippedDatabase& shipped : kiro::shippedDatabases()) {
        for (const db::TableDef& table : shipped.tables) {
            SCOPED_TRACE(str(shipped.folder + QLatin1Char('/') + table.name));
            // ASSERT stops at the first missing table, since the row counts below would only throw
            // on it.
            ASSERT_TRUE(database(shipped.folder).tableExists(table.name));
        }
    }
    for (const char* table : {"Currencies", "Series", "DiscMarg", "Units", "UnitTypes", "TechData", "Users"}) {
        EXPECT_GT(rowCount(QStringLiteral("System"), QString::fromLatin1(table)), 0) << table;
    }
    for (const char* table : {"Customers", "Suppliers", "Sales"}) {
        EXPECT_GE(rowCount(QStringLiteral("Address"), QString::fromLatin1(table)), 3) << table;
    }
    EXPECT_GE(rowCount(QStringLiteral("External"), QStringLiteral("ExternalProducts")), 24);
    EXPECT_GE(rowCount(QStringLiteral("Spares"), QStringLiteral("Spares")), 24);
}

// The engine cuts text to its field width without a word; a seed cell that is
// too long would ship silently changed.
TEST(SeedFiles, EveryCellFitsItsField)
{
    for (const kiro::ShippedDatabase& shipped : kiro::shippedDatabases()) {
        for (const db::TableDef& table : shipped.tables) {
            const QString path =
                seedRoot() + QLatin1Char('/') + shipped.folder + QLatin1Char('/') + table.name + QStringLiteral(".csv");
            // A table without a seed file is created empty and has no cells to check.
            if (!QFileInfo::exists(path))
                continue;
            const QList<QStringList> rows = kiro::readCsvFile(path);
            ASSERT_FALSE(rows.isEmpty()) << str(path);
            // Row 0 is the header; each column is matched to its declared field by its trimmed
            // name.
            for (qsizetype c = 0; c < rows.first().size(); ++c) {
                const db::FieldDef* field = table.field(rows.first().at(c).trimmed());
                if (!field || field->type != db::FieldType::Text)
                    continue; // unknown columns are the loader's to refuse; translations are unbounded
                for (qsizetype r = 1; r < rows.size(); ++r) {
                    // A short row has no cell in this column and is passed over, not read out of
                    // range.
                    if (c < rows.at(r).size()) {
                        // QString::size counts UTF-16 code units, so that is the length compared
                        // against the field width.
                        EXPECT_LE(rows.at(r).at(c).size(), field->size)
                            << str(path) << " record " << r << " field " << str(field->name);
                    }
                }
            }
        }
    }
}

// A value that names a row elsewhere: every distinct value of `from` must be
// among the values of `to`. Empty values name nothing and are left out.
struct Reference {
    const char* what;
    const char* fromDatabase;
    const char* fromSql;
    const char* toDatabase;
    const char* toSql;
};

// Lets gtest name each parameterised case by its description instead of dumping the struct's
// bytes.
void PrintTo(const Reference& ref, std::ostream* os)
{
    *os << ref.what;
}

// Each instance gets freshly built databases from ShippedData and one Reference as its parameter.
class SeedReference : public ShippedData, public ::testing::WithParamInterface<Reference> {};

TEST_P(SeedReference, Resolves)
{
    const Reference& ref = GetParam();
    QStringList from = column(QString::fromLatin1(ref.fromDatabase), QString::fromLatin1(ref.fromSql));
    // removeAll with QString() drops both null and empty values, since Qt compares them equal.
    from.removeAll(QString());
    const QStringList toList = column(QString::fromLatin1(ref.toDatabase), QString::fromLatin1(ref.toSql));
    // A set gives constant-time lookups; duplicate target values collapse.
    const QSet<QString> to(toList.cbegin(), toList.cend());
    // An empty source would pass every check below vacuously, so it is reported as a failure.
    EXPECT_FALSE(from.isEmpty()) << "nothing refers: the case tests nothing";
    for (const QString& value : from)
        EXPECT_TRUE(to.contains(value)) << ref.what << ": '" << str(value) << "' is not there";
}

// Unit pairs are written "type|unit" because a unit name recurs across types.
INSTANTIATE_TEST_SUITE_P(
    ShippedData, SeedReference,
    ::testing::Values(
        Reference{"customer currency", "Address", "SELECT Currency FROM Customers", "System",
                  "SELECT Name FROM Currencies"},
        Reference{"supplier currency", "Address", "SELECT Currency FROM Suppliers", "System",
                  "SELECT Name FROM Currencies"},
        Reference{"external product currency", "External", "SELECT Currency FROM ExternalProducts", "System",
                  "SELECT Name FROM Currencies"},
        Reference{"spare currency", "Spares", "SELECT Currency FROM Spares", "System", "SELECT Name FROM Currencies"},
        Reference{"external product supplier", "External", "SELECT Supplier FROM ExternalProducts", "Address",
                  "SELECT ID FROM Suppliers"},
        Reference{"spare supplier", "Spares", "SELECT Supplier FROM Spares", "Address", "SELECT ID FROM Suppliers"},
        Reference{"user's sales company", "System", "SELECT CompanyID FROM Users", "Address", "SELECT ID FROM Sales"},
        Reference{"discount series", "System", "SELECT Series FROM DiscMarg", "System", "SELECT ID FROM Series"},
        Reference{"series without discounts", "System", "SELECT ID FROM Series", "System",
                  "SELECT Series FROM DiscMarg"},
        Reference{"printout series", "System", "SELECT Series FROM PrintSeries", "System", "SELECT ID FROM Series"},
        Reference{"series without printouts", "System", "SELECT ID FROM Series", "System",
                  "SELECT Series FROM PrintSeries"},
        Reference{"technical data series", "System", "SELECT Series FROM TechData", "System", "SELECT ID FROM Series"},
        Reference{"technical data property", "System", "SELECT Property FROM TechData", "System",
                  "SELECT Property FROM UnitTypes"},
        Reference{"property name", "System", "SELECT Property FROM UnitTypes", "Language",
                  "SELECT Keyword FROM LangTechData"},
        Reference{"default unit of a property", "System",
                  "SELECT Type || '|' || Unit FROM UnitTypes WHERE Type <> 'n/a'", "System",
                  "SELECT UnitType || '|' || Unit FROM Units"},
        Reference{"unit TORVA states a property in", "System",
                  "SELECT Type || '|' || UnitTORVA FROM UnitTypes WHERE Type <> 'n/a'", "System",
                  "SELECT UnitType || '|' || Unit FROM Units"},
        Reference{"customer payment terms", "Address", "SELECT TermsPayment FROM Customers", "Language",
                  "SELECT Keyword FROM LangTermsPayment"},
        Reference{"customer delivery terms", "Address", "SELECT TermsDelivery FROM Customers", "Language",
                  "SELECT Keyword FROM LangTermsDelivery"},
        Reference{"customer delivery mode", "Address", "SELECT ModeDelivery FROM Customers", "Language",
                  "SELECT Keyword FROM LangModeDelivery"},
        Reference{"supplier payment terms", "Address", "SELECT TermsPayment FROM Suppliers", "Language",
                  "SELECT Keyword FROM LangTermsPayment"},
        Reference{"supplier delivery terms", "Address", "SELECT TermsDelivery FROM Suppliers", "Language",
                  "SELECT Keyword FROM LangTermsDelivery"},
        Reference{"supplier delivery mode", "Address", "SELECT ModeDelivery FROM Suppliers", "Language",
                  "SELECT Keyword FROM LangModeDelivery"}));

TEST_F(ShippedData, ManufacturingPlantsAndDefaultCurrencyExist)
{
    const QStringList suppliers = column(QStringLiteral("Address"), QStringLiteral("SELECT ID FROM Suppliers"));
    // SuppliersAll in the default settings is a comma-separated list of supplier IDs, and each
    // must be a supplier row.
    for (const QString& plant : kiro::PDBSettings{}.SuppliersAll.split(QLatin1Char(',')))
        EXPECT_TRUE(suppliers.contains(plant)) << str(plant);

    // The default currency is the base: every other rate is a value in it.
    db::Query base(database(QStringLiteral("System")),
                   QStringLiteral("SELECT Factor, Rate FROM Currencies WHERE Name = :Name"));
    // The default currency comes from a default-constructed SystemSettings, not from any ini file.
    base.bindValue(QStringLiteral(":Name"), kiro::SystemSettings{}.DefaultCurrency);
    base.open();
    // ASSERT keeps value() from reading a row that is not there.
    ASSERT_FALSE(base.eof());
    // A base currency has Factor 1 and Rate 1, so its OneToOne below is 1 as well.
    EXPECT_EQ(base.value(QStringLiteral("Factor")).toInt(), 1);
    EXPECT_DOUBLE_EQ(base.value(QStringLiteral("Rate")).toDouble(), 1.0);
}

TEST_F(ShippedData, CurrencyOneToOneIsRatePerFactor)
{
    db::Query q(database(QStringLiteral("System")),
                QStringLiteral("SELECT Name, Factor, Rate, OneToOne FROM Currencies"));
    q.open();
    int rows = 0;
    for (; !q.eof(); q.next(), ++rows) {
        SCOPED_TRACE(str(q.value(QStringLiteral("Name")).toString()));
        const int factor = q.value(QStringLiteral("Factor")).toInt();
        const double rate = q.value(QStringLiteral("Rate")).toDouble();
        EXPECT_GE(factor, 1);
        EXPECT_LE(factor, 10000);
        EXPECT_GT(rate, 0.0);
        // OneToOne must equal Rate divided by Factor; for example Rate 10.5 with Factor 100 gives
        // 0.105.
        EXPECT_NEAR(q.value(QStringLiteral("OneToOne")).toDouble(), rate / factor, 1e-12);
    }
    // The seed holds exactly six currencies; adding or removing one must change this count.
    EXPECT_EQ(rows, 6);
}

// Reads the part of the conversion formula language that unit rows use:
// numbers, x, + - * / and parentheses, unary minus. Anything else makes the
// formula unreadable here, which is the point: a stray character would stop
// the program's evaluator short and convert silently wrong.
class FormulaReader {
public:
    // Lowercasing lets "X" read as the variable too.
    FormulaReader(const QString& text, double x)
        : m_text(text.toLower())
        , m_x(x)
    {}

    // Parses the whole text as one sum; unless every character is used, it returns nullopt. For
    // example "2x" reads 2, stops at x with one character left, and fails.
    std::optional<double> evaluate()
    {
        const double value = sum();
        skipBlanks();
        if (!m_ok || m_pos != m_text.size())
            return std::nullopt;
        return value;
    }

private:
    void skipBlanks()
    {
        // Only spaces count as blanks; a tab is an unknown character and fails the formula.
        while (m_pos < m_text.size() && m_text.at(m_pos) == QLatin1Char(' '))
            ++m_pos;
    }
    QChar peek()
    {
        skipBlanks();
        return m_pos < m_text.size() ? m_text.at(m_pos) : QChar();
    }
    // Left-associative: "1-2-3" is (1-2)-3, which is -4.
    double sum()
    {
        double value = term();
        // Checking m_ok stops the loop once any piece has failed.
        for (QChar c = peek(); m_ok && (c == QLatin1Char('+') || c == QLatin1Char('-')); c = peek()) {
            ++m_pos;
            value = c == QLatin1Char('+') ? value + term() : value - term();
        }
        return value;
    }
    double term()
    {
        double value = factor();
        for (QChar c = peek(); m_ok && (c == QLatin1Char('*') || c == QLatin1Char('/')); c = peek()) {
            ++m_pos;
            const double operand = factor();
            // Each operator takes its factor first, so "8/2*2" is (8/2)*2, which is 8.
            value = c == QLatin1Char('*') ? value * operand : value / operand;
        }
        return value;
    }
    double factor()
    {
        const QChar c = peek();
        // Unary minus recurses on factor, so it binds tighter than * and /: "-2*3" is (-2)*3 and
        // "--x" is x.
        if (c == QLatin1Char('-')) {
            ++m_pos;
            return -factor();
        }
        if (c == QLatin1Char('x')) {
            ++m_pos;
            return m_x;
        }
        if (c == QLatin1Char('(')) {
            ++m_pos;
            const double value = sum();
            // A missing ")" marks failure; the position still advances, and evaluate() returns
            // nullopt on m_ok.
            if (peek() != QLatin1Char(')'))
                m_ok = false;
            ++m_pos;
            return value;
        }
        if (c.isDigit()) {
            const qsizetype start = m_pos;
            while (m_pos < m_text.size() && (m_text.at(m_pos).isDigit() || m_text.at(m_pos) == QLatin1Char('.')))
                ++m_pos;
            bool ok = false;
            const double value = m_text.mid(start, m_pos - start).toDouble(&ok);
            m_ok = m_ok && ok;
            return value;
        }
        // Any other character, such as "^" or a letter other than x, fails the whole formula.
        m_ok = false;
        return 0;
    }

    QString m_text;
    double m_x;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// A fresh reader each call, since the reader keeps its position and error flag.
std::optional<double> evaluate(const QString& formula, double x)
{
    return FormulaReader(formula, x).evaluate();
}

struct UnitRow {
    QString unit;
    QString type;
    bool si = false;
    bool us = false;
    QString toBase;
    QString fromBase;
};

class ShippedUnits : public ShippedData {
protected:
    // Reads every unit row of the System database; types and units stay as text, SI and US as
    // booleans.
    QList<UnitRow> units()
    {
        db::Query q(database(QStringLiteral("System")),
                    QStringLiteral("SELECT Unit, UnitType, SI, US, ToBaseCalc, FromBaseCalc FROM Units"));
        q.open();
        QList<UnitRow> rows;
        for (; !q.eof(); q.next())
            rows.append({q.value(QStringLiteral("Unit")).toString(), q.value(QStringLiteral("UnitType")).toString(),
                         q.value(QStringLiteral("SI")).toBool(), q.value(QStringLiteral("US")).toBool(),
                         q.value(QStringLiteral("ToBaseCalc")).toString(),
                         q.value(QStringLiteral("FromBaseCalc")).toString()});
        return rows;
    }
};

// "Set SI-units" and "Set US-units" pick one unit per type, and the base unit
// (the one whose FromBaseCalc is plain "x") is where values from TORVA start.
TEST_F(ShippedUnits, EveryTypeHasOneBaseOneSiAndOneUsUnit)
{
    QHash<QString, int> base, si, us;
    for (const UnitRow& u : units()) {
        // The base unit is counted only when FromBaseCalc is exactly "x"; a spaced " x " does not
        // count.
        base[u.type] += u.fromBase == QLatin1String("x") ? 1 : 0;
        si[u.type] += u.si ? 1 : 0;
        us[u.type] += u.us ? 1 : 0;
        if (u.fromBase == QLatin1String("x")) {
            // A base unit must also convert to the base as plain x, so it maps to itself both
            // ways.
            EXPECT_EQ(u.toBase, QStringLiteral("x")) << str(u.type + QLatin1Char('|') + u.unit);
        }
    }
    // Types come from UnitTypes, leaving out "n/a"; a type with no unit rows reads 0 from value()
    // and fails all three counts.
    for (const QString& type :
         column(QStringLiteral("System"), QStringLiteral("SELECT DISTINCT Type FROM UnitTypes WHERE Type <> 'n/a'"))) {
        SCOPED_TRACE(str(type));
        EXPECT_EQ(base.value(type), 1);
        EXPECT_EQ(si.value(type), 1);
        EXPECT_EQ(us.value(type), 1);
    }
}

TEST_F(ShippedUnits, FormulasReadAndInvertEachOther)
{
    const QList<UnitRow> rows = units();
    ASSERT_FALSE(rows.isEmpty());
    for (const UnitRow& u : rows) {
        SCOPED_TRACE(str(u.type + QLatin1Char('|') + u.unit));
        // Negative and zero values catch formulas with an offset, such as temperatures, that a
        // pure factor would not.
        for (const double v : {-40.0, 0.0, 1.0, 123.456}) {
            const std::optional<double> inBase = evaluate(u.toBase, v);
            ASSERT_TRUE(inBase.has_value()) << str(u.toBase);
            const std::optional<double> back = evaluate(u.fromBase, *inBase);
            ASSERT_TRUE(back.has_value()) << str(u.fromBase);
            // The tolerance is relative above 1 and absolute at 1e-9 for magnitudes up to 1.
            EXPECT_NEAR(*back, v, 1e-9 * std::max(1.0, std::abs(v)));
        }
    }
}

// Inverse formulas can share a wrong constant; known conversions catch that.
TEST_F(ShippedUnits, KnownConversionsHold)
{
    struct Known {
        const char* type;
        const char* from;
        double value;
        const char* to;
        double expected;
    };
    // Each case converts value from the first unit into the base, then out of the base into the
    // second, within one type.
    const Known cases[] = {
        {"Flow", "USgpm", 100, "m3/h", 22.712470704}, {"Flow", "l/s", 10, "m3/h", 36},
        {"Flow", "m3/h", 36, "l/min", 600},           {"Head", "ft", 100, "m", 30.48},
        {"Pressure", "psi", 100, "bar", 6.89475729},  {"Pressure", "kPa", 250, "bar", 2.5},
        {"Power", "hp", 10, "kW", 7.456998716},       {"Speed", "1/s", 48.5, "rpm", 2910},
        {"Temperature", "°F", 212, "°C", 100},        {"Temperature", "°F", -40, "°C", -40},
        {"Temperature", "K", 293.15, "°F", 68},       {"Length", "in", 10, "mm", 254},
        {"Length", "m", 1.2, "in", 47.244094488},     {"Density", "lb/ft3", 62.4, "kg/m3", 999.5521145},
        {"Mass", "lb", 100, "kg", 45.359237},         {"Ratio", "-", 0.82, "%", 82},
    };
    // Keyed as type and unit joined by "|", the same as in the reference checks, so each unit is
    // found within its own type.
    QHash<QString, UnitRow> byKey;
    for (const UnitRow& u : units())
        byKey.insert(u.type + QLatin1Char('|') + u.unit, u);
    for (const Known& k : cases) {
        const QString type = QString::fromUtf8(k.type);
        SCOPED_TRACE(str(type + QLatin1Char(' ') + QString::fromUtf8(k.from) + QStringLiteral(" to ") +
                         QString::fromUtf8(k.to)));
        const auto from = byKey.constFind(type + QLatin1Char('|') + QString::fromUtf8(k.from));
        const auto to = byKey.constFind(type + QLatin1Char('|') + QString::fromUtf8(k.to));
        // ASSERT stops before dereferencing an end iterator for a unit that is not seeded.
        ASSERT_NE(from, byKey.constEnd());
        ASSERT_NE(to, byKey.constEnd());
        const std::optional<double> inBase = evaluate(from->toBase, k.value);
        ASSERT_TRUE(inBase.has_value());
        const std::optional<double> result = evaluate(to->fromBase, *inBase);
        ASSERT_TRUE(result.has_value());
        // 1e-6 relative, looser than the round trip, because the expected figures are rounded to a
        // few places.
        EXPECT_NEAR(*result, k.expected, 1e-6 * std::max(1.0, std::abs(k.expected)));
    }
}

} // namespace
