#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <tuple>

namespace kiro::test {

// Where a test's project database lives: a SQLite file in its directory, or
// a database on the test program's own PostgreSQL server (PgServer) that the
// directory names.
enum class Backend { Sqlite, Postgres };

inline const char* backendName(Backend b)
{
    return b == Backend::Sqlite ? "Sqlite" : "Postgres";
}

inline void PrintTo(Backend b, std::ostream* os)
{
    *os << backendName(b);
}

inline std::string backendTestName(const ::testing::TestParamInfo<Backend>& info)
{
    return backendName(info.param);
}

// "<case>_<back-end>": the case as it prints, letters and digits only.
template <typename Case>
std::string caseOnBackendTestName(const ::testing::TestParamInfo<std::tuple<Backend, Case>>& info)
{
    std::string name;
    bool gap = false;
    for (const char c : ::testing::PrintToString(std::get<1>(info.param))) {
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            gap = !name.empty();
            continue;
        }
        if (gap)
            name += '_';
        gap = false;
        name += c;
    }
    return name + '_' + backendName(std::get<0>(info.param));
}

// The same test body on every back-end. `Fixture` asks `backend()` where to
// lay out its databases.
template <typename Fixture>
class OnEachBackend : public Fixture, public ::testing::WithParamInterface<Backend> {
protected:
    Backend backend() const override { return GetParam(); }
};

// A table of cases, each run on every back-end; param() is the case.
template <typename Fixture, typename Case>
class CasesOnEachBackend : public Fixture, public ::testing::WithParamInterface<std::tuple<Backend, Case>> {
protected:
    Backend backend() const override { return std::get<0>(this->GetParam()); }
    const Case& param() const { return std::get<1>(this->GetParam()); }
};

} // namespace kiro::test

// Runs every TEST_P of `fixture` (an OnEachBackend) on SQLite and on the server.
#define KIRO_ON_EACH_BACKEND(fixture)                                                                              \
    INSTANTIATE_TEST_SUITE_P(Backends, fixture,                                                                    \
                             ::testing::Values(kiro::test::Backend::Sqlite, kiro::test::Backend::Postgres),       \
                             kiro::test::backendTestName)

// Runs every TEST_P of `fixture` (a CasesOnEachBackend) for each case on SQLite and on the server.
#define KIRO_CASES_ON_EACH_BACKEND(prefix, fixture, CaseType, ...)                                                 \
    INSTANTIATE_TEST_SUITE_P(prefix, fixture,                                                                      \
                             ::testing::Combine(::testing::Values(kiro::test::Backend::Sqlite,                     \
                                                                  kiro::test::Backend::Postgres),                  \
                                                __VA_ARGS__),                                                      \
                             kiro::test::caseOnBackendTestName<CaseType>)
