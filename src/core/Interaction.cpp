/*
 * Supplies the process-wide Interaction: the service installed through setInteraction(), or a
 * fallback that writes messages to the log and answers questions without asking.
 */
#include "core/Interaction.h"

#include <QDebug>

namespace kiro {

Interaction::~Interaction() = default;

namespace {

class HeadlessInteraction final : public Interaction {
public:
    int showMessage(const MessageRequest& request) override
    {
        qWarning().noquote() << "KIRO:" << request.text;
        // Answers with the default button, else the first button, else 2, the code of a box closed
        // with its close box.
        if (request.defaultCode != 0)
            return request.defaultCode;
        return request.buttons.isEmpty() ? 2 : request.buttons.first();
    }
    void showPlainMessage(const QString& text) override { qWarning().noquote() << "KIRO:" << text; }
    QStringList chooseFiles(const FileRequest&) override { return {}; }
};

// Not owned; setInteraction() only swaps the pointer.
Interaction* g_service = nullptr;

} // namespace

Interaction& interaction()
{
    static HeadlessInteraction headless;
    return g_service ? *g_service : headless;
}

Interaction* setInteraction(Interaction* service)
{
    Interaction* previous = g_service;
    g_service = service;
    return previous;
}

} // namespace kiro
