#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kiro::db {
class Dataset;
}

// The expressions of report templates: literals ('text', 12.5, true),
// Dataset.Field and bare fields of the band's dataset, + - * /, comparisons
// (= <> < > <= >=), AND OR NOT, + on text concatenates, IF(c, a, b), string,
// number and date functions, SUM COUNT MIN MAX AVERAGE over the rows of a
// band, and the functions of the registry (HM_Locate, HM_PageNo, ...).
namespace kiro::report {

class ExpressionError : public std::runtime_error {
public:
    explicit ExpressionError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

enum class AggregateKind { Sum, Count, Min, Max, Average };

struct ExprNode;

// What an expression reads while it is evaluated. The engine implements it
// for a run; tests and the expression builder implement it for a check.
class EvalContext {
public:
    virtual ~EvalContext() = default;
    // The value of a field; an empty dataset name means the band's dataset.
    // Throws ExpressionError naming the unknown dataset or field.
    virtual QVariant fieldValue(const QString& dataset, const QString& field) = 0;
    // A dataset by name, for registered functions (HM_Locate); null when none.
    virtual db::Dataset* findDataset(const QString& name) = 0;
    // The accumulated value of an aggregate at this point of the run.
    virtual QVariant aggregateValue(const ExprNode* aggregate) = 0;
    // A message raised inside the run (shown once per text per run).
    virtual void message(const QString& text) = 0;
    // The report's own page number (1-based).
    virtual int pageNumber() const { return 1; }
};

// A function of the registry: its registration data (the designer's
// expression builder shows `description`, "prototype|help") and the
// callback. Arguments reach the callback as written, however many there are,
// so a function checks its own count.
struct ReportFunction {
    QString name;
    QString vendor;
    QString argumentCode; // a category digit, then one letter per argument ("4SSSSS")
    QString description;
    std::function<QVariant(const QVariantList& arguments, EvalContext& context)> call;
};

class FunctionRegistry {
public:
    // The program's registry; the program registers its functions once at start.
    static FunctionRegistry& global();
    // Replaces a function of the same name (case-insensitive).
    void add(ReportFunction function);
    const ReportFunction* find(const QString& name) const;
    const std::vector<ReportFunction>& functions() const { return m_functions; }

private:
    std::vector<ReportFunction> m_functions;
};

// The names and "prototype|help" texts of the built-in functions, for the
// expression builder.
QList<QPair<QString, QString>> builtinFunctions();

struct AggregateRef {
    const ExprNode* node;
    AggregateKind kind;
};

class Expression {
public:
    Expression() = default;
    // Throws ExpressionError naming the text and the position of the fault.
    // An unknown function name is an error unless it is registered in
    // `registry` at parse time.
    static Expression parse(const QString& text, const FunctionRegistry& registry = FunctionRegistry::global());
    bool isEmpty() const { return !m_root; }
    const QString& text() const { return m_text; }
    // Throws ExpressionError on a run-time fault (unknown field, bad argument).
    QVariant evaluate(EvalContext& context) const;
    // Evaluates the argument of an aggregate of this expression.
    static QVariant evaluateAggregateArgument(const ExprNode* aggregate, EvalContext& context);
    const std::vector<AggregateRef>& aggregates() const { return m_aggregates; }
    // "Dataset.Field" references, for checks against live datasets.
    QList<QPair<QString, QString>> fieldReferences() const;

private:
    QString m_text;
    std::shared_ptr<const ExprNode> m_root;
    std::vector<AggregateRef> m_aggregates;
    const FunctionRegistry* m_registry = nullptr;
};

// Display text of a value: numbers without trailing zeros, dates as
// yyyy-MM-dd, booleans True/False, null empty.
QString displayText(const QVariant& value);
bool truthValue(const QVariant& value);

} // namespace kiro::report
