/*
 * Forwards progress reports to one installed display and formats the translated text first. While
 * any ProgressBatch lives, hide() only marks a pending hide. A later ShowProgress cancels it, and
 * the outermost batch's destructor carries it out.
 */
#include "core/Progress.h"

#include "core/Messages.h"
#include "core/MsgFormat.h"

#include <utility>

namespace kiro {

ProgressDisplay::~ProgressDisplay() = default;

namespace {
ProgressDisplay* g_display = nullptr;
int g_batches = 0;
bool g_hidePending = false;

void hide()
{
    if (g_batches > 0) {
        g_hidePending = true;
        return;
    }
    g_display->hideProgress();
}
} // namespace

void setProgressDisplay(ProgressDisplay* display)
{
    g_display = display;
}

void ShowProgress(const QString& format, const QVariantList& args, int position)
{
    if (!g_display)
        return;
    if (position >= 100) {
        hide();
        return;
    }
    g_hidePending = false;
    g_display->showProgress(formatMessage(MsgText(format), args), position);
}

void HideProgress()
{
    if (g_display)
        hide();
}

ProgressBatch::ProgressBatch()
{
    ++g_batches;
}

ProgressBatch::~ProgressBatch()
{
    // Only the outermost destructor brings the count to zero, and exchange also clears the pending
    // flag.
    if (--g_batches == 0 && std::exchange(g_hidePending, false) && g_display)
        g_display->hideProgress();
}

} // namespace kiro
