/*
 * Prepares each printout test on a scratch workspace: it lays out the demonstration databases,
 * copies the shipped templates into a Printouts folder beside the executable, resets settings,
 * opens the data module's tables and makes the latest revision of one demonstration project
 * current. RecordingHost stands in for the preview and the printer. The PrintoutController built
 * on the fixture's data and host hands each finished report to it. The host keeps the document,
 * the preview flag and, when products is set, that dataset's row count at that moment. The
 * controller is declared after data and host because it is built from them.
 */
#pragma once

#include "core/AppContext.h"
#include "core/Messages.h"
#include "data/Formula.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "output/Printouts.h"
#include "output/ReportData.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kiro::output::test {

// Decodes literals as UTF-8 so names with non-ASCII letters match the data.
inline QString s(const char* text) { return QString::fromUtf8(text); }

// Collects what the controller hands over, as the preview or the printer would.
class RecordingHost : public PrintoutHost {
public:
    // Returned by selectedItem(); tests set it before a command to decide what the controller sees
    // as selected.
    SelectedItem selected;
    // Page names that detailPageShown reports as visible; an empty list means none is shown.
    QStringList shownPages;
    QList<report::ReportDocument> reports;
    // IDs passed to reselect, in call order, so a test can check that a walk hands the former
    // selection back.
    QStringList reselected;
    // Count beginOutput and endOutput calls, to check that one command opens and closes output
    // once around all its reports.
    int begun = 0, ended = 0;
    // When set, output returns false from the first report on.
    bool stopAfterFirst = false;
    // What Products showed when each report was handed over.
    QList<int> productRowsSeen;
    // Dataset whose recordCount each output call records; while null, nothing is recorded.
    db::Dataset* products = nullptr;

    SelectedItem selectedItem() const override { return selected; }
    void reselect(const SelectedItem& item) override { reselected << item.id; }
    bool detailPageShown(const QString& page) const override { return shownPages.contains(page); }
    void setBusy(bool) override {}
    void beginOutput(const QString&, bool) override { ++begun; }
    QList<bool> previews;
    // Records the preview flag and the product row count before taking the document, then returns
    // true unless stopAfterFirst is set.
    bool output(report::ReportDocument&& doc, const report::ReportTemplate&, bool preview) override
    {
        previews << preview;
        if (products)
            productRowsSeen << products->recordCount();
        reports << std::move(doc);
        return !stopAfterFirst;
    }
    void endOutput() override { ++ended; }

    // Joins the page text of every recorded report in order, with a "--" line between pages, so a
    // test can search everything printed as one string.
    QString text() const
    {
        QStringList pages;
        for (const report::ReportDocument& d : reports)
            for (int p = 0; p < d.pageCount(); ++p)
                pages << d.pageText(p);
        return pages.join(QStringLiteral("\n--\n"));
    }
};

// The shipped databases with the demonstration projects and the shipped
// templates, the data module open as the program opens it, on the latest
// revision of a demonstration project.
class PrintoutFixture : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal, so gtest skips the test body instead of running it on a
    // half-opened module.
    void SetUp() override
    {
        m_ws.layOutDatabases(kiro::test::TestWorkspace::Projects::Demo);
        QDir().mkpath(m_ws.exeDir() + s("/Printouts"));
        const QDir shipped(kiro::test::TestWorkspace::resourcesDir() + s("/Printouts"));
        // Copies every shipped template, so templates resolve by file name under printoutDir().
        for (const QString& f : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(f), m_ws.exeDir() + s("/Printouts/") + f);
        settings().open(m_ws.workIni());
        settings().resetToDefaults();
        app().setCurrentUserID(s("ANNA"));
        data.FormDataCreate();
        ASSERT_TRUE(data.OpenSession() && data.OpenSystem() && data.OpenLang() && data.OpenAddress()
                    && data.OpenProjects());
        data.SetLangSystem(s("UK"));
        data.SetLangProject(s("UK"));
        RegisterReportFunctions();
        // From here on, every handed-over report records how many product rows were visible.
        host.products = &table("TableProducts");
        openProject("Exempelby WTP raw water pumps");
    }

    db::Dataset& table(const char* name) { return data.table(QString::fromLatin1(name)); }

    // Clears the projects filter so any project can be found, then makes current the row with that
    // Name whose Latest flag is true. ASSERT_TRUE in a void helper returns only from the helper,
    // so the calling test keeps running after a failed locate.
    void openProject(const char* name)
    {
        db::Dataset& projects = table("TableProjects");
        projects.setFiltered(false);
        ASSERT_TRUE(projects.locate(s("Name;Latest"), QVariantList{s(name), true}));
    }

    // Ends in a slash so that file names can be appended directly.
    QString printoutDir() const { return m_ws.exeDir() + s("/Printouts/"); }

    kiro::test::TestWorkspace m_ws;
    kiro::test::RecordingInteraction messages;
    TFormData data;
    RecordingHost host;
    // Must stay declared after data and host, since members are built in declaration order and the
    // controller is constructed from both.
    PrintoutController controller{data, host};
};

} // namespace kiro::output::test
