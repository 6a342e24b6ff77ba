#pragma once

#include "core/Settings.h"

#include <QDialog>
#include <QHash>

#include <functional>
#include <memory>

class QCheckBox;
class QFontComboBox;
class QLineEdit;
class QSpinBox;
class QTabWidget;
class QTextEdit;

namespace kiro {
class TFormData;
class ThmDBGrid;
namespace db {
class DataSource;
class Dataset;
} // namespace db
} // namespace kiro

namespace kiro::output {

// "Printout selection": the template of each printout, globally, per
// product series (PrintSeries) and for external and spare products, the
// fonts of the preformatted memo fields and whether printouts open in the
// preview. PrintSeries is edited in a copy in the private directory that
// only OK writes back, in one transaction; Cancel also gives the fonts back
// that the dialog found.
class TDlgPrintSel : public QDialog {
    Q_OBJECT
public:
    // `design` opens the report designer on a template file.
    TDlgPrintSel(TFormData& data, std::function<void(const QString& file)> design, QWidget* parent = nullptr);
    ~TDlgPrintSel() override;

    // The template edits by name (txtDetQuot ...), the series grid and its copy.
    QLineEdit* templateEdit(const QString& name) const { return m_edits.value(name); }
    ThmDBGrid* seriesGrid() const { return m_grid; }
    db::Dataset* seriesCopy() const { return m_copy.get(); }
    QTextEdit* fontPreview() const { return m_preview; }

    // Reloads the printout settings from the settings file and fills the controls.
    void FormShow();
    // The font controls into the running settings, and the sample rebuilt.
    void UpdateFontPreview();
    // Asks for a template file for an edit; the choice replaces it (by its
    // name when it lies in the printout folder, see TemplateSettingValue).
    void BrowseForPath(QLineEdit* edit);
    // Opens the designer on the edit's template, completed with the printout folder.
    void DesignPrintout(QLineEdit* edit);
    // Asks for a template file for a cell of the series grid and posts it at once.
    void BrowseForSeriesCell(const QString& field);
    // On OK: every template must exist; then the settings are written and
    // the series rows stored. False keeps the dialog open.
    bool FormCloseQuery();

    void accept() override;
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void makeCopy();
    void closeCopy();
    bool saveSeries();
    void restoreFonts();

    TFormData& m_data;
    std::function<void(const QString&)> m_design;
    QTabWidget* m_tabs = nullptr;
    QHash<QString, QLineEdit*> m_edits;
    ThmDBGrid* m_grid = nullptr;
    std::unique_ptr<db::Dataset> m_copy;
    std::unique_ptr<db::DataSource> m_source;
    QFontComboBox* m_font = nullptr;
    QSpinBox* m_size = nullptr;
    QCheckBox* m_hBold = nullptr;
    QCheckBox* m_hItalic = nullptr;
    QCheckBox* m_vBold = nullptr;
    QCheckBox* m_vItalic = nullptr;
    QTextEdit* m_preview = nullptr;
    QCheckBox* m_previewPrintouts = nullptr;
    PrintoutSettings m_shown; // what FormShow found, given back by Cancel
    bool m_filling = false;
    bool m_fontChosen = false;
};

// Printout > Printout selection: the series tables get a row for every
// series first, then the dialog. True when OK stored the settings.
bool PrintoutSelection(TFormData& data, std::function<void(const QString& file)> design, QWidget* parent);

} // namespace kiro::output
