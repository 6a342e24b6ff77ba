/*
 * Turns report expression text into a tree of ExprNode values and evaluates that tree against an
 * EvalContext. A Parser reads one token ahead. It descends through the precedence levels, OR, AND,
 * NOT, comparison, additive, multiplicative, unary and primary. As it builds each aggregate call,
 * it records a pointer to that node in the Expression's aggregate list, so the context can later
 * look up accumulated values by node. Evaluation walks the tree recursively. Fields and aggregates
 * are answered by the context, and calls go to the function registry or to the built-in table.
 * displayText, truthValue, toNumber and compareValues set how QVariant values convert and compare.
 */
#include "platform/report/ReportExpression.h"

#include "data/Formula.h"

#include <QDateTime>
#include <QLocale>
#include <QTextDocumentFragment>

#include <cmath>

namespace kiro::report {

// Tells evalNode which members of ExprNode hold meaning for a node.
enum class NodeKind { Literal, Field, Unary, Binary, Call, Aggregate };

struct ExprNode {
    NodeKind kind = NodeKind::Literal;
    QVariant value;     // Literal
    QString dataset;    // Field
    QString name;       // Field: field; Unary/Binary: operator (upper case); Call: function (upper case)
    // Children: one for Unary, two for Binary, and the call's arguments for Call and Aggregate
    // nodes.
    std::vector<std::shared_ptr<ExprNode>> args;
    AggregateKind aggregate = AggregateKind::Sum;
    // Set only when the registry knew the name at parse time; the registry pointer lets evaluation
    // look the name up again.
    const ReportFunction* registered = nullptr; // a Call of the registry
    const FunctionRegistry* registry = nullptr;
};

namespace {

// Arity bounds are checked by parseCall; help holds "signature|description", split at the bar.
struct Builtin {
    const char* name;
    int minArgs, maxArgs;
    const char* help;
};
// A minArgs of 0 lets the bare name, without parentheses, parse as a call (DATE, TIME, NOW,
// COUNT).
constexpr Builtin kBuiltins[] = {
    {"IF", 3, 3, "IF(<CONDITION>, <THEN>, <ELSE>)|The value of THEN when the condition is true, else of ELSE"},
    {"UPPER", 1, 1, "UPPER(<TEXT>)|The text in capitals"},
    {"LOWER", 1, 1, "LOWER(<TEXT>)|The text in small letters"},
    {"TRIM", 1, 1, "TRIM(<TEXT>)|The text without blanks at either end"},
    {"COPY", 3, 3, "COPY(<TEXT>, <START>, <LENGTH>)|Part of the text; the first character is 1"},
    {"LENGTH", 1, 1, "LENGTH(<TEXT>)|The number of characters"},
    {"STR", 1, 1, "STR(<VALUE>)|The value as text"},
    {"FORMATNUMERIC", 2, 2, "FORMATNUMERIC(<PICTURE>, <NUMBER>)|The number formatted with a picture such as '#,##0.00'"},
    {"FORMATDATETIME", 2, 2, "FORMATDATETIME(<FORMAT>, <DATE>)|The date formatted, for example 'yyyy-MM-dd'"},
    {"DATE", 0, 0, "DATE|Today's date"},
    {"TIME", 0, 0, "TIME|The time now"},
    {"NOW", 0, 0, "NOW|Today's date and the time now"},
    {"INT", 1, 1, "INT(<NUMBER>)|The whole part of the number"},
    {"ROUND", 1, 2, "ROUND(<NUMBER>, <DECIMALS>)|The number rounded"},
    {"ISEMPTY", 1, 1, "ISEMPTY(<VALUE>)|True when the value is empty"},
    {"SUM", 1, 1, "SUM(<EXPRESSION>)|The sum over the rows of the band or group"},
    {"COUNT", 0, 1, "COUNT|The number of rows of the band or group"},
    {"MIN", 1, 1, "MIN(<EXPRESSION>)|The smallest value over the rows of the band or group"},
    {"MAX", 1, 1, "MAX(<EXPRESSION>)|The largest value over the rows of the band or group"},
    {"AVERAGE", 1, 1, "AVERAGE(<EXPRESSION>)|The average over the rows of the band or group"},
};

// Exact, linear match, so the caller must pass the name already in upper case.
const Builtin* findBuiltin(const QString& upperName)
{
    for (const Builtin& b : kBuiltins)
        if (upperName == QLatin1String(b.name))
            return &b;
    return nullptr;
}

enum class Tok { End, Number, String, Ident, Op, LParen, RParen, Comma, Dot };

// pos is the 0-based index of the token's first character; fail adds 1 when reporting it.
struct Token {
    Tok kind = Tok::End;
    QString text;
    double number = 0;
    int pos = 0;
};

// Holds one lookahead token in m_tok; the constructor reads the first one, and every error throws
// ExpressionError through fail.
class Parser {
public:
    Parser(const QString& text, const FunctionRegistry& registry, std::vector<AggregateRef>& aggregates)
        : m_text(text)
        , m_registry(registry)
        , m_aggregates(aggregates)
    {
        advance();
    }

    std::shared_ptr<ExprNode> parseAll()
    {
        auto node = parseOr();
        if (m_tok.kind != Tok::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
        return node;
    }

private:
    // Reports a 1-based position, by default the current token's start; for "1 +" the End token
    // sits at index 3, so the message says "at position 4".
    [[noreturn]] void fail(const QString& what, int pos = -1) const
    {
        throw ExpressionError(QStringLiteral("Expression \"%1\": %2 at position %3")
                                  .arg(m_text, what)
                                  .arg((pos < 0 ? m_tok.pos : pos) + 1));
    }

    // Skips blanks, reads one token starting at m_pos and leaves m_pos just after it; at the end
    // of the text the token stays Tok::End.
    void advance()
    {
        int& i = m_pos;
        while (i < m_text.size() && m_text.at(i).isSpace())
            ++i;
        m_tok = Token{};
        m_tok.pos = i;
        if (i >= m_text.size())
            return;
        const QChar c = m_text.at(i);
        if (c.isDigit() || (c == u'.' && i + 1 < m_text.size() && m_text.at(i + 1).isDigit())) {
            int j = i;
            while (j < m_text.size() && (m_text.at(j).isDigit() || m_text.at(j) == u'.'))
                ++j;
            // An exponent is taken only when digits follow it: "2e-3" reads as 0.002, while in
            // "2e" the 'e' starts the next token.
            if (j < m_text.size() && (m_text.at(j) == u'e' || m_text.at(j) == u'E')) {
                int k = j + 1;
                if (k < m_text.size() && (m_text.at(k) == u'+' || m_text.at(k) == u'-'))
                    ++k;
                if (k < m_text.size() && m_text.at(k).isDigit()) {
                    j = k;
                    while (j < m_text.size() && m_text.at(j).isDigit())
                        ++j;
                }
            }
            m_tok.kind = Tok::Number;
            m_tok.text = m_text.mid(i, j - i);
            bool ok = false;
            m_tok.number = m_tok.text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("\"%1\" is not a number").arg(m_tok.text));
            i = j;
            return;
        }
        // Either quote character opens a text, and a doubled quote inside stands for one: 'it''s'
        // gives it's. An unclosed text is reported at its opening quote.
        if (c == u'\'' || c == u'"') {
            QString s;
            int j = i + 1;
            for (;;) {
                if (j >= m_text.size())
                    fail(QStringLiteral("a text is not closed"), i);
                if (m_text.at(j) == c) {
                    if (j + 1 < m_text.size() && m_text.at(j + 1) == c) {
                        s += c;
                        j += 2;
                        continue;
                    }
                    break;
                }
                s += m_text.at(j++);
            }
            m_tok.kind = Tok::String;
            m_tok.text = s;
            i = j + 1;
            return;
        }
        if (c.isLetter() || c == u'_') {
            int j = i;
            while (j < m_text.size() && (m_text.at(j).isLetterOrNumber() || m_text.at(j) == u'_'))
                ++j;
            m_tok.kind = Tok::Ident;
            m_tok.text = m_text.mid(i, j - i);
            i = j;
            return;
        }
        // The first ']' ends the name, and everything between the brackets is kept as written.
        if (c == u'[') { // a name with blanks: [Field name]
            const int close = m_text.indexOf(u']', i);
            if (close < 0)
                fail(QStringLiteral("a [name] is not closed"), i);
            m_tok.kind = Tok::Ident;
            m_tok.text = m_text.mid(i + 1, close - i - 1);
            i = close + 1;
            return;
        }
        // i moves past c first, so the second character of "<=", "<>" and ">=" is read at i.
        ++i;
        switch (c.unicode()) {
        case '(': m_tok.kind = Tok::LParen; m_tok.text = c; return;
        case ')': m_tok.kind = Tok::RParen; m_tok.text = c; return;
        case ',': m_tok.kind = Tok::Comma; m_tok.text = c; return;
        case '.': m_tok.kind = Tok::Dot; m_tok.text = c; return;
        case '+': case '-': case '*': case '/': case '=': case '&':
            m_tok.kind = Tok::Op; m_tok.text = c; return;
        case '<':
            m_tok.kind = Tok::Op;
            m_tok.text = c;
            if (i < m_text.size() && (m_text.at(i) == u'=' || m_text.at(i) == u'>'))
                m_tok.text += m_text.at(i++);
            return;
        case '>':
            m_tok.kind = Tok::Op;
            m_tok.text = c;
            if (i < m_text.size() && m_text.at(i) == u'=')
                m_tok.text += m_text.at(i++);
            return;
        default:
            // i - 1 because i has already moved past the character.
            fail(QStringLiteral("unexpected character \"%1\"").arg(c), i - 1);
        }
    }

    bool isKeyword(const char* word) const
    {
        return m_tok.kind == Tok::Ident && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    static std::shared_ptr<ExprNode> binary(const QString& op, std::shared_ptr<ExprNode> a, std::shared_ptr<ExprNode> b)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = NodeKind::Binary;
        n->name = op;
        n->args = {std::move(a), std::move(b)};
        return n;
    }

    // Each level loops left-associatively, so "a - b - c" parses as (a - b) - c.
    std::shared_ptr<ExprNode> parseOr()
    {
        auto left = parseAnd();
        while (isKeyword("OR")) {
            advance();
            left = binary(QStringLiteral("OR"), left, parseAnd());
        }
        return left;
    }
    std::shared_ptr<ExprNode> parseAnd()
    {
        auto left = parseNot();
        while (isKeyword("AND")) {
            advance();
            left = binary(QStringLiteral("AND"), left, parseNot());
        }
        return left;
    }
    // NOT binds more loosely than comparisons, so "NOT a = b" means NOT (a = b); it recurses to
    // allow NOT NOT x.
    std::shared_ptr<ExprNode> parseNot()
    {
        if (isKeyword("NOT")) {
            advance();
            auto n = std::make_shared<ExprNode>();
            n->kind = NodeKind::Unary;
            n->name = QStringLiteral("NOT");
            n->args = {parseNot()};
            return n;
        }
        return parseCompare();
    }
    // Comparisons chain left to right, so the second comparison compares the first one's boolean
    // result.
    std::shared_ptr<ExprNode> parseCompare()
    {
        auto left = parseAdd();
        while (m_tok.kind == Tok::Op
               && (m_tok.text == u"=" || m_tok.text == u"<>" || m_tok.text == u"<" || m_tok.text == u">"
                   || m_tok.text == u"<=" || m_tok.text == u">=")) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, left, parseAdd());
        }
        return left;
    }
    // '&' joins texts at the same level as + and -.
    std::shared_ptr<ExprNode> parseAdd()
    {
        auto left = parseMul();
        while (m_tok.kind == Tok::Op && (m_tok.text == u"+" || m_tok.text == u"-" || m_tok.text == u"&")) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, left, parseMul());
        }
        return left;
    }
    std::shared_ptr<ExprNode> parseMul()
    {
        auto left = parseUnary();
        while (m_tok.kind == Tok::Op && (m_tok.text == u"*" || m_tok.text == u"/")) {
            const QString op = m_tok.text;
            advance();
            left = binary(op, left, parseUnary());
        }
        return left;
    }
    // Unary signs bind tighter than * and /: "-2*3" is (-2)*3.
    std::shared_ptr<ExprNode> parseUnary()
    {
        if (m_tok.kind == Tok::Op && (m_tok.text == u"-" || m_tok.text == u"+")) {
            const QString op = m_tok.text;
            advance();
            auto n = std::make_shared<ExprNode>();
            n->kind = NodeKind::Unary;
            n->name = op;
            n->args = {parseUnary()};
            return n;
        }
        return parsePrimary();
    }

    std::shared_ptr<ExprNode> parsePrimary()
    {
        auto n = std::make_shared<ExprNode>();
        switch (m_tok.kind) {
        case Tok::Number:
            n->value = m_tok.number;
            advance();
            return n;
        case Tok::String:
            n->value = m_tok.text;
            advance();
            return n;
        case Tok::LParen: {
            // m_depth counts only open parentheses (grouping and argument lists) and stops input
            // nested past 200 with an error.
            if (++m_depth > 200)
                fail(QStringLiteral("the expression is nested too deeply"));
            advance();
            auto inner = parseOr();
            if (m_tok.kind != Tok::RParen)
                fail(QStringLiteral("\")\" expected"));
            advance();
            --m_depth;
            return inner;
        }
        case Tok::Ident:
            break;
        case Tok::End:
            fail(QStringLiteral("the expression ends too early"));
        default:
            fail(QStringLiteral("unexpected \"%1\"").arg(m_tok.text));
        }
        // Copied because advance overwrites m_tok.
        const Token ident = m_tok;
        advance();
        const QString upper = ident.text.toUpper();
        // A name without parentheses is a call only for functions that take
        // no arguments, so fields named like a function (Length) stay fields.
        const Builtin* builtin = findBuiltin(upper);
        // With '(' it is always a call; otherwise it is a call only when no '.' follows and the
        // name is a zero-argument builtin or a registry function. So "Length" is a field,
        // "LENGTH(x)" a call, and "Orders.Date" the field Date of Orders.
        if (m_tok.kind == Tok::LParen
            || (m_tok.kind != Tok::Dot && ((builtin && builtin->minArgs == 0) || m_registry.find(ident.text))))
            return parseCall(ident, upper);
        if (upper == u"TRUE" || upper == u"FALSE") {
            n->value = upper == u"TRUE";
            return n;
        }
        // NULL stays a Literal holding an invalid QVariant.
        if (upper == u"NULL")
            return n;
        n->kind = NodeKind::Field;
        // "Dataset.Field" fills both names; a bare name leaves dataset empty for the context to
        // resolve.
        if (m_tok.kind == Tok::Dot) {
            advance();
            if (m_tok.kind != Tok::Ident)
                fail(QStringLiteral("a field name is expected after \"%1.\"").arg(ident.text));
            n->dataset = ident.text;
            n->name = m_tok.text;
            advance();
        } else {
            n->name = ident.text;
        }
        return n;
    }

    std::shared_ptr<ExprNode> parseCall(const Token& ident, const QString& upper)
    {
        auto n = std::make_shared<ExprNode>();
        n->kind = NodeKind::Call;
        n->name = upper;
        if (m_tok.kind == Tok::LParen) {
            if (++m_depth > 200)
                fail(QStringLiteral("the expression is nested too deeply"));
            advance();
            // Empty parentheses give no arguments; "f(a,)" fails because parseOr meets ')'.
            if (m_tok.kind != Tok::RParen) {
                for (;;) {
                    n->args.push_back(parseOr());
                    if (m_tok.kind == Tok::Comma) {
                        advance();
                        continue;
                    }
                    break;
                }
            }
            if (m_tok.kind != Tok::RParen)
                fail(QStringLiteral("\")\" expected"));
            advance();
            --m_depth;
        }
        // The registry is asked before the builtins, so a registered function overrides a builtin
        // of the same name; its arity is not checked here, and the node takes the registry's
        // spelling of the name.
        if (const ReportFunction* f = m_registry.find(ident.text)) {
            n->registered = f;
            n->registry = &m_registry;
            n->name = f->name;
            return n;
        }
        const Builtin* b = findBuiltin(upper);
        if (!b)
            fail(QStringLiteral("unknown function \"%1\"").arg(ident.text), ident.pos);
        const int count = int(n->args.size());
        // For example, "ROUND()" fails with "ROUND takes 1 to 2 argument(s), not 0".
        if (count < b->minArgs || count > b->maxArgs)
            fail(QStringLiteral("%1 takes %2 argument(s), not %3")
                     .arg(upper)
                     .arg(b->minArgs == b->maxArgs ? QString::number(b->minArgs)
                                                   : QStringLiteral("%1 to %2").arg(b->minArgs).arg(b->maxArgs))
                     .arg(count),
                 ident.pos);
        // A name's position in this list is cast to AggregateKind, so the order must follow that
        // enum.
        static const QStringList aggregates{QStringLiteral("SUM"), QStringLiteral("COUNT"), QStringLiteral("MIN"),
                                            QStringLiteral("MAX"), QStringLiteral("AVERAGE")};
        const int agg = aggregates.indexOf(upper);
        if (agg >= 0) {
            n->kind = NodeKind::Aggregate;
            n->aggregate = AggregateKind(agg);
            // The pointer refers to a node owned by the tree that parseAll returns, so it lives as
            // long as the Expression's root.
            m_aggregates.push_back(AggregateRef{n.get(), n->aggregate});
        }
        return n;
    }

    QString m_text;
    const FunctionRegistry& m_registry;
    std::vector<AggregateRef>& m_aggregates;
    Token m_tok;
    int m_pos = 0;
    int m_depth = 0;
};

// Only numeric meta types count; bools and numeric-looking strings do not.
bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

double toNumber(const QVariant& v, const QString& what)
{
    if (!v.isValid())
        return 0;
    if (isNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? 1 : 0;
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return 0;
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (!ok)
        throw ExpressionError(QStringLiteral("\"%1\" is not a number (%2)").arg(s, what));
    return d;
}

// Numbers compare numerically, with a null counted as 0, but two nulls fall through to comparing
// empty texts, giving 0. Date-times compare as dates, and a bool on either side compares truth
// values. Everything else compares display text by code unit, so "10" sorts before "9".
int compareValues(const QVariant& a, const QVariant& b)
{
    if ((isNumber(a) || !a.isValid()) && (isNumber(b) || !b.isValid()) && (a.isValid() || b.isValid())) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.typeId() == QMetaType::QDateTime && b.typeId() == QMetaType::QDateTime) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.typeId() == QMetaType::Bool || b.typeId() == QMetaType::Bool)
        return int(truthValue(a)) - int(truthValue(b));
    return QString::compare(displayText(a), displayText(b));
}

QVariant evalNode(const ExprNode& n, EvalContext& ctx);

QVariant callBuiltin(const ExprNode& n, EvalContext& ctx)
{
    // Arguments are evaluated only when asked for, so IF evaluates only the branch it returns.
    auto arg = [&](int i) { return evalNode(*n.args[size_t(i)], ctx); };
    const QString& f = n.name;
    if (f == u"IF")
        return truthValue(arg(0)) ? arg(1) : arg(2);
    if (f == u"UPPER")
        return displayText(arg(0)).toUpper();
    if (f == u"LOWER")
        return displayText(arg(0)).toLower();
    if (f == u"TRIM")
        return displayText(arg(0)).trimmed();
    // Positions are 1-based: COPY('Report', 2, 3) takes mid(1, 3), giving "epo"; a start of 0 or
    // less clamps to the first character.
    if (f == u"COPY") {
        const QString s = displayText(arg(0));
        const int start = int(toNumber(arg(1), f));
        const int len = int(toNumber(arg(2), f));
        return s.mid(qMax(0, start - 1), qMax(0, len));
    }
    // Returned as a double, so the length compares and adds as a number.
    if (f == u"LENGTH")
        return double(displayText(arg(0)).size());
    if (f == u"STR")
        return displayText(arg(0));
    if (f == u"FORMATNUMERIC")
        return FormatFloat(displayText(arg(0)), toNumber(arg(1), f));
    // Accepts a QDateTime or ISO text; anything unreadable gives an empty text. The C locale is
    // used, so month and day names do not follow the user's locale.
    if (f == u"FORMATDATETIME") {
        const QVariant d = arg(1);
        const QDateTime dt = d.typeId() == QMetaType::QDateTime ? d.toDateTime()
                                                                : QDateTime::fromString(displayText(d), Qt::ISODate);
        return dt.isValid() ? QLocale::c().toString(dt, displayText(arg(0))) : QString();
    }
    // Midnight, so displayText shows only the date; TIME, by contrast, returns text rather than a
    // time value.
    if (f == u"DATE")
        return QDateTime(QDate::currentDate(), QTime(0, 0));
    if (f == u"TIME")
        return QTime::currentTime().toString(QStringLiteral("HH:mm"));
    if (f == u"NOW")
        return QDateTime::currentDateTime();
    // Truncates toward zero: INT(-2.7) gives -2.
    if (f == u"INT")
        return std::trunc(toNumber(arg(0), f));
    // Decimals clamp to 0..12, and std::round rounds halves away from zero, so ROUND(-2.5) gives
    // -3.
    if (f == u"ROUND") {
        const double v = toNumber(arg(0), f);
        const int places = n.args.size() > 1 ? qBound(0, int(toNumber(arg(1), f)), 12) : 0;
        const double scale = std::pow(10.0, places);
        return std::round(v * scale) / scale;
    }
    if (f == u"ISEMPTY") {
        // A prepared rich-text field without pairs still holds its markup.
        const QString text = displayText(arg(0));
        return (Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text)
            .trimmed()
            .isEmpty();
    }
    // Reached by a builtin name that parseCall accepted but that has no branch above; aggregates
    // never get here because they become Aggregate nodes.
    throw ExpressionError(QStringLiteral("unknown function \"%1\"").arg(f));
}

QVariant evalNode(const ExprNode& n, EvalContext& ctx)
{
    switch (n.kind) {
    case NodeKind::Literal:
        return n.value;
    case NodeKind::Field:
        return ctx.fieldValue(n.dataset, n.name);
    case NodeKind::Aggregate:
        return ctx.aggregateValue(&n);
    case NodeKind::Call:
        if (n.registered) {
            // Registered later under the same name? Call what is registered now.
            const ReportFunction* f = n.registry ? n.registry->find(n.name) : n.registered;
            if (!f)
                throw ExpressionError(QStringLiteral("unknown function \"%1\"").arg(n.name));
            QVariantList args;
            for (const auto& a : n.args)
                args << evalNode(*a, ctx);
            // A registered function without a call target yields a null value.
            return f->call ? f->call(args, ctx) : QVariant();
        }
        return callBuiltin(n, ctx);
    case NodeKind::Unary: {
        const QVariant v = evalNode(*n.args[0], ctx);
        if (n.name == u"NOT")
            return !truthValue(v);
        // Unary plus still converts, so +'5' gives the number 5.
        const double d = toNumber(v, n.name);
        return n.name == u"-" ? -d : d;
    }
    case NodeKind::Binary: {
        // AND and OR short-circuit: the right side is evaluated, and can fail, only when the left
        // side does not decide the result.
        if (n.name == u"AND")
            return truthValue(evalNode(*n.args[0], ctx)) && truthValue(evalNode(*n.args[1], ctx));
        if (n.name == u"OR")
            return truthValue(evalNode(*n.args[0], ctx)) || truthValue(evalNode(*n.args[1], ctx));
        const QVariant a = evalNode(*n.args[0], ctx);
        const QVariant b = evalNode(*n.args[1], ctx);
        const QString& op = n.name;
        // '+' joins texts when either side is a string, so 'a' + 1 gives text instead of failing
        // in toNumber.
        if (op == u"&" || (op == u"+" && (a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString)))
            return displayText(a) + displayText(b);
        if (op == u"+")
            return toNumber(a, op) + toNumber(b, op);
        if (op == u"-")
            return toNumber(a, op) - toNumber(b, op);
        if (op == u"*")
            return toNumber(a, op) * toNumber(b, op);
        // Only division checks for zero; the other operators follow plain double arithmetic.
        if (op == u"/") {
            const double d = toNumber(b, op);
            if (d == 0)
                throw ExpressionError(QStringLiteral("division by zero"));
            return toNumber(a, op) / d;
        }
        const int c = compareValues(a, b);
        if (op == u"=")
            return c == 0;
        if (op == u"<>")
            return c != 0;
        if (op == u"<")
            return c < 0;
        if (op == u">")
            return c > 0;
        if (op == u"<=")
            return c <= 0;
        return c >= 0;
    }
    }
    // Only reached for a kind the switch does not name; the result is null.
    return {};
}

// Walks depth-first, parent before children, keeping duplicates in the order met, including fields
// inside aggregate and call arguments.
void collectFields(const ExprNode& n, QList<QPair<QString, QString>>& out)
{
    if (n.kind == NodeKind::Field)
        out << qMakePair(n.dataset, n.name);
    for (const auto& a : n.args)
        collectFields(*a, out);
}

} // namespace

// A function-local static, created on first use and shared by every caller.
FunctionRegistry& FunctionRegistry::global()
{
    static FunctionRegistry registry;
    return registry;
}

// A name already present, in any letter case, is replaced in place and keeps its position; a new
// name is appended.
void FunctionRegistry::add(ReportFunction function)
{
    for (ReportFunction& f : m_functions)
        if (f.name.compare(function.name, Qt::CaseInsensitive) == 0) {
            f = std::move(function);
            return;
        }
    m_functions.push_back(std::move(function));
}

const ReportFunction* FunctionRegistry::find(const QString& name) const
{
    for (const ReportFunction& f : m_functions)
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

// Pairs each builtin's name with its help text, in table order.
QList<QPair<QString, QString>> builtinFunctions()
{
    QList<QPair<QString, QString>> out;
    for (const Builtin& b : kBuiltins)
        out << qMakePair(QString::fromLatin1(b.name), QString::fromLatin1(b.help));
    return out;
}

// Blank text gives an Expression with no root and no aggregates, which evaluates to null; a parse
// error propagates as ExpressionError.
Expression Expression::parse(const QString& text, const FunctionRegistry& registry)
{
    Expression e;
    e.m_text = text;
    e.m_registry = &registry;
    if (text.trimmed().isEmpty())
        return e;
    Parser parser(text, registry, e.m_aggregates);
    e.m_root = parser.parseAll();
    return e;
}

// Errors raised while evaluating get an "Expression "<text>": " prefix; errors that already start
// that way are rethrown unchanged, so nested expressions are not prefixed twice.
QVariant Expression::evaluate(EvalContext& context) const
{
    if (!m_root)
        return {};
    try {
        return evalNode(*m_root, context);
    } catch (const ExpressionError& e) {
        if (e.message().startsWith(QLatin1String("Expression \"")))
            throw;
        throw ExpressionError(QStringLiteral("Expression \"%1\": %2").arg(m_text, e.message()));
    }
}

// Gives the per-row value an aggregate accumulates: its first argument, or 1.0 for COUNT without
// one (and for a null node).
QVariant Expression::evaluateAggregateArgument(const ExprNode* aggregate, EvalContext& context)
{
    if (!aggregate || aggregate->args.empty())
        return 1.0; // COUNT
    return evalNode(*aggregate->args[0], context);
}

QList<QPair<QString, QString>> Expression::fieldReferences() const
{
    QList<QPair<QString, QString>> out;
    if (m_root)
        collectFields(*m_root, out);
    return out;
}

// Null values give empty text, doubles go through FormatGeneral, and bools give True or False. A
// date-time at midnight shows only its ISO date, and any other time adds hours and minutes.
QString displayText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return FormatGeneral(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.date().toString(Qt::ISODate)
                                        : dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    default:
        return value.toString();
    }
}

// Invalid values are false, and numbers are true when not zero. Text is true only for "true" in
// any case or "1" after trimming, so "yes" and "2" as text are false.
bool truthValue(const QVariant& value)
{
    if (!value.isValid())
        return false;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    const QString s = value.toString().trimmed();
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
}

} // namespace kiro::report
