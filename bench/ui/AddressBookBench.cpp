// The address book with 100 000 customers from a deterministic generator
// (names with å ä ö ø æ ü ß, multi-line addresses): one keystroke in the
// search field until the list is filtered, sorting by Name with a search
// active, and opening the address database plus showing the dialog, each
// beside the bare SQLite query that a database-side search, order or read
// would run, measured in the same run (ratio_to_sql); wall and CPU time.
// Offscreen; the application object comes from the program's main.
#include "core/AppContext.h"
#include "core/Settings.h"
#include "data/FormData.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "dialogs/DlgAddr.h"
#include "support/RecordingInteraction.h"
#include "support/TestWorkspace.h"

#include <QApplication>
#include <QLineEdit>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

using namespace kiro;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCustomers = 100000;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct AddressBook {
    AddressBook()
    {
        ws.layOutDatabases();
        settings().open(ws.workIni());
        data.FormDataCreate();
        data.OpenSession();
        data.OpenSystem();
        data.OpenLang();
        data.OpenAddress();
        generate();
        data.table(s("TableCustomers")).refresh();
    }

    void generate()
    {
        const QStringList first{s("Ström"), s("Åkers"),  s("Bäck"),    s("Øster"), s("Ærø"),  s("Müller"),
                                s("Groß"),  s("Abbott"), s("Seaside"), s("Nord"),  s("Väst"), s("Lund")};
        const QStringList second{s("Pumpar AB"), s("Bruk AB"), s("Vatten"),  s("GmbH"),   s("A/S"),
                                 s("Ltd"),       s("Energi"),  s("Service"), s("Teknik"), s("Industri")};
        const QStringList countries{s("SE"), s("NO"), s("DK"), s("DE"), s("FI"), s("GB"), s("US")};
        quint32 seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        db::Connection& address = data.database(s("DatabaseAddress"));
        db::Transaction transaction(address);
        db::Query insert(address, s("INSERT INTO Customers (ID, Name, Reference, Country, Address, Commission) "
                                    "VALUES (:id, :name, :ref, :country, :address, 0)"));
        for (int i = 0; i < kCustomers; ++i) {
            insert.bindValue(s("id"), s("G%1").arg(i, 7, 10, QLatin1Char('0')));
            insert.bindValue(s("name"), first.at(int(next() % first.size())) + s(" ") +
                                            second.at(int(next() % second.size())) + s(" %1").arg(next() % 1000));
            insert.bindValue(s("ref"), first.at(int(next() % first.size())) + s(" Kontakt"));
            insert.bindValue(s("country"), countries.at(int(next() % countries.size())));
            insert.bindValue(s("address"), s("Gatan %1\n%2 Staden\nSverige").arg(next() % 200).arg(next() % 90000));
            insert.execSql();
        }
        transaction.commit();
    }

    QString file() const { return data.database(s("DatabaseAddress")).directory() + s("/database.sqlite"); }

    test::TestWorkspace ws;
    test::RecordingInteraction messages;
    TFormData data;
};

std::unique_ptr<AddressBook> g_book;

AddressBook& book()
{
    if (!g_book) {
        g_book = std::make_unique<AddressBook>();
        // Gone with the application object, whose event loop it was made in.
        qAddPostRoutine([] { g_book.reset(); });
    }
    return *g_book;
}

// The bare query through the C API: every column of the matching rows read.
// Processor time of the calling thread: the window's own thread is what the
// user waits for; work handed to another core (freeing the rows read
// before) runs beside it.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The bare query's wall time; its processor time is added to *cpu, so that on a
// loaded machine the ratio can also compare processor time with processor time.
double bareQueryMs(const QString& databaseFile, const QByteArray& sql, const QByteArray& search,
                   double* cpu = nullptr)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(databaseFile.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const auto t0 = Clock::now();
    const double c0 = cpuMs();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    if (!search.isEmpty())
        sqlite3_bind_text(st, 1, search.constData(), -1, SQLITE_TRANSIENT);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sqlite3_column_text(st, c);
        ++rows;
    }
    sqlite3_finalize(st);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (cpu)
        *cpu += cpuMs() - c0;
    sqlite3_close(db);
    benchmark::DoNotOptimize(rows);
    return ms;
}

double median(std::vector<double> runs)
{
    std::sort(runs.begin(), runs.end());
    return runs.empty() ? 0 : runs[runs.size() / 2];
}

void keystroke(benchmark::State& state, const char* text)
{
    AddressBook& b = book();
    TDlgAddr dialog(b.data);
    dialog.SetAddressKind(TDlgAddr::KindCustomers);
    const QByteArray sql = "SELECT * FROM Customers WHERE instr(upper(ID), upper(?1)) > 0 OR instr(upper(Name), "
                           "upper(?1)) > 0 OR instr(upper(Reference), upper(?1)) > 0 OR instr(upper(Country), "
                           "upper(?1)) > 0";
    std::vector<double> runs, cpu, bare, bareCpu;
    for (auto _ : state) {
        dialog.searchField()->clear();
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        dialog.searchField()->setText(s(text));
        QApplication::processEvents();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        double c = 0;
        bare.push_back(bareQueryMs(b.file(), sql, QByteArray(text), &c));
        bareCpu.push_back(c);
    }
    state.counters["median_ms"] = median(runs);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["sql_ms"] = median(bare);
    state.counters["ratio_to_sql"] = median(runs) / std::max(median(bare), 1e-6);
    state.counters["cpu_ratio_to_sql"] = median(cpu) / std::max(median(bareCpu), 1e-6);
    state.counters["shown"] = b.data.table(s("TableCustomers")).recordCount();
    state.counters["target_ms"] = 150;
    state.counters["target_ratio"] = 1.5;
}

void BM_AddressSearch_se(benchmark::State& state)
{
    keystroke(state, "se");
}
void BM_AddressSearch_ab(benchmark::State& state)
{
    keystroke(state, "ab");
}
void BM_AddressSearch_strom(benchmark::State& state)
{
    keystroke(state, "ström");
}
void BM_AddressSearch_zzz(benchmark::State& state)
{
    keystroke(state, "zzz");
}

void BM_AddressSortByNameWithSearch(benchmark::State& state)
{
    AddressBook& b = book();
    TDlgAddr dialog(b.data);
    dialog.SetAddressKind(TDlgAddr::KindCustomers);
    dialog.searchField()->setText(s("se"));
    std::vector<double> runs, cpu, bare, bareCpu;
    for (auto _ : state) {
        dialog.DlgAddrGridTitleClick(-1);
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        dialog.DlgAddrGridTitleClick(1);
        QApplication::processEvents();
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        cpu.push_back(cpuMs() - c0);
        double c = 0;
        bare.push_back(bareQueryMs(b.file(), "SELECT * FROM Customers ORDER BY Name", QByteArray(), &c));
        bareCpu.push_back(c);
    }
    state.counters["median_ms"] = median(runs);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["sql_ms"] = median(bare);
    state.counters["ratio_to_sql"] = median(runs) / std::max(median(bare), 1e-6);
    state.counters["cpu_ratio_to_sql"] = median(cpu) / std::max(median(bareCpu), 1e-6);
    state.counters["target_ratio"] = 2;
}

// Opening the address database (its three tables) and showing the dialog on
// the customers, beside the bare SELECT * of the three tables.
void BM_AddressOpenAndShow(benchmark::State& state)
{
    AddressBook& b = book();
    std::vector<double> runs, cpu, bare, bareCpu;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = cpuMs();
        b.data.OpenAddress();
        {
            TDlgAddr dialog(b.data);
            dialog.SetAddressKind(TDlgAddr::KindCustomers);
            dialog.show();
            QApplication::processEvents();
            runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            cpu.push_back(cpuMs() - c0);
        }
        double c = 0;
        bare.push_back(bareQueryMs(b.file(), "SELECT * FROM Customers", QByteArray(), &c) +
                       bareQueryMs(b.file(), "SELECT * FROM Suppliers", QByteArray(), &c) +
                       bareQueryMs(b.file(), "SELECT * FROM Sales", QByteArray(), &c));
        bareCpu.push_back(c);
    }
    state.counters["median_ms"] = median(runs);
    state.counters["cpu_ms"] = median(cpu);
    state.counters["sql_ms"] = median(bare);
    state.counters["ratio_to_sql"] = median(runs) / std::max(median(bare), 1e-6);
    state.counters["cpu_ratio_to_sql"] = median(cpu) / std::max(median(bareCpu), 1e-6);
    state.counters["target_ratio"] = 2;
}

} // namespace

BENCHMARK(BM_AddressSearch_se)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddressSearch_ab)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddressSearch_strom)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddressSearch_zzz)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddressSortByNameWithSearch)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AddressOpenAndShow)->Unit(benchmark::kMillisecond)->Iterations(5);
