/*
 * Builds a two-tab dialog for the project settings: the three view strings of the project tree,
 * each with its placeholder legend, and the defaults for quotation validity and new products. The
 * constructor reloads the project settings and fills the fields from settings().project(). accept
 * checks the fields in a fixed order and stops at the first bad one. Only when all pass does it
 * write them back and save. OptionsProject runs the dialog translated and calls the relabel
 * callback only after OK, so the tree is redrawn with the new strings.
 */
#include "dialogs/OptProj.h"

#include "app/ui/DialogService.h"
#include "app/ui/Translate.h"
#include "core/Messages.h"
#include "core/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kiro {

namespace {

// Widens a Latin-1 literal, one character per byte; every caption and object name in this file
// goes through it.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Creates a label owned by parent and gives it an object name, so it can be found by name like the
// other widgets.
QLabel* label(QWidget* parent, const char* text, const char* name)
{
    auto* l = new QLabel(s(text), parent);
    l->setObjectName(s(name));
    return l;
}

// Creates a named check box owned by parent, already set to the given state.
QCheckBox* check(QWidget* parent, const char* text, const char* name, bool checked)
{
    auto* c = new QCheckBox(s(text), parent);
    c->setObjectName(s(name));
    c->setChecked(checked);
    return c;
}

} // namespace

TDlgOptProj::TDlgOptProj(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(s("DlgOptProj"));
    setWindowTitle(s("Options - Project"));
    // Reload first, so the fields show what is stored rather than what this run last held.
    try {
        settings().LoadProjectSettings();
    } catch (const SettingsError&) {
        // The values the program holds are shown.
    }
    // Taken after the reload, so it holds the loaded values when loading succeeded.
    const ProjectSettings& project = settings().project();
    auto* layout = new QVBoxLayout(this);
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(s("DlgOptProjPages"));
    layout->addWidget(m_pages);

    auto* tree = new QWidget(m_pages);
    tree->setObjectName(s("DlgOptProjPageLayout"));
    auto* treeForm = new QFormLayout(tree);
    // Adds two form rows: the caption with its edit, and below it a row with an empty label
    // holding the legend. The buddy lets the caption's & shortcut focus the edit. The caption's
    // name is the edit's name plus "Label", e.g. "DlgOptProjEditProjViewLabel".
    auto addView = [&](const char* caption, const char* name, const QString& value, const char* legend,
                       const char* legendName) {
        auto* edit = new QLineEdit(value, tree);
        edit->setObjectName(s(name));
        QLabel* l = label(tree, caption, (QByteArray(name) + "Label").constData());
        l->setBuddy(edit);
        treeForm->addRow(l, edit);
        treeForm->addRow(QString(), label(tree, legend, legendName));
        return edit;
    };
    m_projectView =
        addView("&Project view string", "DlgOptProjEditProjView", project.ProjViewStr,
                "@N = project name, @C = customer name, @R = project revision number", "DlgOptProjLegendProj");
    m_productView =
        addView("P&roduct view string", "DlgOptProjEditProdView", project.ProdViewStr,
                "@N = product name, @D = product description, @Q = quantity, @T = product tag", "DlgOptProjLegendProd");
    m_accessoryView = addView("A&ccessory view string", "DlgOptProjEditAccView", project.AccViewStr,
                              "@N = accessory name, @D = accessory description, @Q = quantity, @T = accessory tag",
                              "DlgOptProjLegendAcc");
    m_pages->addTab(tree, s("Project tree &layout"));

    auto* defaults = new QWidget(m_pages);
    defaults->setObjectName(s("DlgOptProjPageDefaults"));
    auto* defaultsLayout = new QVBoxLayout(defaults);
    auto* validityRow = new QHBoxLayout;
    QLabel* validityLabel = label(defaults, "&Quotations are valid for", "DlgOptProjLblValidity");
    m_validity = new QComboBox(defaults);
    m_validity->setObjectName(s("DlgOptProjValidity"));
    // The user may type a day count that is not in the list, but typing does not insert it. accept
    // adds it in normalised form instead.
    m_validity->setEditable(true);
    m_validity->setInsertPolicy(QComboBox::NoInsert);
    // The list is stored comma-separated: "30, 60,,90" gives the items "30", "60" and "90", since
    // empty parts are skipped and spaces are trimmed.
    for (const QString& entry : project.QuotValList.split(u',', Qt::SkipEmptyParts))
        m_validity->addItem(entry.trimmed());
    // Shows the current value even when it is not among the listed items.
    m_validity->setEditText(QString::number(project.QuotValTime));
    validityLabel->setBuddy(m_validity);
    validityRow->addWidget(validityLabel);
    validityRow->addWidget(m_validity);
    validityRow->addWidget(label(defaults, "days", "DlgOptProjLblDays"));
    validityRow->addStretch();
    defaultsLayout->addLayout(validityRow);
    m_addOption =
        check(defaults, "Next product is an &additional option", "DlgOptProjCheckAddOption", project.AddOption);
    m_hidePrices =
        check(defaults, "Next product's prices are &hidden", "DlgOptProjCheckHidePrices", project.HidePrices);
    m_hideTechData = check(defaults, "Next product's &technical data is hidden", "DlgOptProjCheckHideTechData",
                           project.HideTechData);
    m_prevProdUse =
        check(defaults, "Get 'Product use' from previous product", "DlgOptProjCheckPrevProdUse", project.PrevProdUse);
    for (QCheckBox* c : {m_addOption, m_hidePrices, m_hideTechData, m_prevProdUse})
        defaultsLayout->addWidget(c);
    defaultsLayout->addStretch();
    m_pages->addTab(defaults, s("&Default values"));

    auto* box = new QDialogButtonBox(this);
    box->addButton(QDialogButtonBox::Ok)->setObjectName(s("BtnOK"));
    box->addButton(QDialogButtonBox::Cancel)->setObjectName(s("BtnCancel"));
    // QDialog::accept is virtual, so OK runs TDlgOptProj::accept and its checks.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    m_pages->setCurrentIndex(0);
    m_projectView->setFocus();
}

void TDlgOptProj::accept()
{
    // Shows the keyed message, switches to the field's tab and focuses the field. Because
    // QDialog::accept is not reached, the dialog stays open.
    auto refuse = [this](const char* key, int page, QWidget* field) {
        MsgOK(s(key));
        m_pages->setCurrentIndex(page);
        field->setFocus();
    };
    // The checks run in order: the three view strings on tab 0, then the validity on tab 1. Only
    // the first failure is reported.
    if (m_projectView->text().isEmpty())
        return refuse("14", 0, m_projectView);
    if (m_productView->text().isEmpty())
        return refuse("15", 0, m_productView);
    if (m_accessoryView->text().isEmpty())
        return refuse("16", 0, m_accessoryView);
    const QString validityText = m_validity->currentText().trimmed();
    if (validityText.isEmpty())
        return refuse("17", 1, m_validity);
    // whole is false for text that is not an integer, such as "7.5" or "abc", and that is refused.
    bool whole = false;
    const int days = validityText.toInt(&whole);
    if (!whole)
        return refuse("18", 1, m_validity);

    // "045" is kept as 45, and offered next time.
    const QString normalised = QString::number(days);
    // findText matches exactly, so the same number is never listed twice.
    if (m_validity->findText(normalised) < 0)
        m_validity->addItem(normalised);
    m_validity->setEditText(normalised);
    // Every item is saved in the combo's order, including the one just added.
    QStringList entries;
    for (int i = 0; i < m_validity->count(); ++i)
        entries << m_validity->itemText(i);

    // The held settings are overwritten before saving, so they already carry the new values if the
    // save fails and the dialog stays open.
    ProjectSettings& project = settings().project();
    project.ProjViewStr = m_projectView->text();
    project.ProdViewStr = m_productView->text();
    project.AccViewStr = m_accessoryView->text();
    project.QuotValTime = days;
    project.QuotValList = entries.join(u',');
    project.AddOption = m_addOption->isChecked();
    project.HidePrices = m_hidePrices->isChecked();
    project.HideTechData = m_hideTechData->isChecked();
    project.PrevProdUse = m_prevProdUse->isChecked();
    try {
        settings().SaveProjectSettings();
    } catch (const SettingsError& e) {
        MsgOK(QStringLiteral("Could not save settings!\n\n%s"), {e.message()});
        return;
    }
    QDialog::accept();
}

// Returns false on Cancel without calling relabelTree. An empty callback is skipped.
bool OptionsProject(const std::function<void()>& relabelTree, QWidget* parent)
{
    TDlgOptProj dialog(parent);
    TranslateForm(dialog);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return false;
    if (relabelTree)
        relabelTree();
    return true;
}

} // namespace kiro
