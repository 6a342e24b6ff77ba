/*
 * Keeps the project tree view in step with the database. It builds one node per row of the
 * filtered, sorted projects table, a Products and a Documents group below each project, and a
 * Documents and an Accessories group below each product. RowReader reads the detail tables into
 * buckets keyed by parent ID. A small tree makes every node at once; a large one gives each
 * project a PendingProject that reads through one shared DeferredRows when the node is first
 * needed. The view state comes from and goes back to the settings and becomes the projects table's
 * filter, and each change of it rebuilds the tree through DBGetProjects. Signals from the form
 * data and the view's expand, collapse, double-click and key events keep captions, images and
 * orders current.
 */
#include "tree/ProjectTree.h"

#include "core/AppContext.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "core/Progress.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "db/Dataset.h"
#include "db/FilterExpression.h"
#include "db/Query.h"
#include "platform/Shell.h"
#include "tree/DlgDateSelect.h"
#include "tree/FormLegend.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/TreeHost.h"
#include "tree/TreeImages.h"

#include <QAction>
#include <QActionGroup>
#include <QDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kiro {

namespace {

// Converts a Latin-1 literal to a QString; used for the field, table and message names here.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

const QString kID = QStringLiteral("ID");

// Searches only the direct children of a group for an item payload with the given ID. A null group
// or no match gives nullptr, and children without a TItemInfo payload, such as groups, never
// match.
QTreeWidgetItem* childWithID(QTreeWidgetItem* group, const QString& id)
{
    if (!group)
        return nullptr;
    for (int i = 0; i < group->childCount(); ++i) {
        const auto* info = dynamic_cast<const TItemInfo*>(NodeInfoOf(group->child(i)));
        if (info && info->ID == id)
            return group->child(i);
    }
    return nullptr;
}

// The current record's ID; empty when the dataset is closed or empty.
QString currentID(db::Dataset& d)
{
    if (!d.isActive() || d.isEmpty())
        return QString();
    return d.fieldByName(kID).asString();
}

// --- reading payloads from a record (a dataset's current record or a query's row)

template <class Record>
struct ProductFields {
    // Every field is looked up once by name, so reading a row only copies values. The Field
    // objects are made after the query opened and are read again at each row as the cursor moves,
    // so one ProductFields serves the whole result.
    explicit ProductFields(Record& r)
        : ID(r.fieldByName(kID))
        , ProjectID(r.fieldByName(s("ProjectID")))
        , Order(r.fieldByName(s("Order")))
        , Name(r.fieldByName(s("Name")))
        , Tag(r.fieldByName(s("Tag")))
        , Description(r.fieldByName(s("Description")))
        , Qty(r.fieldByName(s("Qty")))
        , PDB(r.fieldByName(s("PDB")))
        , TORVA(r.fieldByName(s("TORVA")))
        , External(r.fieldByName(s("External")))
        , Spare(r.fieldByName(s("Spare")))
        , Alternate(r.fieldByName(s("Alternate")))
        , AddOption(r.fieldByName(s("AddOption")))
        , Complex(r.fieldByName(s("Complex")))
    {}
    void read(TProdInfo& i) const
    {
        i.ID = ID.asString();
        i.ProjectID = ProjectID.asString();
        i.Order = Order.asInteger();
        i.Name = Name.asString();
        i.Tag = Tag.asString();
        i.Description = Description.asString();
        i.Qty = Qty.asInteger();
        i.PDB = PDB.asBoolean();
        i.TORVA = TORVA.asBoolean();
        i.External = External.asBoolean();
        i.Spare = Spare.asBoolean();
        i.Alternate = Alternate.asBoolean();
        i.AddOption = AddOption.asBoolean();
        i.Complex = Complex.asBoolean();
    }
    db::Field ID, ProjectID, Order, Name, Tag, Description, Qty, PDB, TORVA, External, Spare, Alternate, AddOption,
        Complex;
};

template <class Record>
struct AccessoryFields {
    explicit AccessoryFields(Record& r)
        : ID(r.fieldByName(kID))
        , ProductID(r.fieldByName(s("ProductID")))
        , Order(r.fieldByName(s("Order")))
        , Name(r.fieldByName(s("Name")))
        , Tag(r.fieldByName(s("Tag")))
        , Description(r.fieldByName(s("Description")))
        , Qty(r.fieldByName(s("Qty")))
        , PDB(r.fieldByName(s("PDB")))
        , External(r.fieldByName(s("External")))
        , Spare(r.fieldByName(s("Spare")))
        , Alternate(r.fieldByName(s("Alternate")))
        , AddOption(r.fieldByName(s("AddOption")))
    {}
    void read(TAccInfo& i) const
    {
        i.ID = ID.asString();
        i.ProductID = ProductID.asString();
        i.Order = Order.asInteger();
        i.Name = Name.asString();
        i.Tag = Tag.asString();
        i.Description = Description.asString();
        i.Qty = Qty.asInteger();
        i.PDB = PDB.asBoolean();
        i.External = External.asBoolean();
        i.Spare = Spare.asBoolean();
        i.Alternate = Alternate.asBoolean();
        i.AddOption = AddOption.asBoolean();
    }
    db::Field ID, ProductID, Order, Name, Tag, Description, Qty, PDB, External, Spare, Alternate, AddOption;
};

// Documents (parent "ProjectID") and ProdDocuments (parent "ProductID").
template <class Record>
struct DocFields {
    DocFields(Record& r, const QString& parentField)
        : ID(r.fieldByName(kID))
        , Parent(r.fieldByName(parentField))
        , Name(r.fieldByName(s("Name")))
    {}
    db::Field ID, Parent, Name;
};

// The column lists match what ProductFields and AccessoryFields read; Order is quoted because
// ORDER is an SQL keyword.
const char* const kProductColumns =
    "ID, ProjectID, \"Order\", Name, Tag, Description, Qty, PDB, TORVA, External, Spare, Alternate, AddOption, Complex";
const char* const kAccessoryColumns =
    "ID, ProductID, \"Order\", Name, Tag, Description, Qty, PDB, External, Spare, Alternate, AddOption";

template <class Info>
using RowsByParent = std::unordered_map<QString, std::vector<Info>>;

// Moves one parent's bucket out and erases it from the map, so a parent's rows can be taken once
// only. A parent with no rows, or one taken before, gives an empty vector.
template <class Info>
std::vector<Info> takeRows(RowsByParent<Info>& rows, const QString& parent)
{
    auto it = rows.find(parent);
    if (it == rows.end())
        return {};
    std::vector<Info> out = std::move(it->second);
    rows.erase(it);
    return out;
}

// Rows arrive ordered by parent: the bucket of the previous row is reused
// while the parent stays the same, instead of a hash lookup per row.
template <class Info>
class BucketFiller {
public:
    explicit BucketFiller(RowsByParent<Info>& rows)
        : m_rows(rows)
    {}
    void add(const QString& parent, Info&& info)
    {
        // A bucket is looked up at the first row and whenever the parent changes. With parents A,
        // A, B, A the lookups happen at the 1st, 3rd and 4th rows, and the 4th still lands in A's
        // bucket because m_rows[parent] finds the existing entry.
        if (!m_bucket || parent != m_parent) {
            m_bucket = &m_rows[parent];
            m_parent = parent;
        }
        m_bucket->push_back(std::move(info));
    }

private:
    RowsByParent<Info>& m_rows;
    // Points into m_rows; an unordered_map keeps its elements' addresses across insertions and
    // rehashing, so the pointer survives new buckets.
    std::vector<Info>* m_bucket = nullptr;
    QString m_parent;
};

// Equal texts of a column share one string: names, tags and descriptions
// repeat across the rows of many projects, and each copy would be an
// allocation kept as long as the tree. A column of mostly different texts
// stops collecting new ones once the pool is full.
class TextPool {
public:
    // Replaces the text with the pooled equal copy, so both share one QString buffer. Empty texts
    // are skipped. Once 4096 distinct texts are held, texts already pooled are still shared but
    // new ones stay separate copies.
    void share(QString& text)
    {
        if (text.isEmpty())
            return;
        const auto it = m_texts.constFind(text);
        if (it != m_texts.cend())
            text = *it;
        else if (m_texts.size() < kLimit)
            m_texts.insert(text);
    }

private:
    static constexpr qsizetype kLimit = 4096;
    QSet<QString> m_texts;
};

// The pooled columns of the rows below the projects.
struct RowTexts {
    TextPool name, tag, description;

    template <class Info>
    void share(Info& info)
    {
        name.share(info.Name);
        tag.share(info.Tag);
        description.share(info.Description);
    }
};

// The rows of a detail table arrive ordered by parent: a row's parent ID is
// the previous row's string whenever they are equal.
void shareWithPrevious(QString& text, QString& previous)
{
    // Assigning the equal previous string makes both share one buffer; a different text becomes
    // the new previous one. With parents P1, P1, P2 the first two rows hold one P1 buffer.
    if (text == previous)
        text = previous;
    else
        previous = text;
}

// A rebuild below this many projects reads each project's rows by its ID
// and makes every node at once. Above it the rebuild reads the projects
// only, and the nodes below a project are made when they are first needed
// (the user opens the project, or a lookup, a search or a command reaches
// into it), from its rows read then: by its ID for the first projects made,
// and once this many were made (a walk through every project), from each
// table read once as a whole, which costs the same for any number of them.
constexpr int kPerProjectLimit = 40;

} // namespace

// The rows below one project: its products with their accessories and
// documents (by product, in the products' order) and its documents.
struct TProjectTree::ProjectRows {
    std::vector<TProdInfo> products;
    // accessories[i] and prodDocs[i] belong to products[i]; RowReader::take keeps the three
    // vectors the same length and in step.
    std::vector<std::vector<TAccInfo>> accessories;
    std::vector<std::vector<TProdDocInfo>> prodDocs;
    std::vector<TDocInfo> docs;
};

// Where the nodes below the projects of a large tree come from: the rows
// are read when a project's nodes are made (see kPerProjectLimit). Shared by
// the projects of one rebuild.
class TProjectTree::DeferredRows {
public:
    explicit DeferredRows(TProjectTree& tree)
        : m_tree(&tree)
    {}

    // The rows below the project as the file holds them now, or as it held
    // them when every table was read.
    ProjectRows take(const QString& projectID);
    // Whether the item is below this project: asked of the file once per
    // lookup, not once per project it passes.
    bool projectHolds(const QString& projectID, int kind, const QString& id);

private:
    db::Connection* connection() const;

    // A QPointer, because pending projects may outlive the tree: connection() then returns null
    // and take() returns no rows.
    QPointer<TProjectTree> m_tree;
    RowTexts m_texts;
    // Made once m_made passes kPerProjectLimit; from then on every project's rows come from this
    // whole-table read.
    std::unique_ptr<RowReader> m_all;
    // Projects whose rows were taken so far; counted only until m_all exists.
    int m_made = 0;
    // The last answer of projectHolds.
    quint64 m_lookup = 0;
    int m_kind = 0;
    QString m_id;
    // The project ID that owns m_id, or empty when the row was not found or could not be read.
    QString m_owner;
};

// The nodes below a project of a large tree, made from its rows when first
// needed, exactly as a full build makes them at that moment.
class TProjectTree::PendingProject : public TPendingChildren {
public:
    PendingProject(TProjectTree& tree, std::shared_ptr<DeferredRows> rows, const QString& projectID)
        : m_tree(&tree)
        , m_rows(std::move(rows))
        , m_projectID(projectID)
    {}

    // Delegates to the shared DeferredRows, so one query per lookup answers for every project the
    // lookup asks.
    bool holds(int kind, const QString& id) const override { return m_rows->projectHolds(m_projectID, kind, id); }

    void make(TTreeNode& node) override
    {
        // The tree is gone: the node stays without children or groups.
        if (!m_tree)
            return;
        ProjectRows rows;
        try {
            rows = m_rows->take(m_projectID);
        } catch (const db::DatabaseError& e) {
            // The project keeps its groups; what could not be read is missing.
            m_tree->reportError(s("Could not read the products!"), e.message());
            rows = {};
        }
        // Runs after a read error too, so the project still gets its empty Products and Documents
        // groups.
        m_tree->fillProject(&node, rows);
    }

private:
    QPointer<TProjectTree> m_tree;
    std::shared_ptr<DeferredRows> m_rows;
    QString m_projectID;
};

// The rows below the projects, grouped by parent, in the order of the
// detail tables (parent, Order; documents in the order of their parent
// index). Either every row of each table, read once, or the rows of one
// project or one product, read when asked for.
class TProjectTree::RowReader {
public:
    // All reads every detail table whole in the constructor; PerProject reads nothing until
    // loadProject or loadProduct is called.
    enum class Scope { All, PerProject };

    // With `texts`, equal texts of the rows read share their strings.
    RowReader(db::Connection& connection, Scope scope, RowTexts* texts = nullptr)
        : m_connection(connection)
        , m_scope(scope)
        , m_texts(texts)
    {
        // An empty WHERE clause and no parameters select every row of each table.
        if (scope == Scope::All) {
            readProducts(QString(), {});
            readAccessories(QString(), {});
            readProjDocs(QString(), {});
            readProdDocs(QString(), {});
        }
    }

    // Reads the rows of one project (per-project scope only).
    void loadProject(const QString& projectID)
    {
        // In All scope every row is already held, so this call does nothing.
        if (m_scope != Scope::PerProject)
            return;
        // Earlier buckets are dropped, so a reader used for several projects holds only the
        // current one's rows.
        m_products.clear();
        m_accessories.clear();
        m_projDocs.clear();
        m_prodDocs.clear();
        const QVariantMap p{{s("p"), projectID}};
        readProducts(s("WHERE ProjectID = :p"), p);
        // Accessories and product documents have no project column, so they are selected through
        // the IDs of the project's products.
        const QString ofProject = s("WHERE ProductID IN (SELECT ID FROM Products WHERE ProjectID = :p)");
        readAccessories(ofProject, p);
        readProjDocs(s("WHERE ProjectID = :p"), p);
        readProdDocs(ofProject, p);
    }
    // Reads the accessories and product documents of one product.
    void loadProduct(const QString& productID)
    {
        // Only the product-level buckets are reset; products and project documents already read
        // stay in the reader.
        m_accessories.clear();
        m_prodDocs.clear();
        const QVariantMap p{{s("p"), productID}};
        readAccessories(s("WHERE ProductID = :p"), p);
        readProdDocs(s("WHERE ProductID = :p"), p);
    }

    // Every row below one project, taken out of the reader.
    ProjectRows take(const QString& projectID)
    {
        // Each product's accessories and documents are taken in product order, so index i lines up
        // across the three vectors. A product without any gets empty vectors. Rows whose parent is
        // not among the taken products stay in the reader.
        ProjectRows rows;
        rows.products = takeRows(m_products, projectID);
        rows.accessories.reserve(rows.products.size());
        rows.prodDocs.reserve(rows.products.size());
        for (const TProdInfo& p : rows.products) {
            rows.accessories.push_back(accessories(p.ID));
            rows.prodDocs.push_back(prodDocs(p.ID));
        }
        rows.docs = takeRows(m_projDocs, projectID);
        return rows;
    }

    std::vector<TProdInfo> products(const QString& projectID) { return takeRows(m_products, projectID); }
    std::vector<TAccInfo> accessories(const QString& productID) { return takeRows(m_accessories, productID); }
    std::vector<TDocInfo> projDocs(const QString& projectID) { return takeRows(m_projDocs, projectID); }
    std::vector<TProdDocInfo> prodDocs(const QString& productID) { return takeRows(m_prodDocs, productID); }

private:
    void run(db::Query& q, const QString& sql, const QVariantMap& params)
    {
        q.setSql(sql);
        // Each named parameter is bound before the query opens; the All scope passes none.
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            q.bindValue(it.key(), it.value());
        q.open();
    }

    void readProducts(const QString& where, const QVariantMap& params)
    {
        db::Query q(m_connection);
        run(q, s("SELECT %1 FROM Products %2 ORDER BY ProjectID, \"Order\"").arg(s(kProductColumns), where), params);
        // An empty result leaves the buckets untouched; the do-while below needs a current row to
        // start from.
        if (q.eof())
            return;
        const ProductFields<db::Query> f(q);
        BucketFiller<TProdInfo> fill(m_products);
        QString previousParent;
        do {
            TProdInfo info;
            f.read(info);
            if (m_texts) {
                m_texts->share(info);
                // Only when a pool is given do the texts and parent IDs share storage; without one
                // each row keeps its own copies.
                shareWithPrevious(info.ProjectID, previousParent);
            }
            // The bucket key is a separate copy, so it does not refer into info while info is
            // moved into its bucket.
            const QString parent = info.ProjectID;
            fill.add(parent, std::move(info));
        } while (q.next());
    }

    void readAccessories(const QString& where, const QVariantMap& params)
    {
        db::Query q(m_connection);
        run(q, s("SELECT %1 FROM Accessories %2 ORDER BY ProductID, \"Order\"").arg(s(kAccessoryColumns), where),
            params);
        if (q.eof())
            return;
        const AccessoryFields<db::Query> f(q);
        BucketFiller<TAccInfo> fill(m_accessories);
        QString previousParent;
        do {
            TAccInfo info;
            f.read(info);
            if (m_texts) {
                m_texts->share(info);
                shareWithPrevious(info.ProductID, previousParent);
            }
            const QString parent = info.ProductID;
            fill.add(parent, std::move(info));
        } while (q.next());
    }

    void readProjDocs(const QString& where, const QVariantMap& params)
    {
        db::Query q(m_connection);
        // Documents are ordered by parent only, so within one project they come in the order the
        // database returns them; their names do not go through the text pool.
        run(q, s("SELECT ID, ProjectID, Name FROM Documents %1 ORDER BY ProjectID").arg(where), params);
        if (q.eof())
            return;
        const DocFields<db::Query> f(q, s("ProjectID"));
        BucketFiller<TDocInfo> fill(m_projDocs);
        do {
            TDocInfo info;
            info.ID = f.ID.asString();
            info.ProjectID = f.Parent.asString();
            info.Name = f.Name.asString();
            const QString parent = info.ProjectID;
            fill.add(parent, std::move(info));
        } while (q.next());
    }

    void readProdDocs(const QString& where, const QVariantMap& params)
    {
        db::Query q(m_connection);
        run(q, s("SELECT ID, ProductID, Name FROM ProdDocuments %1 ORDER BY ProductID").arg(where), params);
        if (q.eof())
            return;
        const DocFields<db::Query> f(q, s("ProductID"));
        BucketFiller<TProdDocInfo> fill(m_prodDocs);
        do {
            TProdDocInfo info;
            info.ID = f.ID.asString();
            info.ProductID = f.Parent.asString();
            info.Name = f.Name.asString();
            const QString parent = info.ProductID;
            fill.add(parent, std::move(info));
        } while (q.next());
    }

    // Held by reference: the connection must outlive the reader.
    db::Connection& m_connection;
    Scope m_scope;
    // An optional pool owned elsewhere (DeferredRows' m_texts); null means no sharing.
    RowTexts* m_texts;
    RowsByParent<TProdInfo> m_products;
    RowsByParent<TAccInfo> m_accessories;
    RowsByParent<TDocInfo> m_projDocs;
    RowsByParent<TProdDocInfo> m_prodDocs;
};

// Null when the tree is gone or the projects table has no open connection; callers then read
// nothing.
db::Connection* TProjectTree::DeferredRows::connection() const
{
    if (!m_tree)
        return nullptr;
    db::Dataset& table = m_tree->projects();
    db::Connection* connection = table.connection();
    return connection && connection->isOpen() ? connection : nullptr;
}

TProjectTree::ProjectRows TProjectTree::DeferredRows::take(const QString& projectID)
{
    db::Connection* c = connection();
    if (!c)
        return {};
    // m_made is raised only while m_all is null. Projects 1 to 40 each run four per-project
    // queries; the 41st builds the whole-table reader and it and every later project take from its
    // buckets.
    if (!m_all && ++m_made > kPerProjectLimit) {
        m_all = std::make_unique<RowReader>(*c, RowReader::Scope::All, &m_texts);
        c->releaseCache();
    }
    // Rows taken from m_all are gone from it, so a project asked a second time gets empty rows.
    if (m_all)
        return m_all->take(projectID);
    // A fresh reader per project, sharing the pool, so equal texts across projects still share
    // storage.
    RowReader rows(*c, RowReader::Scope::PerProject, &m_texts);
    rows.loadProject(projectID);
    return rows.take(projectID);
}

bool TProjectTree::DeferredRows::projectHolds(const QString& projectID, int kind, const QString& id)
{
    const quint64 lookup = NodeLookupSerial();
    // The cached answer is reused while the lookup serial, kind and ID stay the same, so one query
    // serves every pending project that one lookup passes. A new serial forces a new query even
    // for the same item.
    if (lookup != m_lookup || kind != m_kind || id != m_id) {
        m_lookup = lookup;
        m_kind = kind;
        m_id = id;
        m_owner.clear();
        const char* sql = nullptr;
        // Kinds without an owning-project query, such as projects and groups, leave sql null, so
        // m_owner stays empty and no project holds them.
        switch (kind) {
        case NodeKindProduct: sql = "SELECT ProjectID FROM Products WHERE ID = :id"; break;
        case NodeKindProjDoc: sql = "SELECT ProjectID FROM Documents WHERE ID = :id"; break;
        case NodeKindAccessory:
            sql = "SELECT p.ProjectID FROM Accessories a JOIN Products p ON p.ID = a.ProductID WHERE a.ID = :id";
            break;
        case NodeKindProdDoc:
            sql = "SELECT p.ProjectID FROM ProdDocuments d JOIN Products p ON p.ID = d.ProductID WHERE d.ID = :id";
            break;
        default: break;
        }
        db::Connection* c = connection();
        if (sql && c) {
            try {
                db::Query q(*c, s(sql));
                q.bindValue(s("id"), id);
                q.open();
                if (!q.eof())
                    m_owner = q.field(0).asString();
            } catch (const db::DatabaseError&) {
                // Not found here: the lookup answers as for an item nobody has.
            }
        }
    }
    // An empty owner never matches, not even an empty projectID.
    return !m_owner.isEmpty() && m_owner == projectID;
}

// --- view state -------------------------------------------------------------------

TTreeViewState TTreeViewState::fromSettings(const ProjectSettings& p)
{
    TTreeViewState v;
    v.Sorting = p.Sorting;
    v.FilterUser = p.FilterUser;
    v.FilterStatus = p.FilterStatus;
    v.FilterValDate = p.FilterValDate;
    v.FilterValDateFrom = p.FilterValDateFrom;
    v.FilterValDateTo = p.FilterValDateTo;
    v.FilterCustomer = p.FilterCustomer;
    v.FilterCustomerID = p.FilterCustomerID;
    v.FilterRevisionLast = p.FilterRevisionLast;
    return v;
}

void TTreeViewState::toSettings(ProjectSettings& p) const
{
    p.Sorting = Sorting;
    p.FilterUser = FilterUser;
    p.FilterStatus = FilterStatus;
    p.FilterValDate = FilterValDate;
    // Invalid dates are stored as IniFile's day zero, which ViewFilterText and ViewValidityDate
    // read back as an unset bound.
    p.FilterValDateFrom = FilterValDateFrom.isValid() ? FilterValDateFrom : IniFile::dayZero();
    p.FilterValDateTo = FilterValDateTo.isValid() ? FilterValDateTo : IniFile::dayZero();
    p.FilterCustomer = FilterCustomer;
    p.FilterCustomerID = FilterCustomerID;
    p.FilterRevisionLast = FilterRevisionLast;
}

QString ViewFilterText(const TTreeViewState& v)
{
    // A bound the settings hold as day 0 filters from (or up to) that day,
    // as it always has; only the dialog proposes today instead.
    auto day = [](const QDate& d) { return (d.isValid() ? d : IniFile::dayZero()).toString(Qt::ISODate); };
    // Each active filter adds one parenthesised condition joined by AND; none gives an empty text.
    // E.g. status 2 with the latest revisions only gives "(ProjectStatus = 2) AND (Latest)".
    QStringList parts;
    if (!v.FilterUser.isEmpty())
        parts << s("(QuotHandledBy = %1)").arg(db::FilterExpression::quoted(v.FilterUser));
    if (v.FilterStatus != 0)
        parts << s("(ProjectStatus = %1)").arg(v.FilterStatus);
    if (v.FilterValDate)
        parts << s("((QuotValidDate >= '%1') AND (QuotValidDate <= '%2'))")
                     .arg(day(v.FilterValDateFrom), day(v.FilterValDateTo));
    if (v.FilterCustomer)
        parts << s("(QuotCustID = %1)").arg(db::FilterExpression::quoted(v.FilterCustomerID));
    if (v.FilterRevisionLast)
        parts << s("(Latest)");
    return parts.join(s(" AND "));
}

// Maps the three sort keys the menu offers to message texts for the status bar; any other key
// gives an empty text.
QString SortingStatusText(const QString& sorting)
{
    if (sorting.isEmpty())
        return MsgText(s("35"));
    if (sorting == QLatin1String("Name"))
        return MsgText(s("36"));
    if (sorting == QLatin1String("QuotCustName"))
        return MsgText(s("37"));
    return QString();
}

// --- construction ----------------------------------------------------------------

TProjectTree::TProjectTree(TFormData& data, ThmTreeView& view, TreeHost& host, QObject* parent)
    : QObject(parent)
    , m_data(data)
    , m_view(view)
    , m_host(host)
{
    // The state is read before anything else, so the first command that rebuilds the tree already
    // uses the saved filters and sorting.
    LoadViewState();
    // The filter lets TreeProjectKeyDown see key presses before the view handles them.
    m_view.installEventFilter(this);
    connect(&m_view, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* n) { TreeProjectExpanding(n); });
    connect(&m_view, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* n) { TreeProjectCollapsing(n); });
    connect(&m_view, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* n, int) { TreeProjectDblClick(n); });
    bindDataModule();
}

TProjectTree::~TProjectTree()
{
    // The callbacks handed to the form data capture this, so they are cleared before the object
    // goes.
    m_data.setSelectedProjectCheck({});
    m_data.setReselectNodeHook({});
    m_view.removeEventFilter(this);
    // Only a legend this object made itself is deleted; one handed in through setLegendWindow is
    // left to its giver.
    if (m_ownsLegend && m_legend)
        delete m_legend.data();
}

void TProjectTree::bindDataModule()
{
    // A project's caption is refreshed only while the projects table stands on that project,
    // because RefreshProjectNode reads the table's current row.
    connect(&m_data, &TFormData::projectLabelChanged, this, [this](const QString& id) {
        QTreeWidgetItem* node = FindNodeByKindAndID(m_view, NodeKindProject, id);
        if (node && currentID(projects()) == id)
            RefreshProjectNode(node, projects());
    });
    connect(&m_data, &TFormData::productLabelChanged, this,
            [this](const QString& id) { refreshItemNode(NodeKindProduct, id); });
    connect(&m_data, &TFormData::accessoryLabelChanged, this,
            [this](const QString& id) { refreshItemNode(NodeKindAccessory, id); });
    // Only products and accessories have an order. All the siblings' orders are read again from
    // the file and the group is then sorted by them.
    connect(&m_data, &TFormData::itemOrderChanged, this, [this](int kind, const QString& id) {
        if (kind != NodeKindProduct && kind != NodeKindAccessory)
            return;
        QTreeWidgetItem* node = FindNodeByKindAndID(m_view, kind, id);
        if (!node || !node->parent())
            return;
        reReadOrders(node->parent(), kind);
        if (kind == NodeKindProduct)
            SortProductNodes(node);
        else
            SortAccessoryNodes(node);
    });
    // TORVA is cleared in the payload only and the product image worked out again from it; the
    // database row is not written here.
    connect(&m_data, &TFormData::productTorvaViolated, this, [this](const QString& id) {
        QTreeWidgetItem* node = FindNodeByKindAndID(m_view, NodeKindProduct, id);
        if (auto* info = NodeInfoAs<TProdInfo>(node)) {
            info->TORVA = false;
            SetProductImage(RootNodeOf(node), node);
        }
    });
    // Lets the form data ask whether a project is the one whose subtree holds the current node; no
    // current node answers false.
    m_data.setSelectedProjectCheck([this](const QString& projectID) {
        const auto* info = NodeInfoAs<TProjInfo>(RootNodeOf(m_view.currentItem()));
        return info && info->ID == projectID;
    });
    m_data.setReselectNodeHook([this] { m_view.reselectCurrent(); });
}

db::Dataset& TProjectTree::projects() const
{
    return m_data.table(s("TableProjects"));
}

void TProjectTree::LoadViewState()
{
    m_state = TTreeViewState::fromSettings(settings().project());
}

void TProjectTree::SaveViewState() const
{
    m_state.toSettings(settings().project());
}

// Shows the translated operation and the database message together in one box.
void TProjectTree::reportError(const QString& operation, const QString& detail)
{
    MsgOK(s("%s\n\n%s"), {MsgText(operation), detail});
}

// --- building ----------------------------------------------------------------------

QTreeWidgetItem* TProjectTree::addGroup(QTreeWidgetItem* parent, std::unique_ptr<TNodeInfo> info, const QString& text)
{
    // Nodes are finished before they join the tree: every change of a node
    // in the tree is an event of the view's model.
    auto* node = new TTreeNode(std::move(info));
    node->setText(0, text);
    // Group images follow the parent project's Latest flag: FolderClosed for the latest revision,
    // its older partner otherwise.
    node->setImageIndex(ImageForRevision(TreeImage::FolderClosed, NodeProjectIsLatest(parent)));
    parent->addChild(node);
    return node;
}

void TProjectTree::groupImage(QTreeWidgetItem* group)
{
    // Items that are not TTreeNodes are left alone; the image follows the group's expanded state.
    if (TTreeNode* t = TreeNodeOf(group))
        t->setImageIndex(ImageForRevision(group->isExpanded() ? TreeImage::FolderOpen : TreeImage::FolderClosed,
                                          NodeProjectIsLatest(group)));
}

QTreeWidgetItem* TProjectTree::addProjectNode(std::unique_ptr<TProjInfo> info, RowReader* rows,
                                              const std::shared_ptr<DeferredRows>& later)
{
    // Built apart from the tree; the caller puts it in.
    const QString id = info->ID;
    auto* node = new TTreeNode();
    const bool latest = info->Latest;
    node->setText(0, ProjectNodeText(*info));
    node->setInfo(std::move(info));
    // The project's own index is chosen directly: FolderClosed for the latest revision, the next
    // index for an older one.
    node->setImageIndex(latest ? TreeImage::FolderClosed : TreeImage::FolderClosed + 1);
    // A large tree only records where the rows will come from; a small one reads and fills the
    // project now through `rows`, which must then be non-null.
    if (later) {
        node->setPendingChildren(std::make_unique<PendingProject>(*this, later, id));
    } else {
        rows->loadProject(id);
        ProjectRows below = rows->take(id);
        fillProject(node, below);
    }
    return node;
}

void TProjectTree::fillProject(QTreeWidgetItem* projectNode, ProjectRows& rows)
{
    // Products are filled before documents, so the Products group is the project's first child and
    // Documents its second.
    fillProducts(projectNode, rows);
    fillProjDocs(projectNode, std::move(rows.docs));
}

void TProjectTree::fillProducts(QTreeWidgetItem* projectNode, ProjectRows& rows)
{
    const auto* project = NodeInfoAs<TProjInfo>(projectNode);
    // The group is added even when the node holds no project payload; it then stays empty.
    QTreeWidgetItem* group = addGroup(projectNode, std::make_unique<TProdGroupInfo>(), m_textProducts);
    if (!project)
        return;
    // products, prodDocs and accessories share one index, as RowReader::take lines them up; the
    // rows are moved out of `rows`.
    for (size_t i = 0; i < rows.products.size(); ++i)
        addProductNode(group, std::make_unique<TProdInfo>(std::move(rows.products[i])), &rows.prodDocs[i],
                       &rows.accessories[i]);
}

void TProjectTree::fillProjDocs(QTreeWidgetItem* projectNode, std::vector<TDocInfo> docs)
{
    const auto* project = NodeInfoAs<TProjInfo>(projectNode);
    QTreeWidgetItem* group = addGroup(projectNode, std::make_unique<TDocGroupInfo>(), m_textDocuments);
    if (!project)
        return;
    for (TDocInfo& d : docs)
        addProjDocNode(group, std::make_unique<TDocInfo>(std::move(d)));
}

void TProjectTree::fillProdDocs(QTreeWidgetItem* productNode, std::vector<TProdDocInfo> docs)
{
    // An existing group is emptied and kept in place, so it stays before Accessories; its payload
    // is replaced by a fresh one and its image set again.
    QTreeWidgetItem* group = ProdDocGroupOf(productNode);
    if (group) {
        // Deleting the children hands a selection among them to the group.
        qDeleteAll(group->takeChildren());
        if (TTreeNode* t = TreeNodeOf(group))
            t->setInfo(std::make_unique<TProdDocGroupInfo>());
        groupImage(group);
    } else {
        group = addGroup(productNode, std::make_unique<TProdDocGroupInfo>(), m_textDocuments);
    }
    // A node without a product payload gets the group but no documents.
    if (NodeInfoAs<TProdInfo>(productNode)) {
        for (TProdDocInfo& d : docs)
            addProdDocNode(group, std::make_unique<TProdDocInfo>(std::move(d)));
    }
}

void TProjectTree::fillAccessories(QTreeWidgetItem* productNode, std::vector<TAccInfo> accessories)
{
    QTreeWidgetItem* group = addGroup(productNode, std::make_unique<TAccGroupInfo>(), m_textAccessories);
    if (NodeInfoAs<TProdInfo>(productNode)) {
        for (TAccInfo& a : accessories)
            addAccessoryNode(group, std::make_unique<TAccInfo>(std::move(a)));
    }
}

QTreeWidgetItem* TProjectTree::addProductNode(QTreeWidgetItem* group, std::unique_ptr<TProdInfo> info,
                                              std::vector<TProdDocInfo>* docs, std::vector<TAccInfo>* accessories)
{
    auto* node = new TTreeNode();
    node->setText(0, ProductNodeText(*info));
    node->setInfo(std::move(info));
    // The image needs the project's Latest flag, reached through the group's root.
    SetProductImage(RootNodeOf(group), node);
    // Below a product the Documents group comes first, the Accessories second.
    if (docs && accessories) {
        fillProdDocs(node, std::move(*docs));
        fillAccessories(node, std::move(*accessories));
        group->addChild(node);
    } else {
        // The refills read by the node's project, so the node joins first.
        group->addChild(node);
        DBGetProdDocs(node);
        DBGetAccessories(node);
    }
    return node;
}

QTreeWidgetItem* TProjectTree::addAccessoryNode(QTreeWidgetItem* group, std::unique_ptr<TAccInfo> info)
{
    auto* node = new TTreeNode();
    node->setText(0, AccessoryNodeText(*info));
    node->setInfo(std::move(info));
    SetAccessoryImage(RootNodeOf(group), node);
    group->addChild(node);
    return node;
}

QTreeWidgetItem* TProjectTree::addProjDocNode(QTreeWidgetItem* group, std::unique_ptr<TDocInfo> info)
{
    auto* node = new TTreeNode();
    node->setText(0, info->Name);
    node->setInfo(std::move(info));
    node->setImageIndex(ImageForRevision(TreeImage::Document, NodeProjectIsLatest(group)));
    group->addChild(node);
    return node;
}

QTreeWidgetItem* TProjectTree::addProdDocNode(QTreeWidgetItem* group, std::unique_ptr<TProdDocInfo> info)
{
    auto* node = new TTreeNode();
    node->setText(0, info->Name);
    node->setInfo(std::move(info));
    node->setImageIndex(ImageForRevision(TreeImage::Document, NodeProjectIsLatest(group)));
    group->addChild(node);
    return node;
}

// Rebuilds the whole tree from the projects table: applies the view filter, clears the view, makes
// one node per visible row in the table's order and adds them all in one call.
void TProjectTree::DBGetProjects()
{
    ShowProgress(s("50"), {QString()}, 0);
    // The filter goes on before the row count is read, so count and rows are those the filter lets
    // through; if setting it fails the old filter stays.
    ViewFilter();
    m_view.clear();
    m_host.HideDetailPages();

    db::Dataset& table = projects();
    if (!table.isActive()) {
        HideProgress();
        return;
    }
    const int count = table.recordCount();
    m_view.beginUpdate();
    QList<QTreeWidgetItem*> built; // the projects join the tree together, at the end
    try {
        // The rows are taken from the table as it shows them, without moving
        // its cursor: a move would have every detail table follow each project.
        const int cId = table.fieldByName(kID).index();
        const int cName = table.fieldByName(s("Name")).index();
        const int cRevision = table.fieldByName(s("Revision")).index();
        const int cLatest = table.fieldByName(s("Latest")).index();
        const int cCustomer = table.fieldByName(s("QuotCustName")).index();
        std::optional<RowReader> rows;
        std::shared_ptr<DeferredRows> later;
        // Above 40 rows the shared deferred source is made; at 40 or fewer one per-project reader
        // fills each project now. E.g. 40 projects run 160 queries at once, while 41 run none
        // until a project is needed.
        if (count > kPerProjectLimit)
            later = std::make_shared<DeferredRows>(*this);
        else
            rows.emplace(*table.connection(), RowReader::Scope::PerProject);
        // Starts at -1, so the first position is always shown.
        int shown = -1;
        built.reserve(count);
        for (int i = 0; i < count; ++i) {
            auto info = std::make_unique<TProjInfo>();
            info->ID = table.rowValue(i, cId).toString();
            info->Name = table.rowValue(i, cName).toString();
            info->Revision = table.rowValue(i, cRevision).toInt();
            info->Latest = table.rowValue(i, cLatest).toBool();
            info->QuotCustName = table.rowValue(i, cCustomer).toString();
            // Halves go to the even neighbour; the bar moves only when its position does.
            const int position = int(std::nearbyint(double(i + 1) * 100.0 / double(count)));
            if (position != shown) {
                ShowProgress(s("50"), {QString()}, position);
                shown = position;
            }
            built << addProjectNode(std::move(info), rows ? &*rows : nullptr, later);
        }
        // All nodes join in one call rather than one insertion per project.
        m_view.addTopLevelItems(built);
        // Cleared so the handler below cannot delete nodes the view now owns.
        built.clear();
    } catch (const db::DatabaseError& e) {
        // The nodes made so far never joined the view and are deleted here; the view was already
        // cleared, so the tree stays empty.
        qDeleteAll(built);
        HideProgress();
        m_view.endUpdate();
        reportError(s("Could not read the projects!"), e.message());
        return;
    }

    try {
        // Moves the table to its first row, matching the first node made current below.
        table.first();
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the projects!"), e.message());
    }
    if (m_view.topLevelItemCount() == 0)
        m_host.HideDetailPages();
    else
        m_view.setCurrentItem(m_view.topLevelItem(0));
    HideProgress();
    m_view.endUpdate();
    m_view.setFocus();
}

// Adds one project's node at the end of the tree, its captions read through the filtered table and
// its children filled at once. Returns nullptr, after a message, when the filter hides the project
// or a read fails.
QTreeWidgetItem* TProjectTree::AddProjectToTree(const QString& id)
{
    db::Dataset& table = projects();
    if (!table.isActive())
        return nullptr;
    try {
        // The name for the message, also when the filter hides the row.
        QString name;
        {
            db::Query q(*table.connection(), s("SELECT Name FROM Projects WHERE ID = :id"));
            q.bindValue(s("id"), id);
            q.open();
            // When the file has no such row the table's current name is used, or an empty one when
            // the table is empty.
            name = q.eof() ? (table.isEmpty() ? QString() : table.fieldByName(s("Name")).asString())
                           : q.value(s("Name")).toString();
        }
        // The view state is applied again before the lookup, so "hidden" means hidden by those
        // filters.
        if (!ViewFilter())
            return nullptr;
        const QString fields = s("Name;Revision;Latest;QuotCustName");
        // The four named fields come back as a list, or null when no visible row has the ID.
        QVariant found = table.lookup(kID, id, fields);
        if (found.isNull()) {
            // Rows written by SQL (an import, a transfer file) are not among
            // the rows the table holds until it reads the file again.
            table.refresh();
            found = table.lookup(kID, id, fields);
        }
        if (found.isNull()) {
            MsgOK(s("Project %s is hidden by filter settings!"), {name});
            return nullptr;
        }
        const QVariantList values = found.toList();
        auto info = std::make_unique<TProjInfo>();
        info->ID = id;
        info->Name = values.value(0).toString();
        info->Revision = values.value(1).toInt();
        info->Latest = values.value(2).toBool();
        info->QuotCustName = values.value(3).toString();
        // Filled at once even in a large tree: one project costs four queries.
        RowReader rows(*table.connection(), RowReader::Scope::PerProject);
        QTreeWidgetItem* node = addProjectNode(std::move(info), &rows, {});
        m_view.addTopLevelItem(node);
        return node;
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the project!"), e.message());
        return nullptr;
    }
}

// Reads one project's rows again and adds another Products group below its root; the document rows
// read alongside are dropped.
void TProjectTree::DBGetProducts(QTreeWidgetItem* node)
{
    QTreeWidgetItem* root = RootNodeOf(node);
    const auto* project = NodeInfoAs<TProjInfo>(root);
    if (!project)
        return;
    EnsureChildren(root); // the group is added beside those the project has
    try {
        RowReader rows(*projects().connection(), RowReader::Scope::PerProject);
        rows.loadProject(project->ID);
        ProjectRows below = rows.take(project->ID);
        fillProducts(root, below);
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the products!"), e.message());
    }
}

void TProjectTree::DBGetProjDocs(QTreeWidgetItem* node)
{
    QTreeWidgetItem* root = RootNodeOf(node);
    const auto* project = NodeInfoAs<TProjInfo>(root);
    if (!project)
        return;
    EnsureChildren(root);
    try {
        RowReader rows(*projects().connection(), RowReader::Scope::PerProject);
        rows.loadProject(project->ID);
        fillProjDocs(root, rows.take(project->ID).docs);
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the documents!"), e.message());
    }
}

QTreeWidgetItem* TProjectTree::DBGetProduct(QTreeWidgetItem* group, db::Dataset& dataset)
{
    // A null group or a closed or empty dataset gives nullptr; otherwise the node for the
    // dataset's current product, reused when the group already shows its ID.
    if (!group || !dataset.isActive() || dataset.isEmpty())
        return nullptr;
    auto info = std::make_unique<TProdInfo>();
    ProductFields<db::Dataset>(dataset).read(*info);
    // The nodes of a project of a large tree are made from the rows the file
    // holds when they are first needed: finding the group may have made the
    // node of a row written just before.
    if (QTreeWidgetItem* shown = childWithID(group, info->ID)) {
        RefreshProductNode(shown, dataset);
        return shown;
    }
    // Null vectors make addProductNode read the product's documents and accessories itself, after
    // it joined the group.
    return addProductNode(group, std::move(info), nullptr, nullptr);
}

QTreeWidgetItem* TProjectTree::DBGetAccessory(QTreeWidgetItem* group, db::Dataset& dataset)
{
    if (!group || !dataset.isActive() || dataset.isEmpty())
        return nullptr;
    auto info = std::make_unique<TAccInfo>();
    AccessoryFields<db::Dataset>(dataset).read(*info);
    if (QTreeWidgetItem* shown = childWithID(group, info->ID)) { // see DBGetProduct
        RefreshAccessoryNode(shown, dataset);
        return shown;
    }
    return addAccessoryNode(group, std::move(info));
}

QTreeWidgetItem* TProjectTree::DBGetProjDoc(QTreeWidgetItem* group, db::Dataset& dataset)
{
    if (!group || !dataset.isActive() || dataset.isEmpty())
        return nullptr;
    const DocFields<db::Dataset> f(dataset, s("ProjectID"));
    auto info = std::make_unique<TDocInfo>();
    info->ID = f.ID.asString();
    info->ProjectID = f.Parent.asString();
    info->Name = f.Name.asString();
    // An existing node is returned as it is; its caption, the document's name, is not refreshed
    // here.
    if (QTreeWidgetItem* shown = childWithID(group, info->ID)) // see DBGetProduct
        return shown;
    return addProjDocNode(group, std::move(info));
}

QTreeWidgetItem* TProjectTree::DBGetProdDoc(QTreeWidgetItem* group, db::Dataset& dataset)
{
    if (!group || !dataset.isActive() || dataset.isEmpty())
        return nullptr;
    const DocFields<db::Dataset> f(dataset, s("ProductID"));
    auto info = std::make_unique<TProdDocInfo>();
    info->ID = f.ID.asString();
    info->ProductID = f.Parent.asString();
    info->Name = f.Name.asString();
    if (QTreeWidgetItem* shown = childWithID(group, info->ID)) // see DBGetProduct
        return shown;
    return addProdDocNode(group, std::move(info));
}

void TProjectTree::DBGetProdDocs(QTreeWidgetItem* productNode)
{
    const auto* product = NodeInfoAs<TProdInfo>(productNode);
    if (!product)
        return;
    try {
        // PerProject scope keeps the constructor from reading every table whole; loadProduct then
        // reads this product's rows only.
        RowReader rows(*projects().connection(), RowReader::Scope::PerProject);
        rows.loadProduct(product->ID);
        fillProdDocs(productNode, rows.prodDocs(product->ID));
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the documents!"), e.message());
    }
}

// Reads the accessories by product ID and adds them below a new Accessories group; on a read error
// nothing is added.
void TProjectTree::DBGetAccessories(QTreeWidgetItem* productNode)
{
    const auto* product = NodeInfoAs<TProdInfo>(productNode);
    if (!product)
        return;
    try {
        RowReader rows(*projects().connection(), RowReader::Scope::PerProject);
        rows.loadProduct(product->ID);
        fillAccessories(productNode, rows.accessories(product->ID));
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not read the accessories!"), e.message());
    }
}

bool TProjectTree::fileNameFits(const QStringList& files, int width)
{
    // Every path is checked against the width and the first one too long is named in the message.
    for (const QString& f : files) {
        if (f.size() > width) {
            // A path cut to the field's width would name another file.
            MsgOK(s("The file name is too long to be stored (at most %d characters):\n%s"), {width, f});
            return false;
        }
    }
    return true;
}

QTreeWidgetItem* TProjectTree::AddDocToTree(QTreeWidgetItem* node, const QStringList& files)
{
    const int kind = NodeKindOf(node);
    // A project document can be added from the project, one of its documents or its Documents
    // group; a product document from the product, one of its documents or its Documents group. Any
    // other kind, or no files, gives nullptr.
    const bool toProject = kind == NodeKindProject || kind == NodeKindProjDoc || kind == NodeKindDocGroup;
    const bool toProduct = kind == NodeKindProduct || kind == NodeKindProdDoc || kind == NodeKindProdDocGroup;
    if ((!toProject && !toProduct) || files.isEmpty())
        return nullptr;
    QTreeWidgetItem* group = toProject ? DocGroupOf(node) : ProdDocGroupOf(ProductNodeOf(node));
    const auto* project = NodeInfoAs<TProjInfo>(RootNodeOf(node));
    const auto* product = NodeInfoAs<TProdInfo>(ProductNodeOf(node));
    if (!group || !project || (toProduct && !product))
        return nullptr;

    db::Dataset& projectTable = projects();
    db::Dataset& owner = toProject ? projectTable : m_data.table(s("TableProducts"));
    db::Dataset& docs = m_data.table(toProject ? s("TableDocuments") : s("TableProdDocuments"));
    if (!projectTable.isActive() || !owner.isActive() || !docs.isActive())
        return nullptr;
    const db::Field nameField = docs.fieldByName(s("Name"));
    // A field that reports no size is taken as 255 characters wide.
    if (!fileNameFits(files, nameField.size() > 0 ? nameField.size() : 255))
        return nullptr;

    // Selecting the group positions the owner record; the guard may refuse.
    m_view.setCurrentItem(group);
    // A refused change leaves another node current, and nothing is written.
    if (m_view.currentItem() != group)
        return nullptr;

    std::vector<std::unique_ptr<TNodeInfo>> added;
    try {
        // The window's selection handler normally did this already.
        if (currentID(projectTable) != project->ID && !projectTable.locate(kID, project->ID))
            throw db::DatabaseError(s("The project is not in the table."));
        if (toProduct && currentID(owner) != product->ID && !owner.locate(kID, product->ID))
            throw db::DatabaseError(s("The product is not in the table."));
        // All documents and the owner's edit are committed together or not at all.
        db::Transaction transaction(*docs.connection());
        owner.edit();
        for (const QString& file : files) {
            docs.append();
            docs.fieldByName(s("Name")).setValue(file);
            docs.fieldByName(s("External")).setValue(true);
            // A false post() becomes an error, so the whole transaction is dropped.
            if (!docs.post())
                throw db::DatabaseError(s("The document was refused."));
            // Payloads are copied from the posted row, so ID and parent ID are the ones the table
            // gave the new record.
            if (toProject) {
                auto info = std::make_unique<TDocInfo>();
                info->ID = docs.fieldByName(kID).asString();
                info->ProjectID = docs.fieldByName(s("ProjectID")).asString();
                info->Name = docs.fieldByName(s("Name")).asString();
                // Nodes are made only after the commit; until then the payloads wait here, so a
                // failure adds no node.
                added.push_back(std::move(info));
            } else {
                auto info = std::make_unique<TProdDocInfo>();
                info->ID = docs.fieldByName(kID).asString();
                info->ProductID = docs.fieldByName(s("ProductID")).asString();
                info->Name = docs.fieldByName(s("Name")).asString();
                added.push_back(std::move(info));
            }
        }
        owner.post();
        transaction.commit();
    } catch (const db::DatabaseError& e) {
        // Nothing was stored; the tables read the file again.
        try {
            docs.cancel();
            owner.cancel();
            docs.refresh();
            owner.refresh();
        } catch (const db::DatabaseError&) {
        }
        reportError(s("Could not add the document!"), e.message());
        return nullptr;
    }
    QTreeWidgetItem* last = nullptr;
    // The casts match the payload types pushed above, which toProject chose the same way.
    for (auto& info : added) {
        if (toProject)
            last = addProjDocNode(group, std::unique_ptr<TDocInfo>(static_cast<TDocInfo*>(info.release())));
        else
            last = addProdDocNode(group, std::unique_ptr<TProdDocInfo>(static_cast<TProdDocInfo*>(info.release())));
    }
    // The user sees what was added: the folder opens on the new document.
    if (last)
        m_view.scrollToItem(last);
    return last;
}

// --- images ---------------------------------------------------------------------

void TProjectTree::SetProductImage(QTreeWidgetItem* projectNode, QTreeWidgetItem* productNode)
{
    // The image comes from the product's flags through ProductImageIndex, taken from the pair that
    // fits the project's Latest flag; without a project payload the latest member is used. The
    // overlay comes from Alternate and AddOption.
    TTreeNode* node = TreeNodeOf(productNode);
    const auto* info = NodeInfoAs<TProdInfo>(productNode);
    if (!node || !info)
        return;
    const auto* project = NodeInfoAs<TProjInfo>(projectNode);
    node->setImageIndex(ImageForRevision(ProductImageIndex(*info), project ? project->Latest : true));
    node->setOverlayIndex(ItemOverlayIndex(info->Alternate, info->AddOption));
}

void TProjectTree::SetAccessoryImage(QTreeWidgetItem* projectNode, QTreeWidgetItem* accessoryNode)
{
    TTreeNode* node = TreeNodeOf(accessoryNode);
    const auto* info = NodeInfoAs<TAccInfo>(accessoryNode);
    if (!node || !info)
        return;
    const auto* project = NodeInfoAs<TProjInfo>(projectNode);
    node->setImageIndex(ImageForRevision(AccessoryImageIndex(*info), project ? project->Latest : true));
    node->setOverlayIndex(ItemOverlayIndex(info->Alternate, info->AddOption));
}

// --- latest revision --------------------------------------------------------------

void TProjectTree::FixLatestProject(const QString& name, int revision)
{
    // Marks the project with this name and revision as Latest, in the table with the view filter
    // lifted and in its tree node, then restores the filter and the remembered row.
    db::Dataset& table = projects();
    if (!table.isActive())
        return;
    const QString remembered = currentID(table);
    const QString filter = table.filter();
    const bool filtered = table.isFiltered();
    try {
        // The filter is lifted so the revision is found even when the view hides it.
        table.setFiltered(false);
        table.setFilter(QString());
        table.refresh();
        // Nothing changes unless the table stood on a project that can be found again; the
        // bookmark brings the table back to it after the search.
        if (!remembered.isEmpty() && table.locate(kID, remembered)) {
            const db::Bookmark mark = table.bookmark();
            // Searches by two fields at once, the values in the same order as the names.
            if (table.locate(s("Name;Revision"), QVariantList{name, revision})) {
                // A row already marked Latest is not written again.
                if (!table.fieldByName(s("Latest")).asBoolean()) {
                    table.edit();
                    table.fieldByName(s("Latest")).setValue(true);
                    table.post();
                }
                if (QTreeWidgetItem* node = FindProjectNode(m_view, name, revision)) {
                    if (auto* info = NodeInfoAs<TProjInfo>(node)) {
                        info->Latest = true;
                        node->setText(0, ProjectNodeText(*info));
                    }
                    // A repaint lets every node of that project pick its image from the new flag.
                    m_view.viewport()->update();
                }
            }
            if (table.bookmarkValid(mark))
                table.gotoBookmark(mark);
        }
    } catch (const db::DatabaseError& e) {
        try {
            // A pending edit is dropped; a failure there is ignored so the filter is still
            // restored.
            table.cancel();
        } catch (const db::DatabaseError&) {
        }
        reportError(s("Could not mark the latest revision!"), e.message());
    }
    // The filter comes back on every path.
    try {
        table.setFilter(filter);
        table.setFiltered(filtered);
        table.refresh();
        if (!remembered.isEmpty())
            table.locate(kID, remembered);
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not restore the project filter!"), e.message());
    }
}

// --- sorting and filter -----------------------------------------------------------

bool TProjectTree::ViewFilter()
{
    // Applies the view state as the projects table's filter and shows it on the status bar.
    // Returns false, after restoring the old filter, only when setting the new one fails.
    const QString text = ViewFilterText(m_state);
    db::Dataset& table = projects();
    // The same text on an already filtered table is not set again, e.g. when AddProjectToTree
    // applies it right after a rebuild.
    if (table.filter() != text || !table.isFiltered()) {
        const QString oldText = table.filter();
        const bool oldFiltered = table.isFiltered();
        try {
            // Filtering is switched off while the text changes, then on again.
            table.setFiltered(false);
            table.setFilter(text);
            table.setFiltered(true);
        } catch (const db::DatabaseError& e) {
            try {
                table.setFilter(oldText);
                table.setFiltered(oldFiltered);
            } catch (const db::DatabaseError&) {
            }
            reportError(s("Could not set the project filter!"), e.message());
            return false;
        }
    }
    m_host.StatusSetFilter(text);
    return true;
}

bool TProjectTree::mayRebuild()
{
    // Building the tree again selects another node: what is pending on the
    // selected one is settled first, and a refusal keeps the tree as it is.
    return !m_view.currentItem() || m_view.allowChange(nullptr);
}

void TProjectTree::ViewSort(const QString& names)
{
    if (!mayRebuild())
        return;
    db::Dataset& table = projects();
    try {
        // An empty name list clears the index name, giving the table's default order; otherwise
        // the table is ordered by the named fields.
        if (names.isEmpty())
            table.setIndexName(QString());
        else
            table.setIndexFieldNames(names);
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not sort the projects!"), e.message());
        return;
    }
    // The state is stored only after the table accepted the order.
    m_state.Sorting = names;
    SaveViewState();
    DBGetProjects();
}

// The common path of the filter commands: asks the view first, applies the change, saves it to the
// settings and rebuilds, so DBGetProjects' ViewFilter puts the new filter text on the table.
void TProjectTree::changeViewState(const std::function<void(TTreeViewState&)>& change)
{
    if (!mayRebuild())
        return;
    change(m_state);
    SaveViewState();
    DBGetProjects();
}

void TProjectTree::StatusSetSorting()
{
    m_host.StatusSetSorting(SortingStatusText(m_state.Sorting));
}

void TProjectTree::ViewSortName()
{
    ViewSort(s("Name"));
    StatusSetSorting();
}

void TProjectTree::ViewSortCustomer()
{
    ViewSort(s("QuotCustName"));
    StatusSetSorting();
}

void TProjectTree::ViewSortNothing()
{
    ViewSort(QString());
    StatusSetSorting();
}

void TProjectTree::ViewAllProjects()
{
    changeViewState([](TTreeViewState& v) { v.FilterUser.clear(); });
}

void TProjectTree::ViewMyProjects()
{
    changeViewState([](TTreeViewState& v) { v.FilterUser = app().currentUserName(); });
}

void TProjectTree::ViewAllRevisions()
{
    changeViewState([](TTreeViewState& v) { v.FilterRevisionLast = false; });
}

void TProjectTree::ViewLatestRevisions()
{
    changeViewState([](TTreeViewState& v) { v.FilterRevisionLast = true; });
}

void TProjectTree::ViewAllCustomers()
{
    changeViewState([](TTreeViewState& v) {
        v.FilterCustomer = false;
        v.FilterCustomerID.clear();
    });
}

void TProjectTree::ViewCurrentCustomer()
{
    // The customer of the table's current project; empty when there is none, which then filters
    // for an empty customer ID.
    db::Dataset& table = projects();
    const QString customer =
        table.isActive() && !table.isEmpty() ? table.fieldByName(s("QuotCustID")).asString() : QString();
    // Captures by reference: the lambda runs inside changeViewState while customer is still alive.
    changeViewState([&](TTreeViewState& v) {
        v.FilterCustomer = true;
        v.FilterCustomerID = customer;
    });
}

void TProjectTree::ViewProjectStatus(int status)
{
    changeViewState([status](TTreeViewState& v) { v.FilterStatus = status; });
}

void TProjectTree::ViewValidityDate()
{
    bool filter = m_state.FilterValDate;
    // An unset or day-zero bound is proposed as today.
    auto proposed = [](const QDate& d) { return (!d.isValid() || d == IniFile::dayZero()) ? QDate::currentDate() : d; };
    QDate from = proposed(m_state.FilterValDateFrom);
    QDate to = proposed(m_state.FilterValDateTo);
    TDlgDateSelect dialog(m_host.dialogParent());
    // Cancel leaves the state and the tree as they are.
    if (dialog.ShowDialog(filter, from, to) != QDialog::Accepted)
        return;
    changeViewState([&](TTreeViewState& v) {
        v.FilterValDate = filter;
        v.FilterValDateFrom = from;
        v.FilterValDateTo = to;
    });
}

void TProjectTree::ViewCollapseTree()
{
    m_view.collapseAll();
}

void TProjectTree::ViewUpdateTree()
{
    if (!mayRebuild())
        return;
    // The projects table keeps the rows it read: the projects other
    // workstations added, renamed or deleted since are read first, which
    // is what the command is for.
    db::Dataset& table = projects();
    // A closed table is not refreshed; DBGetProjects then clears the tree and stops.
    if (table.isActive()) {
        try {
            table.refresh();
        } catch (const db::DatabaseError& e) {
            reportError(s("Could not read the projects!"), e.message());
        }
    }
    DBGetProjects();
}

void TProjectTree::setLegendWindow(TFormLegend* legend)
{
    // A legend this object made is deleted when another replaces it. The given legend is never
    // owned, and a null one makes legendWindow create a new owned one.
    if (m_ownsLegend && m_legend && m_legend != legend)
        delete m_legend.data();
    m_legend = legend;
    m_ownsLegend = false;
}

TFormLegend* TProjectTree::legendWindow()
{
    // A QPointer reads as null once the legend is deleted elsewhere, so a new one is made on
    // demand.
    if (!m_legend) {
        m_legend = new TFormLegend(m_view.window());
        m_ownsLegend = true;
    }
    return m_legend;
}

void TProjectTree::ViewLegend()
{
    TFormLegend* legend = legendWindow();
    if (legend->isVisible())
        legend->HideIt();
    else
        legend->ShowIt();
    // Keeps the menu's check mark in step with the legend's visibility.
    if (QAction* item = m_actions.value(s("MenuViewLegend")))
        item->setChecked(legend->isVisible());
}

void TProjectTree::BuildViewMenu(QMenu& menu)
{
    // Makes a named action, checkable and exclusive when a group is given, connects it to its
    // handler and records it in m_actions by name for MenuViewEnable and ViewLegend.
    auto add = [&](QMenu& into, const char* name, const char* caption, auto handler, QActionGroup* group = nullptr) {
        auto* action = new QAction(s(caption), &into);
        action->setObjectName(s(name));
        if (group) {
            action->setCheckable(true);
            group->addAction(action);
        }
        into.addAction(action);
        connect(action, &QAction::triggered, this, handler);
        m_actions.insert(s(name), action);
        return action;
    };
    auto radio = [&](QMenu& into) {
        auto* group = new QActionGroup(&into);
        group->setExclusive(true);
        return group;
    };

    QMenu* sort = menu.addMenu(s("&Sort"));
    sort->menuAction()->setObjectName(s("MenuViewSort"));
    // The submenu's own action is recorded too, so MenuViewEnable can disable the whole Sort
    // submenu.
    m_actions.insert(s("MenuViewSort"), sort->menuAction());
    QActionGroup* sorting = radio(*sort);
    add(
        *sort, "MenuViewSortName", "&Name", [this] { ViewSortName(); }, sorting);
    add(
        *sort, "MenuViewSortCustomer", "&Customer", [this] { ViewSortCustomer(); }, sorting);
    add(
        *sort, "MenuViewSortNothing", "&Don't sort", [this] { ViewSortNothing(); }, sorting);

    menu.addSeparator();
    QActionGroup* users = radio(menu);
    add(
        menu, "MenuViewAllProjects", "&All projects", [this] { ViewAllProjects(); }, users);
    add(
        menu, "MenuViewMyProjects", "&My projects", [this] { ViewMyProjects(); }, users);
    menu.addSeparator();
    QActionGroup* revisions = radio(menu);
    add(
        menu, "MenuViewAllRevisions", "All &revisions", [this] { ViewAllRevisions(); }, revisions);
    add(
        menu, "MenuViewLatestRevisions", "&Latest revision", [this] { ViewLatestRevisions(); }, revisions);
    menu.addSeparator();
    QActionGroup* customers = radio(menu);
    add(
        menu, "MenuViewAllCustomers", "All customers", [this] { ViewAllCustomers(); }, customers);
    add(
        menu, "MenuViewCurrentCustomer", "Current customer", [this] { ViewCurrentCustomer(); }, customers);
    menu.addSeparator();
    QActionGroup* statuses = radio(menu);
    const struct {
        const char* name;
        const char* caption;
        int tag;
    } statusItems[] = {
        {"MenuViewProjectStatusAll", "All &project statuses", 0},
        {"MenuViewProjectStatusQuotation", "Project status = &Quotation", 1},
        {"MenuViewProjectStatusCustomerOrder", "Project status = &Customer order", 2},
        {"MenuViewProjectStatusPurchaseOrder", "Project status = Purchase &order", 3},
    };
    // tag is copied for each item so each lambda captures its own status; 0 stands for all
    // statuses.
    for (const auto& item : statusItems) {
        const int tag = item.tag;
        QAction* a = add(
            menu, item.name, item.caption, [this, tag] { ViewProjectStatus(tag); }, statuses);
        a->setData(tag);
    }
    menu.addSeparator();
    QAction* validity = add(menu, "MenuViewValidityDate", "&Validity date ...", [this] { ViewValidityDate(); });
    validity->setCheckable(true);
    menu.addSeparator();
    add(menu, "MenuViewCollapseTree", "Co&llapse tree", [this] { ViewCollapseTree(); });
    QAction* update = add(menu, "MenuViewUpdateTree", "&Update tree", [this] { ViewUpdateTree(); });
    update->setShortcut(QKeySequence(Qt::Key_F5));
    menu.addSeparator();
    QAction* legend = add(menu, "MenuViewLegend", "View legend", [this] { ViewLegend(); });
    legend->setCheckable(true);

    // Checks and enabled states are set each time the menu opens, from the state rather than from
    // earlier clicks.
    connect(&menu, &QMenu::aboutToShow, this, [this] { MenuViewEnable(); });
}

void TProjectTree::MenuViewEnable()
{
    auto check = [this](const char* name, bool on) {
        if (QAction* a = m_actions.value(s(name)))
            a->setChecked(on);
    };
    auto enable = [this](const char* name, bool on) {
        if (QAction* a = m_actions.value(s(name)))
            a->setEnabled(on);
    };
    const bool hasProjects = m_view.topLevelItemCount() > 0;
    enable("MenuViewSort", hasProjects);
    enable("MenuViewCollapseTree", hasProjects);
    check("MenuViewSortName", m_state.Sorting == QLatin1String("Name"));
    check("MenuViewSortCustomer", m_state.Sorting == QLatin1String("QuotCustName"));
    check("MenuViewSortNothing", m_state.Sorting.isEmpty());
    check("MenuViewAllProjects", m_state.FilterUser.isEmpty());
    check("MenuViewMyProjects", !m_state.FilterUser.isEmpty());
    check("MenuViewAllRevisions", !m_state.FilterRevisionLast);
    check("MenuViewLatestRevisions", m_state.FilterRevisionLast);
    check("MenuViewAllCustomers", !m_state.FilterCustomer);
    check("MenuViewCurrentCustomer", m_state.FilterCustomer);
    // Statuses outside 1 to 3 show as All, e.g. 7 checks the All item.
    const int status = (m_state.FilterStatus >= 1 && m_state.FilterStatus <= 3) ? m_state.FilterStatus : 0;
    check("MenuViewProjectStatusAll", status == 0);
    check("MenuViewProjectStatusQuotation", status == 1);
    check("MenuViewProjectStatusCustomerOrder", status == 2);
    check("MenuViewProjectStatusPurchaseOrder", status == 3);
    check("MenuViewValidityDate", m_state.FilterValDate);
    check("MenuViewLegend", m_legend && m_legend->isVisible());
}

// --- keeping nodes in step ------------------------------------------------------------

void TProjectTree::RefreshProjectNode(QTreeWidgetItem* node, db::Dataset& dataset)
{
    // Works from any node of the project: the root's payload is refreshed from the dataset's
    // current row and its caption rebuilt; the repaint below then redraws the images.
    QTreeWidgetItem* root = RootNodeOf(node);
    auto* info = NodeInfoAs<TProjInfo>(root);
    if (!info || !dataset.isActive() || dataset.isEmpty())
        return;
    info->Name = dataset.fieldByName(s("Name")).asString();
    info->Revision = dataset.fieldByName(s("Revision")).asInteger();
    info->Latest = dataset.fieldByName(s("Latest")).asBoolean();
    info->QuotCustName = dataset.fieldByName(s("QuotCustName")).asString();
    root->setText(0, ProjectNodeText(*info));
    m_view.viewport()->update(); // Latest may have switched the images of the whole project
}

void TProjectTree::RefreshProductNode(QTreeWidgetItem* node, db::Dataset& dataset)
{
    if (!dataset.isActive() || dataset.isEmpty())
        return;
    // The product is found by the dataset's current ID among the group's children; a row without a
    // node changes nothing.
    QTreeWidgetItem* product = childWithID(ProductGroupOf(node), dataset.fieldByName(kID).asString());
    auto* info = NodeInfoAs<TProdInfo>(product);
    if (!info)
        return;
    // Only the caption fields are copied; the flags and the image stay as they were.
    info->Order = dataset.fieldByName(s("Order")).asInteger();
    info->Name = dataset.fieldByName(s("Name")).asString();
    info->Tag = dataset.fieldByName(s("Tag")).asString();
    info->Description = dataset.fieldByName(s("Description")).asString();
    info->Qty = dataset.fieldByName(s("Qty")).asInteger();
    product->setText(0, ProductNodeText(*info));
}

void TProjectTree::RefreshAccessoryNode(QTreeWidgetItem* node, db::Dataset& dataset)
{
    if (!dataset.isActive() || dataset.isEmpty())
        return;
    QTreeWidgetItem* accessory = childWithID(AccessoryGroupOf(node), dataset.fieldByName(kID).asString());
    auto* info = NodeInfoAs<TAccInfo>(accessory);
    if (!info)
        return;
    info->Order = dataset.fieldByName(s("Order")).asInteger();
    info->Name = dataset.fieldByName(s("Name")).asString();
    info->Tag = dataset.fieldByName(s("Tag")).asString();
    info->Description = dataset.fieldByName(s("Description")).asString();
    info->Qty = dataset.fieldByName(s("Qty")).asInteger();
    accessory->setText(0, AccessoryNodeText(*info));
}

void TProjectTree::RefreshItemOverlay(QTreeWidgetItem* node, db::Dataset& dataset)
{
    if (!dataset.isActive() || dataset.isEmpty())
        return;
    QTreeWidgetItem* item = nullptr;
    // The dataset's name chooses the group to search; any other dataset finds no item and changes
    // nothing.
    if (dataset.name() == QLatin1String("TableProducts"))
        item = childWithID(ProductGroupOf(node), dataset.fieldByName(kID).asString());
    else if (dataset.name() == QLatin1String("TableAccessories"))
        item = childWithID(AccessoryGroupOf(node), dataset.fieldByName(kID).asString());
    TTreeNode* t = TreeNodeOf(item);
    if (!t)
        return;
    const bool alternate = dataset.fieldByName(s("Alternate")).asBoolean();
    const bool addOption = dataset.fieldByName(s("AddOption")).asBoolean();
    if (auto* p = NodeInfoAs<TProdInfo>(item)) {
        p->Alternate = alternate;
        p->AddOption = addOption;
    } else if (auto* a = NodeInfoAs<TAccInfo>(item)) {
        a->Alternate = alternate;
        a->AddOption = addOption;
    }
    t->setOverlayIndex(ItemOverlayIndex(alternate, addOption));
    m_view.viewport()->update();
}

void TProjectTree::refreshItemNode(int kind, const QString& id)
{
    // The table normally stands on the item whose label changed; when it
    // does not (a change made through another view), the row is read from
    // the file.
    const bool isProduct = kind == NodeKindProduct;
    db::Dataset* table = m_data.findTable(isProduct ? s("TableProducts") : s("TableAccessories"));
    QTreeWidgetItem* node = nullptr;
    // Quick path: the parent node is found by kind and ID and the item searched in its group; if
    // that finds nothing the whole tree is searched.
    if (table && currentID(*table) == id) {
        const QString parentID = table->fieldByName(isProduct ? s("ProjectID") : s("ProductID")).asString();
        QTreeWidgetItem* parent = FindNodeByKindAndID(m_view, isProduct ? NodeKindProject : NodeKindProduct, parentID);
        node = childWithID(isProduct ? ProductGroupOf(parent) : AccessoryGroupOf(parent), id);
    }
    if (!node)
        node = FindNodeByKindAndID(m_view, kind, id);
    if (!node)
        return;
    try {
        if (isProduct) {
            auto* info = NodeInfoAs<TProdInfo>(node);
            if (table && currentID(*table) == id) {
                // Every column is copied, flags included, so the image is worked out again below.
                ProductFields<db::Dataset>(*table).read(*info);
            } else {
                db::Query q(*projects().connection(),
                            s("SELECT %1 FROM Products WHERE ID = :id").arg(s(kProductColumns)));
                q.bindValue(s("id"), id);
                q.open();
                // A row deleted meanwhile leaves the node unchanged.
                if (q.eof())
                    return;
                ProductFields<db::Query>(q).read(*info);
            }
            node->setText(0, ProductNodeText(*info));
            SetProductImage(RootNodeOf(node), node);
        } else {
            auto* info = NodeInfoAs<TAccInfo>(node);
            if (table && currentID(*table) == id) {
                AccessoryFields<db::Dataset>(*table).read(*info);
            } else {
                db::Query q(*projects().connection(),
                            s("SELECT %1 FROM Accessories WHERE ID = :id").arg(s(kAccessoryColumns)));
                q.bindValue(s("id"), id);
                q.open();
                if (q.eof())
                    return;
                AccessoryFields<db::Query>(q).read(*info);
            }
            node->setText(0, AccessoryNodeText(*info));
            SetAccessoryImage(RootNodeOf(node), node);
        }
    } catch (const db::DatabaseError&) {
        // A label that cannot be read keeps its caption; the next rebuild mends it.
    }
}

void TProjectTree::reReadOrders(QTreeWidgetItem* group, int kind)
{
    // Reads the Order of every sibling from the file by their shared parent ID and rewrites their
    // captions; an empty group or a first child without an item payload does nothing, and children
    // missing from the result keep their order.
    if (!group || group->childCount() == 0)
        return;
    const bool isProduct = kind == NodeKindProduct;
    const auto* first = dynamic_cast<const TItemInfo*>(NodeInfoOf(group->child(0)));
    if (!first)
        return;
    // kind picks the table; the parent ID comes from whichever payload type the first child has.
    QString parentID;
    if (const auto* p = NodeInfoAs<TProdInfo>(group->child(0)))
        parentID = p->ProjectID;
    else if (const auto* a = NodeInfoAs<TAccInfo>(group->child(0)))
        parentID = a->ProductID;
    try {
        db::Query q(*projects().connection(), isProduct
                                                  ? s("SELECT ID, \"Order\" FROM Products WHERE ProjectID = :p")
                                                  : s("SELECT ID, \"Order\" FROM Accessories WHERE ProductID = :p"));
        q.bindValue(s("p"), parentID);
        QHash<QString, int> orders;
        for (q.open(); !q.eof(); q.next())
            orders.insert(q.value(kID).toString(), q.value(s("Order")).toInt());
        for (int i = 0; i < group->childCount(); ++i) {
            QTreeWidgetItem* child = group->child(i);
            if (auto* p = NodeInfoAs<TProdInfo>(child); p && orders.contains(p->ID)) {
                p->Order = orders.value(p->ID);
                child->setText(0, ProductNodeText(*p));
            } else if (auto* a = NodeInfoAs<TAccInfo>(child); a && orders.contains(a->ID)) {
                a->Order = orders.value(a->ID);
                child->setText(0, AccessoryNodeText(*a));
            }
        }
    } catch (const db::DatabaseError&) {
        // The nodes keep the order they know.
    }
}

void TProjectTree::RetextTree()
{
    // An iterative depth-first walk with an explicit stack visits every node, also below collapsed
    // projects; pending children are not made.
    QList<QTreeWidgetItem*> walk;
    for (int i = 0; i < m_view.topLevelItemCount(); ++i)
        walk << m_view.topLevelItem(i);
    while (!walk.isEmpty()) {
        QTreeWidgetItem* node = walk.takeLast();
        switch (NodeKindOf(node)) {
        case NodeKindProject: node->setText(0, ProjectNodeText(*NodeInfoAs<TProjInfo>(node))); break;
        case NodeKindProduct: node->setText(0, ProductNodeText(*NodeInfoAs<TProdInfo>(node))); break;
        case NodeKindAccessory: node->setText(0, AccessoryNodeText(*NodeInfoAs<TAccInfo>(node))); break;
        case NodeKindProductGroup: node->setText(0, m_textProducts); break;
        case NodeKindDocGroup:
        case NodeKindProdDocGroup: node->setText(0, m_textDocuments); break;
        case NodeKindAccGroup: node->setText(0, m_textAccessories); break;
        default: break; // documents keep their file names
        }
        for (int i = 0; i < node->childCount(); ++i)
            walk << node->child(i);
    }
}

void TProjectTree::sortChildren(QTreeWidgetItem* group)
{
    // Nodes without a product or accessory payload sort first with -1.
    auto order = [](const QTreeWidgetItem* n) {
        if (const auto* p = NodeInfoAs<TProdInfo>(n))
            return p->Order;
        if (const auto* a = NodeInfoAs<TAccInfo>(n))
            return a->Order;
        return -1;
    };
    m_view.sortChildren(group, [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return order(a) < order(b); });
}

void TProjectTree::SortProductNodes(QTreeWidgetItem* node)
{
    sortChildren(ProductGroupOf(node));
}

void TProjectTree::SortAccessoryNodes(QTreeWidgetItem* node)
{
    sortChildren(AccessoryGroupOf(node));
}

void TProjectTree::LanguageChanged()
{
    // A missing or empty text keeps the caption in use, so a language without these entries keeps
    // the previous ones.
    auto text = [this](const char* column, QString& into) {
        if (auto t = m_data.interfaceText(s("TableLangMain"), s(column)); t && !t->isEmpty())
            into = *t;
    };
    text("TreeProjectProducts", m_textProducts);
    text("TreeProjectDocuments", m_textDocuments);
    text("TreeProjectAccessories", m_textAccessories);
    RetextTree();
    StatusSetSorting();
}

// --- tree events -----------------------------------------------------------------

void TProjectTree::TreeProjectExpanding(QTreeWidgetItem* node)
{
    // Pending children are made first, so an expanded project shows its groups at once.
    EnsureChildren(node);
    if (TTreeNode* t = TreeNodeOf(node))
        t->setImageIndex(ExpandedFolderImage(t->imageIndex()));
}

void TProjectTree::TreeProjectCollapsing(QTreeWidgetItem* node)
{
    if (TTreeNode* t = TreeNodeOf(node))
        t->setImageIndex(CollapsedFolderImage(t->imageIndex()));
}

bool TProjectTree::TreeProjectKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Only Shift+Up or Shift+Down, keypad allowed, is handled; e.g. Ctrl+Shift+Up returns false
    // and reaches the view.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ShiftModifier || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    QTreeWidgetItem* node = m_view.currentItem();
    const int kind = NodeKindOf(node);
    // No current node, or a node without a kind: the key reaches the view.
    if (kind <= 0)
        return false;
    if (kind != NodeKindProduct && kind != NodeKindAccessory)
        return true; // swallowed: the selection does not move
    const auto* project = NodeInfoAs<TProjInfo>(RootNodeOf(node));
    const auto* product = NodeInfoAs<TProdInfo>(ProductNodeOf(node));
    if (!project || !product)
        return true;
    try {
        // The selection positioned the tables; make sure of it before a move.
        db::Dataset& projectTable = projects();
        db::Dataset& products = m_data.table(s("TableProducts"));
        // When a table cannot be placed on the node's row the key is swallowed and nothing moves.
        if (currentID(projectTable) != project->ID && !projectTable.locate(kID, project->ID))
            return true;
        if (currentID(products) != product->ID && !products.locate(kID, product->ID))
            return true;
        db::Dataset* items = &products;
        if (kind == NodeKindAccessory) {
            db::Dataset& accessories = m_data.table(s("TableAccessories"));
            const QString id = NodeInfoAs<TAccInfo>(node)->ID;
            if (currentID(accessories) != id && !accessories.locate(kID, id))
                return true;
            items = &accessories;
        }
        // The tree itself is not moved here; the itemOrderChanged handler re-sorts the group when
        // that signal arrives.
        if (key == Qt::Key_Up)
            m_data.MoveItemUp(*items);
        else
            m_data.MoveItemDown(*items);
    } catch (const db::DatabaseError& e) {
        reportError(s("Could not move the item!"), e.message());
    }
    return true;
}

void TProjectTree::TreeProjectDblClick(QTreeWidgetItem* node)
{
    // Only project documents open; the node's caption is used as the file path.
    if (NodeKindOf(node) != NodeKindProjDoc)
        return;
    const QString path = node->text(0);
    m_host.StatusShowAction(formatMessage(MsgText(s("Opening: '%s'...")), {path}));
    m_host.StatusHideAction();
    OpenInItsApplication(path);
}

bool TProjectTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A handled key is accepted and stopped here, so the view does not also move the
        // selection.
        if (TreeProjectKeyDown(key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kiro
