#pragma once

#include <gtest/gtest.h>

namespace kiro {
class TFormData;
class TFormMain;
} // namespace kiro

namespace kiro::test {

// Whether the records the detail tabs are bound to are those of the tree's
// selected node: the project table stands on the node's project, the
// product table on its product (for a product, an accessory, a product
// document and their folders), the accessory and document tables on the
// node itself. Without a selected node there is nothing to check. The
// failure names the node and what each table stands on instead.
::testing::AssertionResult tablesFollowSelection(TFormMain& main, TFormData& data);

// The same as a non-fatal expectation, for use after every step of a flow.
void expectTablesOnSelection(TFormMain& main, TFormData& data);

} // namespace kiro::test
