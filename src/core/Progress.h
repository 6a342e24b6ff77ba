#pragma once

#include <QString>
#include <QVariantList>

namespace kiro {

// The progress display of long operations. The main window owns the panel
// and installs itself; engine code reports through the free functions and
// never touches widgets. Main thread only.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay();
    virtual void showProgress(const QString& text, int position) = 0;
    virtual void hideProgress() = 0;
};

void setProgressDisplay(ProgressDisplay* display);

// Shows the translated, filled-in text at position 0..99; 100 or more hides
// the display. Without a display both do nothing.
void ShowProgress(const QString& format, const QVariantList& args, int position);
void HideProgress();

// Several operations in a row that each show and hide the display (a batch
// of stores) keep it shown in between: hiding it and showing it again lays
// out the status area anew for every step, which costs more than a step's
// own work. Nesting; the end of the outermost hides what was hidden meanwhile.
class ProgressBatch {
public:
    ProgressBatch();
    ~ProgressBatch();
    ProgressBatch(const ProgressBatch&) = delete;
    ProgressBatch& operator=(const ProgressBatch&) = delete;
};

} // namespace kiro
