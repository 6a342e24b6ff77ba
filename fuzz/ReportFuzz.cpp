// libFuzzer target for the report template reader and the expression
// parser. Each input is read as a template (a refusal must come as a
// TemplateError with a message naming the file) and, line by line, parsed
// and evaluated as expressions against a context that answers every field.
// A template that is accepted is also laid out, with no datasets, to pages.

#include "platform/report/ReportEngine.h"
#include "platform/report/ReportExpression.h"
#include "platform/report/ReportTemplate.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

using namespace kiro::report;

namespace {

class AnyFields : public EvalContext {
public:
    QVariant fieldValue(const QString& dataset, const QString& field) override
    {
        if (field.size() % 3 == 0)
            throw ExpressionError(QStringLiteral("no field %1.%2").arg(dataset, field));
        return field.size() % 2 ? QVariant(QStringLiteral("text")) : QVariant(2.5);
    }
    kiro::db::Dataset* findDataset(const QString&) override { return nullptr; }
    QVariant aggregateValue(const ExprNode*) override { return 1.0; }
    void message(const QString&) override {}
};

[[noreturn]] void die(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ReportTemplate t = readTemplate(bytes, QStringLiteral("fuzz.QR2"));
        RunOptions options;
        options.maxPages = 20;
        try {
            runReport(t, options);
        } catch (const TemplateError& e) {
            if (!e.message().startsWith(QLatin1String("fuzz.QR2") ) && !e.message().startsWith(t.title))
                die("run error without the file's name", e.message());
        }
    } catch (const TemplateError& e) {
        if (!e.message().startsWith(QLatin1String("fuzz.QR2")))
            die("template error without the file's name", e.message());
    }
    AnyFields context;
    for (const QString& line : QString::fromUtf8(bytes).split(u'\n')) {
        try {
            Expression::parse(line).evaluate(context);
        } catch (const ExpressionError& e) {
            if (e.message().isEmpty())
                die("expression error without a message", line);
        }
    }
    return 0;
}
