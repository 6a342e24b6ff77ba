// The main window where the user waits on it, on the demonstration data,
// offscreen, with the window and every detail page built:
// - the language switch UK <-> SE (what the languages dialog's OK does),
//   beside one pass setting the very same texts on the same widgets (read
//   off them after each switch); `ratio` is switch / pass;
// - "QuickProd!" OK with four configurator items, from the OK to the last
//   product in the tree, beside storing the same four configurations on
//   those products through the store alone; `ratio` is OK / stores.
#include "app/FormMain.h"
#include "app/ui/DialogService.h"
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Dataset.h"
#include "pdb/DataPDB.h"
#include "pdb/PDB.h"
#include "pdb/Store.h"
#include "pdb/widgets/FormPartList.h"
#include "pdb/widgets/FrmQuickProd.h"
#include "pdb/widgets/PDBController.h"
#include "support/TestWorkspace.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The processor time of the process, for figures on a machine that others share.
double cpuMs()
{
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Dialogs answered by the benchmark, each by its object name (the others
// are cancelled); messages take their default button.
class BenchDialogs : public DialogService {
public:
    // The request's default code when it is non-zero, otherwise its first button, and 1 when there
    // are no buttons: buttons {4, 8} with default 0 answer 4.
    int showMessage(const MessageRequest& r) override
    {
        return r.defaultCode ? r.defaultCode : (r.buttons.isEmpty() ? 1 : r.buttons.first());
    }
    void showPlainMessage(const QString&) override {}
    QStringList chooseFiles(const FileRequest&) override { return {}; }
    // A dialog whose object name has an answer gets that function's return code; any other gets
    // Rejected. The dialog is never run modally, so nothing waits for input offscreen.
    int execDialog(QDialog& dialog) override
    {
        const auto it = answers.constFind(dialog.objectName());
        return it == answers.cend() ? int(QDialog::Rejected) : (*it)(dialog);
    }

    // Keyed by object name; inserting a name again replaces its earlier answer.
    QHash<QString, std::function<int(QDialog&)>> answers;
};

struct DemoWindow {
    DemoWindow()
    {
        // Installed before the window is built, so any dialog raised while it is constructed or
        // shown is answered here; the previous interaction is kept so that it can be restored.
        previous = setInteraction(&dialogs);
        ws.layOutDatabases(test::TestWorkspace::Projects::Demo);
        app().setCurrentUserID(QStringLiteral("ANNA"));
        main = std::make_unique<TFormMain>();
        data.FormDataCreate();
        main->attachDataModules(&data, &pdb);
        main->resize(1200, 900);
        main->show();
        QApplication::processEvents();
        // Checked only after the events have run; the exception leaves demoWindow() and the
        // benchmark that called it.
        if (!data.projectsConnected())
            throw std::runtime_error("the demonstration projects did not open");
    }
    ~DemoWindow()
    {
        // The window is closed and destroyed before the previous interaction is put back, so that
        // dialogs raised on closing still reach BenchDialogs. It must also go before data and pdb,
        // which it was attached to.
        main->close();
        main.reset();
        setInteraction(previous);
    }

    QTreeWidget& tree() { return *main->treeProject(); }

    test::TestWorkspace ws;
    BenchDialogs dialogs;
    Interaction* previous = nullptr;
    TFormData data;
    TFormDataPDB pdb;
    std::unique_ptr<TFormMain> main;
};

// Made on first use and let go before the application object.
std::unique_ptr<DemoWindow> g_window;

// Shared by both benchmarks, so the quick-products run finds the window as the language switch
// leaves it, in UK.
DemoWindow& demoWindow()
{
    if (!g_window)
        g_window = std::make_unique<DemoWindow>();
    return *g_window;
}

// --- language switch --------------------------------------------------------------

// Every text of the windows that the translation sets, read off the
// widgets; apply() sets them back in one pass.
class TextSnapshot {
public:
    // Popup menus are skipped as windows, but a window's actions are still found among its
    // children. Each setter holds the text as it was at take().
    void take()
    {
        m_setters.clear();
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(window))
                continue;
            add(window, [title = window->windowTitle()](QWidget* w) { w->setWindowTitle(title); });
            for (QObject* o : window->findChildren<QObject*>())
                takeOf(o);
        }
    }
    // Runs the setters in the order they were recorded; objects deleted since then are passed
    // over.
    void apply() const
    {
        for (const auto& set : m_setters)
            set();
    }
    // Counts setters, not texts: a tab widget gives one for all its tabs and a tree widget gives
    // two.
    int size() const { return int(m_setters.size()); }

private:
    // Wrapped in a QPointer so that a setter does nothing once its object has been deleted.
    template <class T, class F>
    void add(T* object, F set)
    {
        m_setters.push_back([p = QPointer<T>(object), set] {
            if (p)
                set(p.data());
        });
    }

    // The order of the tests matters: tree and table widgets are item views too, so they must be
    // caught before the generic item-view branch. Separators and empty actions are skipped, and
    // labels showing a pixmap are skipped because setting a text would replace it.
    void takeOf(QObject* o)
    {
        if (auto* a = qobject_cast<QAction*>(o)) {
            if (!a->isSeparator() && !a->text().isEmpty())
                add(a, [text = a->text()](QAction* x) { x->setText(text); });
        } else if (auto* b = qobject_cast<QAbstractButton*>(o)) {
            add(b, [text = b->text()](QAbstractButton* x) { x->setText(text); });
        } else if (auto* l = qobject_cast<QLabel*>(o)) {
            if (l->pixmap().isNull())
                add(l, [text = l->text()](QLabel* x) { x->setText(text); });
        } else if (auto* g = qobject_cast<QGroupBox*>(o)) {
            add(g, [text = g->title()](QGroupBox* x) { x->setTitle(text); });
        } else if (auto* tabs = qobject_cast<QTabWidget*>(o)) {
            QStringList texts;
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
            add(tabs, [texts](QTabWidget* x) {
                // Bounded by both the recorded and the current count, so a widget whose tab count
                // has changed since take() is never indexed past its end.
                for (int i = 0; i < texts.size() && i < x->count(); ++i)
                    x->setTabText(i, texts[i]);
            });
        } else if (auto* tree = qobject_cast<QTreeWidget*>(o)) {
            QStringList titles;
            for (int c = 0; c < tree->columnCount(); ++c)
                titles << tree->headerItem()->text(c);
            add(tree, [titles](QTreeWidget* x) {
                for (int c = 0; c < titles.size() && c < x->columnCount(); ++c)
                    x->headerItem()->setText(c, titles[c]);
            });
            // The captions of the nodes (the project tree's groups and items).
            std::vector<std::pair<QTreeWidgetItem*, QString>> captions;
            // Visits every item at any depth, recording only the first column's text.
            for (QTreeWidgetItemIterator it(tree); *it; ++it)
                captions.emplace_back(*it, (*it)->text(0));
            add(tree, [captions](QTreeWidget*) {
                for (const auto& [item, text] : captions)
                    item->setText(0, text);
            });
        } else if (auto* table = qobject_cast<QTableWidget*>(o)) {
            QStringList titles;
            for (int c = 0; c < table->columnCount(); ++c)
                titles << (table->horizontalHeaderItem(c) ? table->horizontalHeaderItem(c)->text() : QString());
            add(table, [titles](QTableWidget* x) {
                for (int c = 0; c < titles.size() && c < x->columnCount(); ++c)
                    if (QTableWidgetItem* h = x->horizontalHeaderItem(c))
                        h->setText(titles[c]);
            });
        } else if (auto* view = qobject_cast<QAbstractItemView*>(o); view && view->model()) {
            QStringList titles;
            for (int c = 0; c < view->model()->columnCount(); ++c)
                titles << view->model()->headerData(c, Qt::Horizontal).toString();
            // Whether setHeaderData takes effect depends on the view's model.
            add(view, [titles](QAbstractItemView* x) {
                for (int c = 0; c < titles.size() && c < x->model()->columnCount(); ++c)
                    x->model()->setHeaderData(c, Qt::Horizontal, titles[c]);
            });
        }
    }

    std::vector<std::function<void()>> m_setters;
};

void switchLanguage(DemoWindow& w, const QString& language)
{
    // The setting is stored first, then the application's and the other texts are set, and the
    // events are run so that the redraw is inside the timed span.
    settings().system().Language = language;
    w.main->SetLangApplication(language);
    w.main->SetLangOther(language);
    QApplication::processEvents();
}

void BM_LanguageSwitch(benchmark::State& state)
{
    DemoWindow& w = demoWindow();
    // A product selected: its pages are the ones on screen.
    for (QTreeWidgetItemIterator it(&w.tree()); *it; ++it) {
        if (NodeKindOf(*it) == NodeKindProduct) {
            w.tree().setCurrentItem(*it);
            break;
        }
    }
    QApplication::processEvents();
    // Each snapshot is taken just after switching to its language. The sequence ends in UK, so the
    // first timed switch to SE changes every text.
    switchLanguage(w, QStringLiteral("SE"));
    TextSnapshot se;
    se.take();
    switchLanguage(w, QStringLiteral("UK"));
    TextSnapshot uk;
    uk.take();

    std::vector<double> switches, switchesCpu;
    std::vector<double> passes, passesCpu;
    auto timed = [](std::vector<double>& wall, std::vector<double>& cpu, const std::function<void()>& work) {
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        work();
        wall.push_back(msSince(t0));
        cpu.push_back(cpuMs() - c0);
    };
    for (auto _ : state) {
        // Two timed switches per iteration, SE and then UK, so six iterations give twelve samples.
        for (const char* language : {"SE", "UK"})
            timed(switches, switchesCpu, [&] { switchLanguage(w, QString::fromLatin1(language)); });
        // The passes run with the benchmark's own timing paused; applying SE and then UK leaves
        // the window in UK, ready for the next iteration.
        state.PauseTiming();
        for (const TextSnapshot* texts : {&se, &uk})
            timed(passes, passesCpu, [&] {
                texts->apply();
                QApplication::processEvents();
            });
        state.ResumeTiming();
    }
    const double switchMs = median(switches);
    const double passMs = median(passes);
    state.counters["switch_ms"] = switchMs;
    state.counters["pass_ms"] = passMs;
    // A 300 ms switch median beside a 20 ms pass median gives 15; with no pass time the ratio is
    // 0.
    state.counters["ratio"] = passMs > 0 ? switchMs / passMs : 0;
    state.counters["switch_cpu_ms"] = median(switchesCpu);
    state.counters["pass_cpu_ms"] = median(passesCpu);
    state.counters["texts"] = se.size();
    state.counters["target_ms"] = 500;
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond)->Iterations(6);

// --- quick products ---------------------------------------------------------------

// The store's host for the comparison: a product node is selected.
class ProductSelected : public pdb::PDBStoreHost {
public:
    int selectedNodeKind() const override { return NodeKindProduct; }
};

void BM_QuickProductsOK(benchmark::State& state)
{
    DemoWindow& w = demoWindow();
    TPDBController* controller = w.main->pdbController();
    if (!controller) {
        state.SkipWithError("no configurator");
        return;
    }
    // A project of its own, selected.
    w.dialogs.answers.insert(QStringLiteral("DlgInput"), [](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("Input"))->setText(QStringLiteral("Quick bench"));
        d.accept();
        return int(QDialog::Accepted);
    });
    w.main->ProjectNewProject();
    QTreeWidgetItem* project = w.tree().currentItem();
    if (NodeKindOf(project) != NodeKindProject) {
        state.SkipWithError("no project");
        return;
    }

    // The four first items of the product database's list.
    constexpr int kItems = 4;
    // Filled in by the frmQuickProd answer while the dialog is handled; the time point is taken
    // after accept(), so the OK figure starts at the OK.
    QStringList codes;
    Clock::time_point ok;
    double okCpu = 0;
    w.dialogs.answers.insert(QStringLiteral("frmQuickProd"), [&](QDialog& d) {
        auto& quick = static_cast<TfrmQuickProd&>(d);
        quick.pages()->setCurrentIndex(TfrmQuickProd::PagePDB);
        QTableWidget* grid = quick.grid(TfrmQuickProd::PagePDB);
        codes.clear();
        // Adds the first four rows of the grid's PDB page; a shorter grid gives fewer codes, and
        // the check after the click catches it.
        for (int r = 0; r < kItems && r < grid->rowCount(); ++r) {
            grid->setCurrentCell(r, 0);
            quick.AddItem();
        }
        for (int i = 0; i < quick.selectedList()->topLevelItemCount(); ++i)
            codes << quick.selectedList()->topLevelItem(i)->text(quick.selectedList()->columnCount() - 1);
        d.accept();
        ok = Clock::now();
        okCpu = cpuMs();
        return int(QDialog::Accepted);
    });
    // A part to choose: the first one offered, as a user in a hurry does.
    w.dialogs.answers.insert(QStringLiteral("FormPartList"), [](QDialog& d) {
        // Clicks the form's OK button if there is one and returns the dialog's result, which stays
        // Rejected when nothing accepted it.
        if (auto* button = d.findChild<QPushButton*>(QStringLiteral("FormPartListBtnOK")))
            button->click();
        return d.result();
    });

    db::Dataset& products = w.data.table(QStringLiteral("TableProducts"));
    ProductSelected host;
    // Built once, on the same data modules and configurator as the window, with a host that
    // reports a product node as selected.
    pdb::PDBStore store(w.data, w.pdb, controller->configurator(), host);
    std::vector<double> oks, oksCpu;
    std::vector<double> stores, storesCpu;
    for (auto _ : state) {
        // The project is selected again on each iteration, so that the new products go under it.
        w.tree().setCurrentItem(project);
        const int before = products.recordCount();
        w.main->QuickProd1Click();
        QApplication::processEvents();
        oks.push_back(msSince(ok));
        oksCpu.push_back(cpuMs() - okCpu);
        // Exactly four new products and four codes are required; otherwise the figures would
        // compare unlike work.
        if (products.recordCount() != before + kItems || codes.size() != kItems) {
            state.SkipWithError("the products were not made");
            return;
        }

        // The same configurations stored on the products just made.
        state.PauseTiming();
        QStringList made;
        // All product IDs are walked, and the last four are taken as the products just made.
        for (products.first(); !products.eof(); products.next())
            made << products.fieldByName(QStringLiteral("ID")).asString();
        made = made.mid(made.size() - kItems);
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        // For each new product in turn, the product is located, its code set, the configurator run
        // and the result stored, so the same configurations reach the same products without the
        // dialog.
        for (int i = 0; i < kItems; ++i) {
            products.locate(QStringLiteral("ID"), made[i]);
            controller->configurator().setArtNrText(codes[i]);
            controller->configurator().PDARavova(pdb::ActArticleNumber);
            store.StorePDB(pdb::StoreFlags::updateComplete());
        }
        stores.push_back(msSince(t0));
        storesCpu.push_back(cpuMs() - c0);
        state.ResumeTiming();
    }
    const double okMs = median(oks);
    const double storeMs = median(stores);
    state.counters["ok_ms"] = okMs;
    state.counters["stores_ms"] = storeMs;
    state.counters["ratio"] = storeMs > 0 ? okMs / storeMs : 0;
    state.counters["ok_cpu_ms"] = median(oksCpu);
    state.counters["stores_cpu_ms"] = median(storesCpu);
    state.counters["target_ms"] = 500;
}
// Each iteration makes four products, so four iterations add sixteen to the project.
BENCHMARK(BM_QuickProductsOK)->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

// Called by the program's main before the application object goes.
void releaseWindowBench()
{
    // Called by main after the benchmarks, so the window and its data modules are destroyed while
    // the application object still exists.
    g_window.reset();
}
