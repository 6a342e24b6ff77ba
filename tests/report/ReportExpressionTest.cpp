/*
 * Checks the report expression language from end to end. Each case parses a text with
 * Expression::parse, evaluates it against the fixed Fields context and compares the displayText of
 * the result. Parse and evaluation faults arrive as ExpressionError, and their messages are
 * checked. Fields answers from constants, so a result can be worked out by hand: Qty * Price is 3
 * * 12.5 = 37.5. The last test passes its own FunctionRegistry to parse, to see how registered
 * functions receive their arguments and how often they are called.
 */
#include "ReportFixture.h"

using namespace kiro::report;
using kiro::FormatFloat;

namespace {

// Fields of an imaginary band: Name, Qty, Price, Flag.
class Fields : public EvalContext {
public:
    // Field names are compared after toLower, so Price and price are the same field. The dataset
    // must be empty or exactly "TableProducts", so TableProducts.Name resolves while
    // TableOther.Name throws, as the fault test expects.
    QVariant fieldValue(const QString& dataset, const QString& field) override
    {
        const QString f = field.toLower();
        if (!dataset.isEmpty() && dataset != "TableProducts")
            throw ExpressionError(QStringLiteral("unknown dataset \"%1\"").arg(dataset));
        if (f == "name")
            return QStringLiteral("Pump 'A'");
        if (f == "qty")
            return 3;
        if (f == "price")
            return 12.5;
        if (f == "flag")
            return true;
        // Empty yields a null QVariant, which the cases below expect IF to take as false and
        // ISEMPTY as empty.
        if (f == "empty")
            return QVariant();
        throw ExpressionError(QStringLiteral("no field \"%1\"").arg(field));
    }
    kiro::db::Dataset* findDataset(const QString&) override { return nullptr; }
    // Every aggregate node evaluates to 42, so SUM(Price) + 0 and a bare COUNT both display "42".
    QVariant aggregateValue(const ExprNode*) override { return 42.0; }
    void message(const QString& text) override { messages << text; }
    QStringList messages;
};

} // namespace

TEST(ReportExpression, EvaluatesTheTemplateLanguage)
{
    // Each pair is an expression and its expected display text. 'It''s' shows that a doubled quote
    // in a literal becomes one quote, and 10 / 4 giving 2.5 shows that / does not truncate. The
    // FORMATNUMERIC case takes its expectation from FormatFloat itself rather than from a fixed
    // string.
    const std::vector<std::pair<const char*, QString>> cases = {
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"-Price + 1", "-11.5"},
        {"Qty * Price", "37.5"},
        {"10 / 4", "2.5"},
        {"'a' + 'b'", "ab"},
        {"'It''s'", "It's"},
        {"Name + ' x' + Qty", "Pump 'A' x3"},
        {"TableProducts.Name", "Pump 'A'"},
        {"Qty > 2 AND NOT (Price >= 13) or false", "True"},
        {"Qty <> 3", "False"},
        {"'abc' < 'abd'", "True"},
        {"IF(Flag, 'yes', 'no')", "yes"},
        {"if(Empty, 'yes', 'no')", "no"},
        {"UPPER('ab') + LOWER('CD') + TRIM('  e  ')", "ABcde"},
        {"COPY('Halvmark', 1, 4) + LENGTH('abc')", "Halv3"},
        {"FORMATNUMERIC('0.00', Price)", FormatFloat("0.00", 12.5)},
        {"FORMATDATETIME('yyyy', '2026-03-04')", "2026"},
        {"ROUND(2.345, 2)", "2.35"},
        {"INT(7.9)", "7"},
        {"ISEMPTY(Empty) AND NOT ISEMPTY(Name)", "True"},
        {"SUM(Price) + 0", "42"},
        {"COUNT", "42"},
        {"'<1 bar' & ' A & B'", "<1 bar A & B"},
    };
    Fields ctx;
    // A thrown ExpressionError is recorded as a failure with its message, and the loop goes on, so
    // one bad case does not hide the rest.
    for (const auto& [text, expected] : cases) {
        try {
            EXPECT_EQ(displayText(Expression::parse(text).evaluate(ctx)), expected) << text;
        } catch (const ExpressionError& e) {
            ADD_FAILURE() << text << ": " << e.message().toStdString();
        }
    }
}

TEST(ReportExpression, FaultsNameTheExpressionAndWhere)
{
    // Each text must fail inside parse alone, with no context, and the message must contain the
    // given fragment. For "1 2" the reported position 3 is the second number counted from 1.
    const std::vector<std::pair<const char*, const char*>> parseFaults = {
        {"1 +", "ends too early"},
        {"(1 + 2", "\")\" expected"},
        {"'open", "not closed"},
        {"1 2", "unexpected \"2\" at position 3"},
        {"NOSUCH(1)", "unknown function \"NOSUCH\""},
        {"IF(1, 2)", "IF takes 3 argument(s), not 2"},
        {"Name # 2", "unexpected character \"#\""},
        {"TableProducts.", "a field name is expected"},
    };
    for (const auto& [text, message] : parseFaults) {
        try {
            Expression::parse(text);
            ADD_FAILURE() << text << ": parsed";
        } catch (const ExpressionError& e) {
            // Every parse message must begin by quoting the whole expression text.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Expression \"%1\"").arg(text))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(message)) << text << ": " << e.message().toStdString();
        }
    }
    Fields ctx;
    // These parse without complaint but must throw on evaluation: an unknown field, division by
    // zero, multiplying text, and a dataset other than TableProducts.
    for (const char* text : {"Nope + 1", "Price / 0", "Name * 2", "TableOther.Name"})
        EXPECT_THROW(Expression::parse(text).evaluate(ctx), ExpressionError) << text;
    // Deep nesting is refused, not a stack overflow.
    EXPECT_THROW(Expression::parse(QString(5000, '(') + "1" + QString(5000, ')')), ExpressionError);
}

TEST(ReportExpression, RegisteredFunctionsGetTheirArgumentsAsWritten)
{
    FunctionRegistry registry;
    QVariantList received;
    // The lambda captures received by reference, so the test can inspect the arguments it got
    // after the evaluation has returned.
    registry.add({"HM_Test", "Halvmark", "4SSSSS", "HM_Test(<A>)|help", [&](const QVariantList& args, EvalContext&) {
                      received = args;
                      return QVariant(QStringLiteral("got %1").arg(args.size()));
                  }});
    // The counter lives in the stored function object, so each call returns the next number. In
    // HM_Count + HM_Count * 10 the first call gives 1 and the second gives 2, hence 1 + 2 * 10 =
    // 21.
    registry.add({"HM_Count", "Halvmark", "2", "HM_Count|counts", [n = 0](const QVariantList&, EvalContext&) mutable {
                      return QVariant(double(++n));
                  }});
    Fields ctx;
    EXPECT_EQ(displayText(Expression::parse("hm_test('a', Qty, 'c', 'd')", registry).evaluate(ctx)), "got 4");
    EXPECT_EQ(received, QVariantList({"a", 3, "c", "d"}));
    // Without parentheses, and each evaluation calls it again.
    const Expression twice = Expression::parse("HM_Count + HM_Count * 10", registry);
    EXPECT_EQ(displayText(twice.evaluate(ctx)), "21");
    // find ignores case: hm_count locates the function added as HM_Count.
    EXPECT_NE(registry.find("hm_count"), nullptr);
    EXPECT_EQ(registry.find("HM_Test")->description, "HM_Test(<A>)|help");
}
