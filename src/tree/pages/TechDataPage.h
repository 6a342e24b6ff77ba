#pragma once

#include <QWidget>

#include <memory>

class QSplitter;
class QToolButton;
class QPushButton;

namespace kiro {

class TFormData;
class ThmDBGrid;
class ThmDBStatic;
class TDBNavigator;
class TDBMemo;

namespace db {
class Field;
class FunctionLink;
} // namespace db

// The tabs "Technical Data - Product" and "Technical Data - Accessory": the
// item's supplier data and use, its curve comments, its technical
// properties with values and units, the selection comments and the user's
// own comments. Everything shown is the current record of the data
// module's tables. The property grid keeps the cursor on the cells a row
// kind allows (TechDataRules). What belongs to the window (item number
// information, the unit options, the use dialogs' language) is asked for
// through signals.
class TTechDataPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Product, Accessory };

    TTechDataPage(TFormData& data, Kind kind, QWidget* parent = nullptr);
    ~TTechDataPage() override;

    Kind kind() const { return m_kind; }
    ThmDBGrid* propertyGrid() const { return m_grid; }
    ThmDBGrid* commentGrid() const { return m_comments; }
    TDBNavigator* navigator() const { return m_navigator; }

    // The cell rules of a click or key on a property cell (hmOnBeforeEditing).
    bool GridSpecHMOnBeforeEditing(const db::Field& field, int column);
    // Moves the cursor to the column the current row allows; re-entry is
    // kept out by the grid's Tag.
    void applyCursorColumn();
    // The insert button of the navigator: asks for the property's name.
    void NavSpecClick(int button);
    // The selection comment column as wide as its grid.
    void PanSelCommResize();

    // The language of the use dialogs (the window's language setting).
    void setLanguageProvider(std::function<QString()> provider) { m_language = std::move(provider); }

signals:
    // "Item number info ..." (tag 0 product, 1 accessory).
    void itemInfoRequested(int tag);
    // The unit title of the property grid.
    void unitOptionsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildLeft();
    QWidget* buildRight();
    QWidget* buildLower();
    QWidget* useField(const QString& name, const QString& field, QToolButton*& button, QWidget* parent);
    void showPumpedLiquid();
    void fitPropertyColumn();

    TFormData& m_data;
    Kind m_kind;
    QString m_prefix;
    ThmDBGrid* m_grid = nullptr;
    ThmDBGrid* m_comments = nullptr;
    TDBNavigator* m_navigator = nullptr;
    ThmDBStatic* m_pumpLiq = nullptr;
    std::unique_ptr<db::FunctionLink> m_techLink;
    std::function<QString()> m_language;
};

} // namespace kiro
