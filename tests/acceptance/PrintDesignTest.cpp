// The report designer as a salesperson uses it on the demonstration data:
// a shipped template opened, a label added, moved with the keys, undone and
// redone, saved under a new name and read back; unknown names marked; the
// questions before losing changes and on a read-only printout folder; and a
// redesigned template printing for its product series.

#include "app/FormMain.h"
#include "core/Messages.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "db/Field.h"
#include "output/Printouts.h"
#include "output/designer/DlgDesigner.h"
#include "output/widgets/DlgPrintSel.h"
#include "output/widgets/ReportPreview.h"
#include "controls/ThmDBGrid.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QWheelEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItemIterator>

namespace kiro::test {
namespace {

using designer::TDlgDesigner;
using report::ControlKind;

QString s(const char* text) { return QString::fromUtf8(text); }

class PrintDesignTest : public UserSession {
protected:
    void SetUp() override
    {
        UserSession::SetUp();
        const QDir shipped(TestWorkspace::resourcesDir() + s("/Printouts"));
        QDir().mkpath(printoutDir());
        for (const QString& f : shipped.entryList(QDir::Files))
            QFile::copy(shipped.filePath(f), printoutDir() + f);
    }

    void TearDown() override
    {
        QFile::setPermissions(printoutDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TDlgDesigner*>(w)) {
                d->model().markSaved(d->model().fileName());
                d->close();
            }
        settle();
        UserSession::TearDown();
    }

    QString printoutDir() const { return m_ws.exeDir() + s("/Printouts/"); }

    TDlgDesigner* openDesigner(const QString& file)
    {
        auto* d = qobject_cast<TDlgDesigner*>(main().DesignPrintout(file));
        settle();
        return d;
    }

    // A click of the mouse on the designer's canvas, in mm on a band.
    void clickOnBand(TDlgDesigner& d, int band, QPointF mm, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const double scale = d.canvas()->scale();
        const QPoint at(qRound(mm.x() * scale), d.canvas()->bandTop(band) + qRound(mm.y() * scale));
        QTest::mouseClick(d.canvas(), Qt::LeftButton, modifiers, at);
        settle();
    }

    int bandNamed(const TDlgDesigner& d, const QString& name) const
    {
        const auto& bands = const_cast<TDlgDesigner&>(d).model().report().bands;
        for (int i = 0; i < int(bands.size()); ++i)
            if (bands[size_t(i)].name == name)
                return i;
        ADD_FAILURE() << "no band " << name.toStdString();
        return -1;
    }

    // The designer's picture for the closing note, when KIRO_SHOTS names a folder.
    static void shotOf(QWidget& window, const QString& name)
    {
        const QString folder = qEnvironmentVariable("KIRO_SHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            window.grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        EXPECT_TRUE(p.waitForFinished(30000)) << program.toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static TDlgDesigner* openDesignerWindow()
    {
        settle();
        TDlgDesigner* found = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TDlgDesigner*>(w); d && d->isVisible())
                found = d;
        return found;
    }

    QTreeWidgetItem* latestProject(const QString& name) const
    {
        ThmTreeView& tree = *main().treeProject();
        QTreeWidgetItem* best = nullptr;
        int revision = 0;
        for (int i = 0; i < tree.topLevelItemCount(); ++i)
            if (auto* info = NodeInfoAs<TProjInfo>(tree.topLevelItem(i)); info && info->Name == name && info->Revision > revision) {
                best = tree.topLevelItem(i);
                revision = info->Revision;
            }
        return best;
    }

    QString seriesTemplate(const QString& series) const
    {
        db::Dataset& table = data().table(s("TablePrintSeries"));
        if (!table.isActive())
            table.open();
        return table.lookup(s("Series"), series, s("DetQuot")).toString();
    }
};

TEST_F(PrintDesignTest, EditSavedAndReadBackWithUndoAndRedo)
{
    TDlgDesigner* d = openDesigner(printoutDir() + s("DetQuot.QR2"));
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->problems().isEmpty()) << d->problems().value(0).text.toStdString();
    auto& model = d->model();
    const report::ReportTemplate shipped = model.report();
    const int customer = bandNamed(*d, s("Customer"));
    ASSERT_GE(customer, 0);

    // Bands show in print order: the page header above the title's customer block.
    const std::vector<int> order = model.printOrder();
    EXPECT_LT(std::find(order.begin(), order.end(), bandNamed(*d, s("Letterhead"))) - order.begin(),
              std::find(order.begin(), order.end(), customer) - order.begin());

    // A label inserted with the mouse, moved and resized with the keys.
    d->armInsert(int(ControlKind::Label));
    clickOnBand(*d, customer, {100, 30});
    ASSERT_EQ(model.selectedControls().size(), 1);
    const int label = model.selectedControls().first();
    const auto controlAt = [&] { return model.report().bands[size_t(customer)].controls[size_t(label)]; };
    EXPECT_EQ(controlAt().kind, ControlKind::Label);
    EXPECT_EQ(controlAt().rect.topLeft(), QPointF(100, 30));
    auto* text = qobject_cast<QLineEdit*>(d->properties()->editor(s("PropText")));
    ASSERT_NE(text, nullptr);
    text->setText(s("Delivered by the design test"));
    emit text->editingFinished();
    EXPECT_EQ(controlAt().text, s("Delivered by the design test"));
    d->canvas()->setFocus();
    QTest::keyClick(d->canvas(), Qt::Key_Right);
    QTest::keyClick(d->canvas(), Qt::Key_Down, Qt::ControlModifier);
    QTest::keyClick(d->canvas(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(controlAt().rect, QRectF(100.5, 35, 40.5, 5));
    shotOf(*d, s("designer-detquot"));

    // Undo walks back step by step to the shipped template; redo forward again.
    const report::ReportTemplate edited = model.report();
    for (int i = 0; i < 5; ++i)
        d->action(s("DesignUndo"))->trigger();
    EXPECT_EQ(model.report(), shipped);
    EXPECT_FALSE(model.canUndo());
    for (int i = 0; i < 5; ++i)
        d->action(s("DesignRedo"))->trigger();
    EXPECT_EQ(model.report(), edited);

    // Copy and paste: a second label beside the first, its own name.
    model.select(customer, {label});
    d->action(s("DesignCopy"))->trigger();
    d->action(s("DesignPaste"))->trigger();
    ASSERT_EQ(model.selectedControls().size(), 1);
    const report::Control pasted = model.report().bands[size_t(customer)].controls[size_t(model.selectedControls().first())];
    EXPECT_NE(pasted.name, controlAt().name);
    EXPECT_EQ(pasted.rect.topLeft(), controlAt().rect.topLeft() + QPointF(2, 2));
    model.select(customer, {label, model.selectedControls().first()});
    d->action(s("DesignAlignLeft"))->trigger();
    EXPECT_EQ(model.report().bands[size_t(customer)].controls.back().rect.left(), controlAt().rect.left());
    d->action(s("DesignDelete"))->trigger();
    EXPECT_EQ(model.report().bands[size_t(customer)].controls.size(), shipped.bands[size_t(customer)].controls.size());
    d->action(s("DesignUndo"))->trigger();

    // Saved under a new name (the shipped one stays), read back equal.
    const QString mine = printoutDir() + s("DetQuotMine.QR2");
    m_script.expectFiles({printoutDir() + s("DetQuotMine")});
    ASSERT_TRUE(d->SaveAs());
    EXPECT_EQ(model.fileName(), mine);
    EXPECT_FALSE(model.modified());
    EXPECT_EQ(report::loadTemplate(mine), model.report());
    EXPECT_EQ(report::loadTemplate(printoutDir() + s("DetQuot.QR2")), shipped);
    EXPECT_TRUE(m_script.done());
}

TEST_F(PrintDesignTest, UnknownNamesAreMarkedAndCleared)
{
    report::ReportTemplate t = designer::DesignerModel::emptyTemplate();
    t.bands[1].dataset = s("TableProducts");
    auto control = [](ControlKind kind, const char* name) {
        report::Control c;
        c.kind = kind;
        c.name = QString::fromLatin1(name);
        c.rect = QRectF(0, 0, 30, 5);
        return c;
    };
    report::Control known = control(ControlKind::DataField, "Known");
    known.field = s("Name");
    report::Control badField = control(ControlKind::DataField, "BadField");
    badField.dataset = s("TableProducts");
    badField.field = s("NoSuchField");
    report::Control badDataset = control(ControlKind::DataField, "BadDataset");
    badDataset.dataset = s("TableNowhere");
    badDataset.field = s("Name");
    report::Control badExpression = control(ControlKind::Expression, "BadExpression");
    badExpression.expression = s("TableProducts.Name + NO_SUCH_FUNCTION(1)");
    t.bands[1].controls = {known, badField, badDataset, badExpression};
    t.bands[0].condition = s("TableProjects.NoSuchFlag");
    const QString file = printoutDir() + s("Strange.QR2");
    report::saveTemplate(t, file);

    TDlgDesigner* d = openDesigner(file);
    ASSERT_NE(d, nullptr);
    QStringList where;
    for (const designer::NameProblem& p : d->problems())
        where << QStringLiteral("%1/%2").arg(p.band).arg(p.control);
    EXPECT_EQ(where, (QStringList{s("0/-1"), s("1/1"), s("1/2"), s("1/3")}));
    EXPECT_TRUE(d->problems()[1].text.contains(s("NoSuchField")));
    EXPECT_TRUE(d->problems()[2].text.contains(s("TableNowhere")));

    // Mended in the property panel: the mark goes.
    d->model().select(1, {1});
    settle();
    shotOf(*d, s("designer-unknown-names"));
    EXPECT_NE(d->properties()->editor(s("PropProblems")), nullptr);
    d->model().change([](report::ReportTemplate& r) { r.bands[1].controls[1].field = s("ProductSeries"); });
    EXPECT_EQ(d->problems().size(), 3);

    // The expression builder checks what is typed against the same datasets.
    EXPECT_TRUE(designer::checkExpression(s("HM_PageNo + 1"), QString(), d->datasetFinder()).isEmpty());
    EXPECT_TRUE(designer::checkExpression(s("Name"), s("TableProducts"), d->datasetFinder()).isEmpty());
    EXPECT_FALSE(designer::checkExpression(s("TableProducts.Nope"), QString(), d->datasetFinder()).isEmpty());
    EXPECT_FALSE(designer::checkExpression(s("1 +"), QString(), d->datasetFinder()).isEmpty());
}

TEST_F(PrintDesignTest, QuestionsBeforeLosingChangesAndOnAReadOnlyFolder)
{
    TDlgDesigner* d = openDesigner(printoutDir() + s("TechData.QR2"));
    ASSERT_NE(d, nullptr);
    d->model().addBand(report::BandKind::Summary);
    ASSERT_TRUE(d->model().modified());

    // Cancel keeps the designer open, No closes it without saving.
    m_script.expectMessage(s("Save the changes"), MsgCodeCancel);
    EXPECT_FALSE(d->close());
    m_script.expectMessage(s("Save the changes"), MsgCodeCancel);
    EXPECT_FALSE(d->New());
    EXPECT_TRUE(d->model().modified());

    // A read-only printout folder: said when opened, Save offers Save as.
    QFile::setPermissions(printoutDir(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    TDlgDesigner* ro = openDesigner(printoutDir() + s("Curve.QR2"));
    ASSERT_NE(ro, nullptr);
    EXPECT_TRUE(ro->windowTitle().contains(s("read-only")));
    ro->model().addBand(report::BandKind::Summary);
    QTemporaryDir elsewhere;
    m_script.expectMessage(s("read-only"), MsgCodeYes);
    m_script.expectFiles({elsewhere.filePath(s("Curve.QR2"))});
    ASSERT_TRUE(ro->Save());
    EXPECT_EQ(report::loadTemplate(elsewhere.filePath(s("Curve.QR2"))), ro->model().report());
    EXPECT_NE(report::loadTemplate(printoutDir() + s("Curve.QR2")), ro->model().report());

    m_script.expectMessage(s("Save the changes"), MsgCodeNo);
    EXPECT_TRUE(d->close());
    EXPECT_TRUE(m_script.done());
}

TEST_F(PrintDesignTest, ToolsDesignPrintoutOpensTheDesignerEmpty)
{
    QAction* tools = main().findChild<QAction*>(s("MenuToolsDesignPrintout"));
    ASSERT_NE(tools, nullptr);
    ASSERT_TRUE(tools->isEnabled());
    tools->trigger();
    settle();
    TDlgDesigner* d = openDesignerWindow();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->model().fileName().isEmpty());
    EXPECT_EQ(d->defaultFolder(), printoutDir());
    EXPECT_FALSE(d->model().modified());
    expectPagesShowSelection();
}

// Copied controls go to the system clipboard, in a format of their own and
// as text: a designer window opened after the first one is closed pastes
// them. The zoom changes what a millimetre is on screen, never where a
// control is dropped or how far the keys move it.
TEST_F(PrintDesignTest, ClipboardBetweenWindowsAndZoomInMillimetres)
{
    TDlgDesigner* d = openDesigner(printoutDir() + s("DetQuot.QR2"));
    ASSERT_NE(d, nullptr);
    const int customer = bandNamed(*d, s("Customer"));
    ASSERT_GE(customer, 0);
    auto wheel = [d](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(20, d->canvas()->bandTop(0) + 5);
        QWheelEvent event(at, d->canvas()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(d->canvas(), &event);
    };
    auto* zoomBox = d->findChild<QComboBox*>(s("DesignZoom"));
    ASSERT_NE(zoomBox, nullptr);
    EXPECT_DOUBLE_EQ(d->canvas()->zoom(), 1.0);
    d->action(s("DesignZoomIn"))->trigger();
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::NoModifier); // scrolls, does not zoom
    EXPECT_DOUBLE_EQ(d->canvas()->zoom(), 2.0);
    EXPECT_EQ(zoomBox->currentText(), s("200 %"));
    EXPECT_FALSE(d->action(s("DesignZoomIn"))->isEnabled());
    wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(d->canvas()->zoom(), 2.0) << "200 % is the most";

    // Dropped and moved in millimetres at 200 %.
    d->armInsert(int(ControlKind::Label));
    clickOnBand(*d, customer, {60, 12});
    ASSERT_EQ(d->model().selectedControls().size(), 1);
    const int label = d->model().selectedControls().first();
    auto labelRect = [&] { return d->model().report().bands[size_t(customer)].controls[size_t(label)].rect; };
    EXPECT_EQ(labelRect().topLeft(), QPointF(60, 12));
    d->canvas()->setFocus();
    QTest::keyClick(d->canvas(), Qt::Key_Right);
    d->action(s("DesignZoomOut"))->trigger();
    d->action(s("DesignZoomOut"))->trigger();
    EXPECT_DOUBLE_EQ(d->canvas()->zoom(), 1.25);
    QTest::keyClick(d->canvas(), Qt::Key_Down);
    EXPECT_EQ(labelRect().topLeft(), QPointF(60.5, 12.5));
    zoomBox->setCurrentIndex(zoomBox->findText(s("50 %")));
    emit zoomBox->activated(zoomBox->currentIndex());
    EXPECT_DOUBLE_EQ(d->canvas()->zoom(), 0.5);
    EXPECT_EQ(labelRect().topLeft(), QPointF(60.5, 12.5));

    // Copied to the clipboard as controls and as text; the window closed.
    auto* text = qobject_cast<QLineEdit*>(d->properties()->editor(s("PropText")));
    ASSERT_NE(text, nullptr);
    text->setText(s("Travels by clipboard"));
    emit text->editingFinished();
    const report::Control copied = d->model().report().bands[size_t(customer)].controls[size_t(label)];
    d->action(s("DesignCopy"))->trigger();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasFormat(QString::fromLatin1(designer::kControlsMimeType)));
    EXPECT_EQ(data->text(), s("Travels by clipboard"));
    d->model().markSaved(d->model().fileName());
    d->close();
    settle();

    // Another designer pastes it where it was, in the band selected there.
    TDlgDesigner* other = openDesigner(printoutDir() + s("TechData.QR2"));
    ASSERT_NE(other, nullptr);
    other->model().select(0);
    const size_t before = other->model().report().bands[0].controls.size();
    other->action(s("DesignPaste"))->trigger();
    const auto& controls = other->model().report().bands[0].controls;
    ASSERT_EQ(controls.size(), before + 1);
    EXPECT_EQ(controls.back().text, copied.text);
    EXPECT_EQ(controls.back().rect, copied.rect);
    EXPECT_EQ(controls.back().kind, ControlKind::Label);

    // Plain text from another program pastes nothing.
    QGuiApplication::clipboard()->setText(s("<band kind=\"title\"/> not controls"));
    other->action(s("DesignPaste"))->trigger();
    EXPECT_EQ(other->model().report().bands[0].controls.size(), before + 1);
}

// In Swedish the designer's menus, tool bar, title, property panel and the
// preview it opens are Swedish.
TEST_F(PrintDesignTest, DesignerAndPreviewSpeakSwedish)
{
    m_script.expect(s("DlgLang"), [](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(s("DlgLangList"));
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == s("SE"))
                list->setCurrentRow(i);
        test::clickButton(dialog, s("BtnOK"));
    });
    main().OptionsLanguages();
    ASSERT_TRUE(m_script.done());
    clickNode(latestProject(s("Exempelby WTP raw water pumps")));

    TDlgDesigner* d = openDesigner(printoutDir() + s("DetQuot.QR2"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), s("Utforma utskrift - DetQuot.QR2"));
    EXPECT_EQ(d->findChild<QMenu*>(s("DesignMenuFile"))->title(), s("&Arkiv"));
    EXPECT_EQ(d->findChild<QMenu*>(s("DesignMenuAlign"))->title(), s("&Justera"));
    EXPECT_EQ(d->action(s("DesignInsertLabel"))->text(), s("Etikett"));
    EXPECT_TRUE(d->action(s("DesignInsertLabel"))->toolTip().startsWith(s("Klicka på ett band"))) ;
    EXPECT_EQ(d->action(s("DesignBandPageFooter"))->text(), s("Sidfot"));

    const int customer = bandNamed(*d, s("Customer"));
    d->model().select(customer, {0});
    settle();
    QStringList labels;
    for (QLabel* l : d->properties()->findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(s("Typ"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(s("Vänsterkant (mm)"))) << labels.join(u'|').toStdString();
    EXPECT_FALSE(labels.contains(s("Left (mm)")));
    d->model().select(customer);
    settle();
    EXPECT_EQ(qobject_cast<QLabel*>(d->properties()->editor(s("PropKind")))->text(), s("Rubrik"));

    d->Preview();
    settle();
    output::TReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<output::TReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->windowTitle().startsWith(s("Förhandsgranskning"))) << preview->windowTitle().toStdString();
    EXPECT_TRUE(preview->findChild<QLabel*>(s("PreviewPageLabel"))->text().startsWith(s("Sida 1 av")));
    EXPECT_EQ(preview->findChild<QAction*>(s("PreviewSavePDF"))->text(), s("Spara som P&DF ..."));
    preview->close();
    settle();
}

// The dialog's rules: a template that is not there keeps it open on its
// edit; Design completes the relative defaults; Cancel gives back the fonts
// and leaves PrintSeries alone; OK writes the settings file.
TEST_F(PrintDesignTest, PrintoutSelectionRules)
{
    clickNode(latestProject(s("Exempelby WTP raw water pumps")));
    const PrintoutSettings before = settings().printouts();
    const QString esBefore = seriesTemplate(s("ES"));

    m_script.expect(s("DlgPrintSel"), [&](QDialog& dialog) {
        auto& sel = dynamic_cast<output::TDlgPrintSel&>(dialog);
        // Shown as the settings file holds them, relative defaults included.
        EXPECT_EQ(sel.templateEdit(s("txtDetQuot"))->text(), s("DetQuot.QR2"));
        ASSERT_NE(sel.seriesCopy(), nullptr);
        EXPECT_TRUE(sel.seriesCopy()->locate(s("Series"), s("ES")));

        // The fonts follow the controls at once, the sample with them.
        auto* italic = dialog.findChild<QCheckBox*>(s("chkRTFVItalic"));
        ASSERT_NE(italic, nullptr);
        italic->setChecked(!before.RTFVItalic);
        EXPECT_EQ(settings().printouts().RTFVItalic, !before.RTFVItalic);
        EXPECT_TRUE(sel.fontPreview()->toHtml().contains(s("Value")));

        // Design on a relative default opens the shipped template.
        sel.DesignPrintout(sel.templateEdit(s("txtTechData")));
        TDlgDesigner* d = openDesignerWindow();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->model().fileName(), printoutDir() + s("TechData.QR2"));
        d->close();
        settle();
        sel.templateEdit(s("txtCurve"))->setText(s("NoSuchCurve.QR2"));
        m_script.expectMessage(s("NoSuchCurve.QR2"), MsgCodeOK);
        sel.DesignPrintout(sel.templateEdit(s("txtCurve")));

        // OK refuses a template that is not there and stays on its edit.
        m_script.expectMessage(s("5"), MsgCodeOK);
        test::clickButton(dialog, s("BtnOK"));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.findChild<QTabWidget*>(s("DlgPrintSelTabs"))->currentIndex(), 0);

        // A series cell changed in the copy only; Cancel drops it.
        sel.seriesCopy()->edit();
        sel.seriesCopy()->fieldByName(s("DetQuot")).setValue(s("Other.QR2"));
        sel.seriesCopy()->post();
        test::clickButton(dialog, s("BtnCancel"));
    });
    chooseMenu(s("MenuPrintoutSelection"));
    EXPECT_TRUE(m_script.done());
    EXPECT_EQ(settings().printouts(), before);
    EXPECT_EQ(seriesTemplate(s("ES")), esBefore);
    expectPagesShowSelection();

    // OK writes what the dialog shows into the settings file.
    m_script.expect(s("DlgPrintSel"), [&](QDialog& dialog) {
        auto& sel = dynamic_cast<output::TDlgPrintSel&>(dialog);
        sel.templateEdit(s("txtOverQuot"))->setText(s("DetQuot.QR2"));
        dialog.findChild<QCheckBox*>(s("chkPreview"))->setChecked(true);
        test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuPrintoutSelection"));
    settings().printouts().OverviewQuotation = s("changed in memory");
    settings().LoadPrintoutSettings();
    EXPECT_EQ(settings().printouts().OverviewQuotation, s("DetQuot.QR2"));
    EXPECT_TRUE(settings().printouts().Preview);
    EXPECT_TRUE(m_script.done());
}

// The salesperson's way: in Printout selection the detailed quotation's
// design button opens "DetQuot.QR2"; a label is added and the template saved
// under a new name; series ES is pointed to it with the cell's ellipsis and
// "Italic values" ticked; the selected ES pump prints with the label, its
// values in italics.
TEST_F(PrintDesignTest, RedesignedTemplatePrintsForItsSeries)
{
    settings().printouts().Preview = true;
    QTreeWidgetItem* project = latestProject(s("Exempelby WTP raw water pumps"));
    ASSERT_NE(project, nullptr);
    clickNode(project);
    expectPagesShowSelection();
    const QString mine = printoutDir() + s("DetQuotNew.QR2");

    m_script.expect(s("DlgPrintSel"), [&](QDialog& dialog) {
        test::clickButton(dialog, s("btnDesignDetQuot"));
        TDlgDesigner* d = openDesignerWindow();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->model().fileName(), printoutDir() + s("DetQuot.QR2"));
        const int customer = bandNamed(*d, s("Customer"));
        d->armInsert(int(ControlKind::Label));
        clickOnBand(*d, customer, {105, 20});
        auto* text = qobject_cast<QLineEdit*>(d->properties()->editor(s("PropText")));
        ASSERT_NE(text, nullptr);
        text->setText(s("Redesigned for end-suction pumps"));
        emit text->editingFinished();
        m_script.expectFiles({mine});
        ASSERT_TRUE(d->SaveAs());
        d->close();
        settle();

        auto& sel = dynamic_cast<output::TDlgPrintSel&>(dialog);
        sel.findChild<QTabWidget*>(s("DlgPrintSelTabs"))->setCurrentIndex(1);
        settle();
        ASSERT_TRUE(sel.seriesCopy()->locate(s("Series"), s("ES")));
        ThmDBGrid* grid = sel.seriesGrid();
        settle();
        const QModelIndex cell = grid->model()->index(grid->currentIndex().row(), 1);
        const QRect rect = grid->visualRect(cell);
        m_script.expectFiles({mine});
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 5, rect.center().y()));
        // Kept by its name, as the shipped ones are: it is in the printout folder.
        EXPECT_EQ(sel.seriesCopy()->fieldByName(s("DetQuot")).asString(), s("DetQuotNew.QR2"));
        shotOf(dialog, s("printout-selection-series"));
        sel.findChild<QTabWidget*>(s("DlgPrintSelTabs"))->setCurrentIndex(2);
        dialog.findChild<QCheckBox*>(s("chkRTFVItalic"))->setChecked(true);
        shotOf(dialog, s("printout-selection-fonts"));
        sel.findChild<QTabWidget*>(s("DlgPrintSelTabs"))->setCurrentIndex(0);
        shotOf(dialog, s("printout-selection-paths"));
        test::clickButton(dialog, s("BtnOK"));
    });
    chooseMenu(s("MenuPrintoutSelection"));
    expectPagesShowSelection();
    EXPECT_EQ(seriesTemplate(s("ES")), s("DetQuotNew.QR2"));
    EXPECT_TRUE(settings().printouts().RTFVItalic);

    // The first product of the raw water project is an ES pump.
    project->setExpanded(true);
    QTreeWidgetItem* product = nullptr;
    for (QTreeWidgetItemIterator it(project); *it && !product; ++it)
        if (NodeKindOf(*it) == NodeKindProduct)
            product = *it;
    ASSERT_NE(product, nullptr);
    clickNode(product);
    expectPagesShowSelection();
    chooseMenu(s("MenuPrintoutDetQuotSel"));
    settle();
    expectPagesShowSelection();
    output::TReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<output::TReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    QTemporaryDir out;
    const QString pdf = out.filePath(s("es.pdf"));
    m_script.expectFiles({pdf});
    ASSERT_TRUE(preview->SaveAsPDF());
    EXPECT_TRUE(run(s("pdftotext"), {pdf, s("-")}).contains(s("Redesigned for end-suction pumps")));
    EXPECT_TRUE(run(s("pdffonts"), {pdf}).contains(s("Italic")));
    preview->close();
    settle();
    expectPagesShowSelection();
    EXPECT_TRUE(m_script.done());
}

// The item number list of a product: "Print" previews the ItemList template
// on the dialog's scratch table, and the preview still shows its pages after
// the dialog (and the table) are gone.
TEST_F(PrintDesignTest, ItemNumberListPrintsFromTheDialog)
{
    settings().printouts().Preview = true;
    QTreeWidgetItem* project = latestProject(s("Exempelby WTP raw water pumps"));
    ASSERT_NE(project, nullptr);
    clickNode(project);
    project->setExpanded(true);
    QTreeWidgetItem* product = nullptr;
    for (QTreeWidgetItemIterator it(project); *it && !product; ++it)
        if (NodeKindOf(*it) == NodeKindProduct)
            product = *it;
    ASSERT_NE(product, nullptr);
    clickNode(product);
    expectPagesShowSelection();
    QString firstNumber;
    m_script.expect(s("DlgPartInfo"), [&](QDialog& dialog) {
        auto* grid = dialog.findChild<QTableWidget*>(s("DlgPartInfoGrid"));
        ASSERT_NE(grid, nullptr);
        ASSERT_GT(grid->rowCount(), 0);
        firstNumber = grid->item(0, 1)->text();
        test::clickButton(dialog, s("DlgPartInfoBtnPrint"));
        settle();
        dialog.accept();
    });
    chooseMenu(s("PopupTreeDisplayItems"));
    EXPECT_TRUE(m_script.done());
    settle();
    output::TReportPreview* preview = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<output::TReportPreview*>(w); p && p->isVisible())
            preview = p;
    ASSERT_NE(preview, nullptr);
    ASSERT_GE(preview->pageCount(), 1);
    EXPECT_TRUE(preview->document().pageText(0).contains(firstNumber)) << firstNumber.toStdString();
    preview->showPage(0);
    preview->close();
    settle();
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
