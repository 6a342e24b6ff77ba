// kiro_print: the printouts of the Printout menu without a window, for
// scripts and nightly runs. The same controller as the menu; questions take
// their default answer and are written to stderr with the project's name.
//
//   kiro_print --user NAME --printout KEY [--printout KEY ...]
//              (--project NAME [--revision N] ... | --all-latest [--status N])
//              (--pdf DIR | --printer QUEUE) [--strict]
//
// Exit status: 0 everything printed, 1 some printouts not (each is named),
// 2 bad arguments or no databases.

#include "core/AppContext.h"
#include "core/Interaction.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "output/Printouts.h"
#include "output/ReportData.h"
#include "platform/report/PrintJob.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cstdio>

using namespace kiro;

namespace {

// Runs the Printout menu's printouts for chosen projects without a window. It parses the options,
// pairs each --project with the --revision after it, opens settings and databases, and turns the
// wanted projects into targets from the projects table. For each target it locates the project
// row, lets the PrintoutController run every requested printout into BatchHost, which appends each
// document into one collected document per project, and then writes that document to a PDF file or
// a print queue. BatchInteraction answers the controller's questions and names the current project
// in each message; its refused flag, cleared per project, ends that project early. Each failure
// only raises a count that decides the exit status.
void err(const QString& text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// Questions get their default answer; with --strict the validity question
// is answered No, which stops that project.
class BatchInteraction : public Interaction {
public:
    // Prefix of every message; main sets it to the program name before the databases open, then to
    // the name and revision of each project in turn.
    QString project;
    bool strict = false;
    // Set when a validity question was answered No; main clears it before each project and stops
    // that project's remaining printouts when it is set.
    bool refused = false;
    int messages = 0;
    int showMessage(const MessageRequest& r) override
    {
        // A question counts as the validity question when its key contains "invalid"; the match is
        // case-sensitive.
        const bool validity = r.key.contains(QLatin1String("invalid"));
        // A non-zero default code of the request wins; otherwise the first button, or 1 when there
        // are no buttons. Example: buttons {6, 7} with default 0 give 6.
        int answer = r.defaultCode ? r.defaultCode : (r.buttons.isEmpty() ? 1 : r.buttons.first());
        if (validity && strict) {
            answer = 7; // No
            refused = true;
        }
        ++messages;
        // Each question is echoed to stderr with Windows line breaks turned into plain ones; the
        // chosen answer is appended only when there was more than one button to choose from.
        err(QStringLiteral("%1: %2%3").arg(project, QString(r.text).replace(QLatin1String("\r\n"), QLatin1String("\n")),
                                           r.buttons.size() > 1 ? (answer == 6   ? QStringLiteral(" -> Yes")
                                                                   : answer == 7 ? QStringLiteral(" -> No")
                                                                                 : QStringLiteral(" -> default"))
                                                                : QString()));
        return answer;
    }
    void showPlainMessage(const QString& text) override
    {
        ++messages;
        err(QStringLiteral("%1: %2").arg(project, text));
    }
    // No file can be chosen without a window, so every file request gets an empty list.
    QStringList chooseFiles(const FileRequest&) override { return {}; }
};

class BatchHost : public output::PrintoutHost {
public:
    // All documents the controller outputs for the current project, appended in order; main resets
    // it before each project.
    report::ReportDocument collected;
    // Without a window there is no selection, no detail page and no busy state to show, so these
    // do nothing.
    output::SelectedItem selectedItem() const override { return {}; }
    void reselect(const output::SelectedItem&) override {}
    bool detailPageShown(const QString&) const override { return false; }
    void setBusy(bool) override {}
    bool output(report::ReportDocument&& document, const report::ReportTemplate&, bool) override
    {
        collected.append(std::move(document));
        // Reports success to the caller although nothing is printed yet; main writes the collected
        // document once all printouts of the project have run.
        return true;
    }
};

// Turns a project name into a file name: path separators, characters some file systems reject and
// control characters become "_", surrounding blanks and leading dots go, an empty result becomes
// "project", and at most 150 characters are kept. Example: " .A/B " gives "A_B".
QString safeFileName(const QString& name)
{
    QString s = name;
    s.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    s = s.trimmed();
    while (s.startsWith(u'.'))
        s.remove(0, 1);
    return s.isEmpty() ? QStringLiteral("project") : s.left(150);
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's offscreen platform lets QGuiApplication start without a display; a platform chosen by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kiro_print"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Prints KIRO printouts of projects to PDF files or a printer."));
    parser.addHelpOption();
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("The logon name."), QStringLiteral("NAME"));
    const QCommandLineOption printout(
        QStringLiteral("printout"),
        QStringLiteral("OverviewQuotation, DetailedQuotation, CustomerOrder, PurchaseOrder, TechnicalData or Curve; "
                       "repeat for several."),
        QStringLiteral("KEY"));
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("A project's name; repeatable."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption revision(QStringLiteral("revision"),
                                      QStringLiteral("The revision of the --project before it (default: the latest)."),
                                      QStringLiteral("N"));
    const QCommandLineOption allLatest(QStringLiteral("all-latest"), QStringLiteral("Every project's latest revision."));
    const QCommandLineOption status(QStringLiteral("status"), QStringLiteral("With --all-latest: only this project status."),
                                    QStringLiteral("N"));
    const QCommandLineOption pdf(QStringLiteral("pdf"), QStringLiteral("Write one PDF per project into DIR."),
                                 QStringLiteral("DIR"));
    const QCommandLineOption printer(QStringLiteral("printer"), QStringLiteral("Print to this CUPS queue."),
                                     QStringLiteral("QUEUE"));
    const QCommandLineOption strict(QStringLiteral("strict"),
                                    QStringLiteral("Stop a project at the validity question instead of printing it."));
    parser.addOptions({user, printout, project, revision, allLatest, status, pdf, printer, strict});
    // parse is used rather than process so that bad options end with status 2, as the exit codes
    // promise.
    if (!parser.parse(QCoreApplication::arguments())) {
        err(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", parser.helpText().toLocal8Bit().constData());
        return 0;
    }

    // --project NAME [--revision N] pairs, in the order given.
    struct Wanted {
        QString name;
        int revision = 0; // 0: latest
    };
    // QCommandLineParser keeps the values of each option apart, so the raw arguments are scanned
    // again to learn which --revision follows which --project.
    QList<Wanted> wanted;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Reads the value from "--opt=value" or else from the next argument, which it consumes by
        // advancing i; at the end of the list the value is empty.
        auto value = [&](const QString& opt) -> QString {
            if (a.startsWith(opt + u'='))
                return a.mid(opt.size() + 1);
            return i + 1 < args.size() ? args[++i] : QString();
        };
        if (a == QLatin1String("--project") || a.startsWith(QLatin1String("--project=")))
            wanted << Wanted{value(QStringLiteral("--project")), 0};
        else if (a == QLatin1String("--revision") || a.startsWith(QLatin1String("--revision="))) {
            bool ok = false;
            const int r = value(QStringLiteral("--revision")).toInt(&ok);
            // A --revision before any --project, not numeric or below 1 is an argument error; a
            // second --revision for the same project replaces the first.
            if (wanted.isEmpty() || !ok || r < 1) {
                err(QStringLiteral("--revision needs a number after a --project"));
                return 2;
            }
            wanted.last().revision = r;
        }
    }

    // Each --printout may hold a comma-separated list, so "CustomerOrder,Curve" and two separate
    // options give the same keys; blanks around keys and empty parts are dropped.
    QStringList keys;
    for (const QString& v : parser.values(printout))
        for (const QString& k : v.split(u',', Qt::SkipEmptyParts))
            keys << k.trimmed();
    QString problem;
    // Only the first problem found is reported.
    if (!parser.isSet(user))
        problem = QStringLiteral("--user is missing");
    else if (keys.isEmpty())
        problem = QStringLiteral("--printout is missing");
    else if (wanted.isEmpty() == !parser.isSet(allLatest))
        problem = QStringLiteral("give either --project or --all-latest");
    else if (parser.isSet(pdf) == parser.isSet(printer))
        problem = QStringLiteral("give either --pdf or --printer");
    // The key check runs only while no earlier problem was found, so that problem is not
    // overwritten.
    for (const QString& k : keys)
        if (problem.isEmpty() && !output::printoutKindByKey(k))
            problem = QStringLiteral("unknown printout \"%1\"").arg(k);
    const QString pdfDir = parser.value(pdf);
    // The PDF folder must already exist; nothing is created.
    if (problem.isEmpty() && parser.isSet(pdf) && !QFileInfo(pdfDir).isDir())
        problem = QStringLiteral("the folder \"%1\" does not exist").arg(pdfDir);
    if (!problem.isEmpty()) {
        err(QStringLiteral("kiro_print: %1 (see --help)").arg(problem));
        return 2;
    }

    BatchInteraction interaction;
    interaction.project = QStringLiteral("kiro_print");
    // Installed before the settings and databases open so that their messages also reach stderr.
    setInteraction(&interaction);

    app().setExeDir(QCoreApplication::applicationDirPath());
    app().setWorkDir(QDir::currentPath());
    // The logon name is stored in upper case.
    app().setCurrentUserID(parser.value(user).toUpper());
    // The start directory's settings are read, never written.
    const QString ini = app().workDir() + QStringLiteral("KIRO.INI");
    // KIRO.INI in the working directory is preferred over the one next to the executable.
    settings().open(QFileInfo::exists(ini) ? ini : app().exeDir() + QStringLiteral("KIRO.INI"));
    settings().LoadSystemSettings();
    settings().LoadSpecialSettings();
    settings().LoadProjectSettings();
    settings().LoadPDBSettings();
    settings().LoadPrintoutSettings();

    TFormData data;
    data.FormDataCreate();
    // The opens short-circuit, so the first database that fails skips the rest.
    if (!(data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenAddress() && data.OpenProjects())) {
        err(QStringLiteral("kiro_print: the databases could not be opened"));
        return 2;
    }
    // An empty language setting falls back to "UK" for both system and project texts.
    const QString language = settings().system().Language.isEmpty() ? QStringLiteral("UK") : settings().system().Language;
    data.SetLangSystem(language);
    data.SetLangProject(language);
    QString name, company;
    // Without a matching user the name and company stay unset and printing still goes on.
    if (data.UsersFindFullName(app().currentUserID(), name, company)) {
        app().setCurrentUserName(name);
        app().setCurrentUserCompany(company);
    }
    output::RegisterReportFunctions();

    db::Dataset& projects = data.table(QStringLiteral("TableProjects"));
    // Unfiltered so that every project row can be found.
    projects.setFiltered(false);
    struct Target {
        QString id, name;
        int revision;
    };
    QList<Target> targets;
    int failed = 0;
    const QStringList fields = projects.fieldNames();
    // Column index by field name; -1 when the table lacks the field.
    auto col = [&](const char* f) { return fields.indexOf(QString::fromLatin1(f)); };
    auto rowOf = [&](int row) {
        return Target{projects.rowValue(row, col("ID")).toString(), projects.rowValue(row, col("Name")).toString(),
                      projects.rowValue(row, col("Revision")).toInt()};
    };
    // With --all-latest, rows flagged Latest are taken in table order, and --status is compared as
    // text against ProjectStatus.
    if (parser.isSet(allLatest)) {
        for (int row = 0; row < projects.recordCount(); ++row)
            if (projects.rowValue(row, col("Latest")).toBool()
                && (!parser.isSet(status)
                    || projects.rowValue(row, col("ProjectStatus")).toString() == parser.value(status)))
                targets << rowOf(row);
    } else {
        for (const Wanted& w : wanted) {
            int found = -1;
            // Names compare case-insensitively, and when several rows match, the last one wins.
            for (int row = 0; row < projects.recordCount(); ++row) {
                if (projects.rowValue(row, col("Name")).toString().compare(w.name, Qt::CaseInsensitive) != 0)
                    continue;
                if (w.revision ? projects.rowValue(row, col("Revision")).toInt() == w.revision
                               : projects.rowValue(row, col("Latest")).toBool())
                    found = row;
            }
            // A project that is not found counts as a failure but does not stop the others.
            if (found < 0) {
                err(QStringLiteral("%1: no such project%2").arg(
                    w.name, w.revision ? QStringLiteral(" revision %1").arg(w.revision) : QString()));
                ++failed;
                continue;
            }
            targets << rowOf(found);
        }
    }

    BatchHost host;
    output::PrintoutController controller(data, host);
    for (const Target& t : targets) {
        interaction.project = QStringLiteral("%1 (revision %2)").arg(t.name).arg(t.revision);
        interaction.refused = false;
        // The controller prints the current project record, so a project that cannot be located is
        // skipped.
        if (!projects.locate(QStringLiteral("ID"), t.id)) {
            err(QStringLiteral("%1: the project could not be opened").arg(interaction.project));
            ++failed;
            continue;
        }
        // A fresh document per project, titled with its name, so all printouts of one project end
        // up in one file or job.
        host.collected = report::ReportDocument{};
        host.collected.title = t.name;
        QStringList notPrinted;
        for (const QString& key : keys) {
            // Every key was checked against printoutKindByKey above, so the lookup is not null
            // here.
            const output::PrintoutKind kind = output::printoutKindByKey(key)->kind;
            switch (kind) {
            case output::PrintoutKind::OverQuot: controller.PrintoutOverQuot(false); break;
            case output::PrintoutKind::DetQuot: controller.PrintoutDetQuot(false, false); break;
            case output::PrintoutKind::CustOrd: controller.PrintoutCustOrd(false, false); break;
            case output::PrintoutKind::PurchOrd: controller.PrintoutPurchOrd(false, false); break;
            case output::PrintoutKind::TechData: controller.PrintoutTechData(false, false); break;
            case output::PrintoutKind::Curve: controller.PrintoutCurve(false, false); break;
            }
            // A validity question answered No ends the project's remaining printouts.
            if (interaction.refused)
                break;
            // The controller's failures are read after each printout and tagged with its key.
            for (const QString& f : controller.failures())
                notPrinted << QStringLiteral("%1: %2").arg(key, f);
        }
        // A refused project counts once as failed and writes nothing, not even the printouts that
        // ran before the refusal.
        if (interaction.refused) {
            err(QStringLiteral("%1: not printed (invalid products, --strict)").arg(interaction.project));
            ++failed;
            continue;
        }
        for (const QString& n : notPrinted)
            err(QStringLiteral("%1: not printed: %2").arg(interaction.project, n));
        // Failed printouts count the project once as failed, yet whatever did print is still
        // output.
        if (!notPrinted.isEmpty())
            ++failed;
        // An empty document is a failure and produces no file or print job.
        if (host.collected.pageCount() == 0) {
            err(QStringLiteral("%1: nothing to print").arg(interaction.project));
            ++failed;
            continue;
        }
        QString error;
        if (parser.isSet(pdf)) {
            // Example: project "Pump" at revision 3 becomes "Pump rev 3.pdf" in the --pdf folder.
            const QString file = QDir(pdfDir).filePath(
                safeFileName(QStringLiteral("%1 rev %2").arg(t.name).arg(t.revision)) + QStringLiteral(".pdf"));
            if (!host.collected.writePdf(file, &error)) {
                err(QStringLiteral("%1: %2").arg(interaction.project, error));
                ++failed;
            } else {
                // Each written file's path goes to stdout, one per line, apart from the messages
                // on stderr.
                std::printf("%s\n", file.toLocal8Bit().constData());
            }
        } else if (!report::printDocument(host.collected, report::PrintOptions::toQueue(parser.value(printer)), &error)) {
            err(QStringLiteral("%1: %2").arg(interaction.project, error));
            ++failed;
        }
    }
    // Uninstalls the interaction before it goes out of scope.
    setInteraction(nullptr);
    // Any number of failures gives status 1.
    return failed ? 1 : 0;
}
