#pragma once

#include "output/Printouts.h"

#include <QDialog>
#include <QList>
#include <QPair>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace kiro::output {

// "Printout - Documents", the compiled run's choice: the printouts of the
// Printout menu (one row per kind) and the project's and its products'
// documents, each with a Print tick. OK checks that the documents to print
// are there (message "34" names those that are not; No stays) and hands
// over what to print.
class TDlgPrintDocs : public QDialog {
    Q_OBJECT
public:
    // `printouts`: the kind and the menu caption (with its "&") of each
    // printout, in menu order.
    TDlgPrintDocs(PrintoutController& controller, const QList<QPair<int, QString>>& printouts,
                  const QList<CompiledDocument>& documents, QWidget* parent = nullptr);

    const CompiledChoice& choice() const { return m_choice; }
    void accept() override;

    // The Print column of both lists.
    static constexpr int kPrintoutPrintColumn = 1;
    static constexpr int kDocumentPrintColumn = 6;

private:
    bool FormCloseQuery();
    void tickAll(bool on);

    PrintoutController& m_controller;
    QList<QPair<int, QString>> m_printouts;
    QList<CompiledDocument> m_documents;
    QTabWidget* m_pages = nullptr;
    QTreeWidget* m_printoutList = nullptr;
    QTreeWidget* m_documentList = nullptr;
    CompiledChoice m_choice;
};

} // namespace kiro::output
