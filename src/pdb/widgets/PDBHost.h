#pragma once

#include <QString>

class QWidget;

namespace kiro {

class ThmTreeView;
class TProjectTree;

// What the configurator's tab and dialogs ask of the window they sit in. The
// main window implements it, so that the configurator never needs to know
// the main window's class.
class PDBHost {
public:
    virtual ~PDBHost() = default;

    // The window the configurator's dialogs and tool windows belong to.
    virtual QWidget* hostWindow() = 0;
    // The page of the window's page control named `name` (null when absent).
    virtual QWidget* tabSheet(const QString& name) const = 0;
    virtual ThmTreeView* treeProject() const = 0;
    virtual TProjectTree* projectTree() const = 0;
    virtual QString activeTabName() const = 0;
    // Shows a page without activating it, and activates it.
    virtual void showTab(const QString& name) = 0;
    virtual void activateTab(const QString& name) = 0;
    // While held, selecting a node moves the tree only; the detail pages
    // follow the node selected when the last hold ends.
    virtual void holdPageViews(bool hold) { (void)hold; }
};

} // namespace kiro
