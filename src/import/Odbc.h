#pragma once

#include "import/ImportData.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace kiro::import::odbc {

// The one wrapper over the ODBC driver manager's C API. Every failure is an
// ImportError carrying the driver's own diagnostics. Main thread only.

struct DataSourceName {
    QString name;
    QString driver;
    bool system = false;
};

// The data sources of the machine's odbc.ini, then the user's: a name
// defined in both is listed twice.
QList<DataSourceName> dataSources();
QStringList dataSourceNames();

// "DSN=<name>" with the value braced where the name needs it.
QString dsnConnectionString(const QString& name);
// "DRIVER={MDBTools};DBQ=<path>": an Access database through the read-only driver.
QString accessConnectionString(const QString& path);

class Statement;

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects without a prompt. A read-only connection runs with
    // autocommit off and is rolled back when closed (where the driver allows).
    void open(const QString& connectionString, bool readOnly);
    // An Access database, read-only. The driver gives no reason when it
    // cannot read a file, so the message names the file.
    void openAccess(const QString& path);
    void close();
    bool isOpen() const { return m_dbc != nullptr; }

    // User tables and views, no system tables.
    QStringList tables();
    // The driver's identifier quote; names without it when the driver has none.
    QString quote(const QString& identifier);
    bool supportsTransactions();
    void setAutoCommit(bool on);
    void commit();
    void rollback();

    struct Column {
        QString name;
        db::FieldType type = db::FieldType::Text;
        int size = 0;
        bool nullable = true;
    };
    QList<Column> columns(const QString& table);

    void* handle() const { return m_dbc; }
    QString diagnostics(short handleType, void* handle) const;

private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    bool m_readOnly = false;
    QString m_quote;
    bool m_quoteKnown = false;
};

class Statement {
public:
    explicit Statement(Connection& connection);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(const QString& sql);
    // Columns of the prepared statement's result; 0 for a statement that returns no rows.
    int columnCount();
    QString columnName(int column);
    // Binds parameter `index` (0-based) to a value of Value's typed kinds
    // (QString, int/qlonglong, double, bool, QDateTime, QByteArray, null).
    void bind(int index, const QVariant& value);
    void execute();
    // The next row; false after the last.
    bool fetch();
    // A column of the fetched row, in column order.
    ImportValue value(int column);
    void closeCursor();

private:
    [[noreturn]] void fail(const QString& what, short rc);
    // A column's value in as many pieces as the driver hands it; nullopt for null.
    template <typename Unit>
    std::optional<std::vector<Unit>> readChunks(unsigned short column, short cType);

    Connection& m_connection;
    void* m_stmt = nullptr;
    QString m_sql;
    struct Param;
    std::vector<std::unique_ptr<Param>> m_params;
};

} // namespace kiro::import::odbc
