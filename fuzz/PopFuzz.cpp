// libFuzzer target for the reader of the outside ordering system's POP
// files: every input is read as a POP file. Besides the sanitizers' findings
// it aborts when a refusal carries no message or keeps lines, or when a
// value of an accepted file is longer than the cap or keeps a line end.

#include "pop/PopFile.h"

#include <QString>
#include <QStringList>

#include <cstdlib>

using namespace kiro;

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    pop::PopFile file;
    QString error;
    if (!file.parse(bytes, s("fuzz.quo"), &error)) {
        check(!error.isEmpty());
        check(file.lineCount() == 0);
        return 0;
    }
    QStringList keys{s("Q;E100;"), s("Q;M170;"), s("Q;E105;")};
    for (int n : {1, 2, 9, 10, 12}) {
        for (const char* suffix : {"N", "S101", "S102", "?", "L151", "L152", "L153", "L156", "L157", "L162"})
            keys << pop::productKey(n, s(suffix));
        for (int m : {1, 10})
            keys << pop::accessoryKey(n, m, s("N")) << pop::accessoryKey(n, m, s("L151"));
    }
    for (const QString& key : keys) {
        if (const auto v = file.find(key)) {
            check(v->text.size() <= pop::PopFile::kMaxValue);
            check(!v->text.contains(u'\n') && !v->text.contains(u'\r'));
            check(!v->text.endsWith(u' '));
            check(v->line >= 1 && v->line <= file.lineCount());
        }
        for (const auto& v : file.findAll(key)) {
            check(v.text.size() <= pop::PopFile::kMaxValue);
            check(!v.text.contains(u'\n'));
            check(v.line >= 1 && v.line <= file.lineCount());
        }
    }
    return 0;
}
