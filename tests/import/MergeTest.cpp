// The catalogue and customer merge: the staging table the wizard fills, the
// summary question, the merge by key and what stays when it does not run.
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "import/Merge.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <functional>

using namespace kiro;
using kiro::test::RecordingInteraction;
using kiro::test::TestWorkspace;

namespace {

// Shorthand that turns UTF-8 literals into `QString`.
QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Each test starts with fresh databases and a Customers table holding the single row C1, 'Old
// name', Sweden, commission 5.
class Merge : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ws.layOutDatabases();
        settings().open(m_ws.workIni());
        settings().LoadSystemSettings();
        m_data.FormDataCreate();
        ASSERT_TRUE(m_data.OpenSession() && m_data.OpenAddress() && m_data.OpenSpares());
        address().exec(s("DELETE FROM Customers"));
        address().exec(s("INSERT INTO Customers (ID, Name, Country, Commission) VALUES ('C1', 'Old name', 'Sweden', 5)"));
        // Refreshes the form's Customers table after the direct SQL reset above.
        m_data.table(s("TableCustomers")).refresh();
    }

    db::Connection& address() { return m_data.database(s("DatabaseAddress")); }

    // Returns a null `QVariant` when the query yields no row; otherwise it returns the first field
    // of the first row.
    QVariant value(db::Connection& c, const QString& sql)
    {
        db::Query q(c, sql);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    // A snapshot of Customers as "ID|Name|Country|Commission" rows joined by ';', ordered by ID,
    // with a null commission written "null", so that two states compare as strings.
    QString customers()
    {
        db::Query q(address(), s("SELECT ID, Name, Country, Commission FROM Customers ORDER BY ID"));
        QStringList rows;
        for (q.open(); !q.eof(); q.next())
            rows << QStringList{q.field(0).asString(), q.field(1).asString(), q.field(2).asString(),
                                q.field(3).value().isNull() ? s("null") : q.field(3).asString()}
                        .join(u'|');
        return rows.join(u';');
    }

    // A wizard that writes `rows` (ID, Name) into the staging table it is given.
    std::function<import::WizardRun(const QStringList&)> wizard(QList<QPair<QVariant, QString>> rows, bool ok = true)
    {
        // Records the destination parameters it was given and checks that the staging Customers
        // table already exists in the private database. It then inserts the rows and reports the
        // `ok` flag with ID and Name as the mapped fields.
        return [this, rows, ok](const QStringList& destination) {
            m_destination = destination;
            db::Connection& staging = m_data.privateDatabase();
            EXPECT_TRUE(staging.tableExists(s("Customers")));
            for (const auto& [id, name] : rows) {
                db::Query insert(staging, s("INSERT INTO Customers (ID, Name) VALUES (:id, :name)"));
                insert.bindValue(s("id"), id);
                insert.bindValue(s("name"), name);
                insert.execSql();
            }
            return import::WizardRun{ok, {s("ID"), s("Name")}};
        };
    }
    // The merge must drop the staging table whether it succeeds or not.
    bool stagingGone() { return !m_data.privateDatabase().tableExists(s("Customers")); }

    TestWorkspace m_ws;
    RecordingInteraction m_messages;
    TFormData m_data;
    QStringList m_destination;
};

} // namespace

TEST_F(Merge, UpdatesExistingRowsInTheMappedFieldsOnlyAndAppendsNewOnes)
{
    // Queues Yes as the answer to the summary question.
    m_messages.answer(MsgCodeYes);
    const bool merged = import::ImportData(
        m_data, s("TableCustomers"), s("ID"),
        wizard({{s("C1"), s("First name")}, {s("C9"), s("Fresh")}, {s("C1"), s("Second name")}}));
    ASSERT_TRUE(merged);
    ASSERT_EQ(m_messages.messages().size(), 1) << m_messages.messages().join(u'\n').toStdString();
    EXPECT_EQ(m_messages.keys().at(0), s("%d rows for %s: %d new, %d updated"));
    EXPECT_TRUE(m_messages.messages().at(0).startsWith(s("3 rows for Customers: 1 new, 2 updated")))
        << m_messages.messages().at(0).toStdString();
    // Country and Commission were not mapped: C1 keeps them, C9 takes the declared defaults.
    EXPECT_EQ(customers(), s("C1|Second name|Sweden|5;C9|Fresh||0"));
    // The wizard is pointed at the private directory and a staging table named like the target.
    EXPECT_EQ(m_destination,
              (QStringList{s("DatabaseName=") + QDir::toNativeSeparators(m_data.privateDir()), s("Table=Customers")}));
    EXPECT_TRUE(stagingGone());
}

TEST_F(Merge, WhatDoesNotMergeChangesNothingAndLeavesNoStagingTable)
{
    const QString before = customers();
    struct Case {
        const char* name;
        QList<QPair<QVariant, QString>> rows;
        bool wizardOk;
        // The answer to the summary question, or 0 when no question may come.
        int answer; // to the summary question; 0 when none may come
        // The start of the one message shown, or empty when no message may come.
        const char* told; // the start of the one message; empty for none
        std::function<void(db::Connection&)> prepare;
    };
    const QList<Case> cases{
        {"wizard cancelled", {{s("C2"), s("x")}}, false, 0, "", {}},
        {"summary answered No", {{s("C2"), s("x")}}, true, MsgCodeNo, "1 rows for Customers: 1 new, 0 updated", {}},
        {"empty key", {{s("C1"), s("changed")}, {QVariant(), s("y")}}, true, 0, "Row 2 has no ID", {}},
        {"blank key", {{s("C1"), s("changed")}, {s("  "), s("y")}}, true, 0, "Row 2 has no ID", {}},
        {"key longer than the field", {{s("C1"), s("changed")}, {s("C1234567890"), s("y")}}, true, 0,
         "Row 2: the ID 'C1234567890' is longer than 10 characters", {}},
        {"a row the database refuses after others were merged",
         {{s("C1"), s("changed")}, {s("C2"), s("new")}, {s("BAD"), s("z")}},
         true,
         MsgCodeYes,
         "3 rows for Customers: 2 new, 1 updated",
         [](db::Connection& c) {
             // Makes the database refuse only the row with ID 'BAD', after C1 has been updated and
             // C2 inserted. The summary still counts BAD among the new rows (2 new, 1 updated),
             // and the table must end unchanged.
             c.exec(s("CREATE TRIGGER refuse BEFORE INSERT ON Customers WHEN NEW.ID = 'BAD' "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
         }},
    };
    for (const Case& c : cases) {
        // Names the failing case in any assertion message from this iteration.
        SCOPED_TRACE(c.name);
        m_messages.clear();
        if (c.prepare)
            c.prepare(address());
        // An answer is queued only where a summary question is expected, so an unexpected question
        // is not silently answered.
        if (c.answer)
            m_messages.answer(c.answer);
        EXPECT_FALSE(import::ImportData(m_data, s("TableCustomers"), s("ID"), wizard(c.rows, c.wizardOk)));
        // `told` is empty (its first character is NUL) when the case must show no message.
        if (*c.told) {
            ASSERT_FALSE(m_messages.messages().isEmpty());
            EXPECT_TRUE(m_messages.messages().at(0).startsWith(s(c.told))) << m_messages.messages().at(0).toStdString();
        } else {
            EXPECT_TRUE(m_messages.messages().isEmpty()) << m_messages.messages().join(u'\n').toStdString();
        }
        EXPECT_EQ(customers(), before);
        EXPECT_TRUE(stagingGone());
    }
    // After the loop, the last message comes from the refused-row case and says that row 3 stopped
    // the merge and nothing was changed.
    EXPECT_TRUE(m_messages.messages().last().startsWith(s("Row 3 (ID 'BAD') could not be merged; nothing was changed.")))
        << m_messages.messages().last().toStdString();
}

TEST_F(Merge, AnUnreadableTargetIsToldAndTheWizardNeverRuns)
{
    // With the address connection closed, the target's structure cannot be read, so `ImportData`
    // must stop before calling the wizard.
    address().close();
    bool ran = false;
    EXPECT_FALSE(import::ImportData(m_data, s("TableCustomers"), s("ID"), [&](const QStringList&) {
        ran = true;
        return import::WizardRun{};
    }));
    EXPECT_FALSE(ran);
    ASSERT_EQ(m_messages.keys().size(), 1);
    EXPECT_EQ(m_messages.keys().at(0), s("Could not retrieve table structure (%s)!"));
}

TEST(MergeProgress, RoundsHalfToEven)
{
    const struct {
        int number, count, position;
    } cases[] = {{1, 8, 12}, {3, 8, 38}, {1, 200, 0}, {3, 200, 2}, {5, 200, 2}, {2, 3, 67}, {1, 3, 33}, {7, 7, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(import::mergeProgressPosition(c.number, c.count), c.position) << c.number << '/' << c.count;
}
