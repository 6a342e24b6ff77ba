// The language side of the data module: which language row the interface
// tables stand on, the language column of every lookup field, and the
// message texts.

#include "data/FormData.h"

#include "core/Messages.h"
#include "core/Progress.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"

#include <QVariantList>

namespace kiro {

namespace {

// A column exists when findField returns a valid field. This lets a language with no column in a
// keyword table be skipped rather than fail.
bool hasColumn(db::Dataset& table, const QString& column)
{
    return table.findField(column).isValid();
}

// Points a lookup field at another language column of its keyword table
// and re-reads the table so the rows show it.
void switchLookup(db::Dataset& table, const QString& field, db::Dataset& keywords, const QString& language)
{
    // With no column for the language, the lookup keeps its current result column, so the rows go
    // on showing the previous language's texts.
    if (!hasColumn(keywords, language))
        return;
    table.setLookupResultField(field, language);
}

} // namespace

// Calls the namespace-level function; the qualified name keeps the call from resolving to this
// member and recursing.
QString TFormData::GetActiveLanguage() const
{
    return kiro::GetActiveLanguage();
}

// Moves the main language table and the three interface tables to the row whose ID matches the
// language, ignoring case. Only the main table's match decides the result and whether the active
// language changes. The other tables' locate results are not checked.
bool TFormData::SetLangSystem(const QString& language)
{
    db::Dataset& main = table(QStringLiteral("TableLangMain"));
    // A closed main table gives false before any progress is shown.
    if (!main.isActive())
        return false;
    const QString text = QStringLiteral("Setting application language");
    ShowProgress(text, {}, 0);
    bool found = false;
    try {
        found = main.locate(QStringLiteral("ID"), language, db::LocateOption::CaseInsensitive);
        // Progress runs 0, then 20, 40 and 60 after each interface table, then 100 at the end.
        int position = 20;
        for (const char* name : {"TableLangMenus", "TableLangDialogs", "TableLangToolButtons"}) {
            table(QString::fromLatin1(name)).locate(QStringLiteral("ID"), language, db::LocateOption::CaseInsensitive);
            ShowProgress(text, {}, position);
            position += 20;
        }
        if (found) {
            SetActiveLanguage(language);
            db::Dataset& unitTypes = table(QStringLiteral("TableUnitTypes"));
            // The unit types table is closed while its lookup column changes, and reopened only if
            // it was open before, so a closed table stays closed.
            const bool wasOpen = unitTypes.isActive();
            unitTypes.close();
            switchLookup(unitTypes, QStringLiteral("_PROP"), table(QStringLiteral("TableLangTechData")), language);
            if (wasOpen)
                unitTypes.open();
        }
    } catch (const db::DatabaseError&) {
        // Only database errors are caught; they hide the progress. On success the progress is left
        // at 100 rather than hidden.
        HideProgress();
        return false;
    }
    ShowProgress(text, {}, 100);
    return found;
}

// Switches the status and keyword lookups of the project-side tables to the language's column,
// then returns the projects and products tables to the rows that were current. Returns true unless
// an exception is thrown, even when some keyword table has no column for the language.
bool TFormData::SetLangProject(const QString& language)
{
    const QString text = QStringLiteral("Setting database language");
    ShowProgress(text, {}, 0);
    try {
        db::Dataset& projects = table(QStringLiteral("TableProjects"));
        db::Dataset& products = table(QStringLiteral("TableProducts"));
        // The IDs are taken before any table is closed. An empty ID, from a closed or empty table,
        // skips the relocate later.
        const QString projectId = projects.isActive() && !projects.isEmpty()
                                      ? projects.fieldByName(QStringLiteral("ID")).asString()
                                      : QString();
        const QString productId = products.isActive() && !products.isEmpty()
                                      ? products.fieldByName(QStringLiteral("ID")).asString()
                                      : QString();
        ShowProgress(text, {}, 10);

        // Each table is closed around its lookup change and reopened only if it had been open.
        auto reopen = [](db::Dataset& t, const std::function<void()>& change) {
            const bool wasOpen = t.isActive();
            t.close();
            change();
            if (wasOpen)
                t.open();
        };
        db::Dataset& langTech = table(QStringLiteral("TableLangTechData"));
        for (const char* tech : {"TableProdTechData", "TableAccTechData"}) {
            db::Dataset& t = table(QString::fromLatin1(tech));
            reopen(t, [&] { switchLookup(t, QStringLiteral("_PROP"), langTech, language); });
        }
        ShowProgress(text, {}, 30);

        reopen(projects, [&] {
            switchLookup(projects, QStringLiteral("_QUOTSTATUS"), table(QStringLiteral("TableLangStatQuotation")),
                         language);
        });
        if (!projectId.isEmpty())
            projects.locate(QStringLiteral("ID"), projectId);
        ShowProgress(text, {}, 50);

        db::Dataset& custOrders = table(QStringLiteral("TableCustOrders"));
        reopen(custOrders, [&] {
            switchLookup(custOrders, QStringLiteral("_STATUS"), table(QStringLiteral("TableLangStatCustOrder")),
                         language);
        });
        db::Dataset& purchOrders = table(QStringLiteral("TablePurchOrders"));
        reopen(purchOrders, [&] {
            switchLookup(purchOrders, QStringLiteral("_STATUS"), table(QStringLiteral("TableLangStatPurchOrder")),
                         language);
        });
        ShowProgress(text, {}, 70);

        // Optional extra step for other language-dependent tables, run after the orders and before
        // the products (progress 70 to 80).
        if (m_projectLanguageHook)
            m_projectLanguageHook(language);
        ShowProgress(text, {}, 80);

        // All three product lookups change within a single close and reopen.
        reopen(products, [&] {
            switchLookup(products, QStringLiteral("_TECHDATAMARKSEG"), table(QStringLiteral("TableLangStatMark")),
                         language);
            switchLookup(products, QStringLiteral("_TECHDATAAPPLICATION"), table(QStringLiteral("TableLangStatAppl")),
                         language);
            switchLookup(products, QStringLiteral("_TECHDATAPUMPLIQ"), table(QStringLiteral("TableLangStatLiq")),
                         language);
        });
        if (!productId.isEmpty())
            products.locate(QStringLiteral("ID"), productId);
        ShowProgress(text, {}, 100);
        return true;
    } catch (const std::exception&) {
        HideProgress();
        return false;
    }
}

// Reads the column from the current row of the named table, which is the row SetLangSystem
// located. A missing, closed or empty table, or an unknown column, gives nullopt.
std::optional<QString> TFormData::interfaceText(const QString& tableComponent, const QString& column) const
{
    db::Dataset* t = findTable(tableComponent);
    if (!t || !t->isActive() || t->isEmpty())
        return std::nullopt;
    db::Field f = t->findField(column);
    if (!f.isValid())
        return std::nullopt;
    return f.asString();
}

// The table pointer is resolved once, here; whether the table is open and has the language column
// is checked on each call.
void TFormData::installMessageLookup()
{
    db::Dataset* messages = findTable(QStringLiteral("TableLangMsg"));
    setMessageLookup([messages](const QString& key, const QString& language) -> std::optional<QString> {
        if (!messages || !messages->isActive() || !messages->findField(language).isValid())
            return std::nullopt;
        // Asking for "KeyWord;" plus the language column returns a two-item list, keyword then
        // text, so index 1 is the message. A key with no row returns null.
        const QVariant row = messages->lookup(QStringLiteral("KeyWord"), key, QStringLiteral("KeyWord;") + language);
        if (row.isNull())
            return std::nullopt;
        return row.toList().value(1).toString();
    });
}

} // namespace kiro
