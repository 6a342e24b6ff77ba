#pragma once

#include "standin/ResultSet.h"
#include "standin/Selection.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace trva {

class CurvePreview;

// The stand-in TORVA's only window: series, pump and duty point in, the
// picked impeller and motor with the performance curve out, and "Send to
// KIRO", which writes the result set and pokes its path into KIRO.
class TrvaWindow : public QDialog {
public:
    TrvaWindow(const QString& profileFile, Format format, QWidget* parent = nullptr);

    // Shows a selection handed over for editing.
    void load(const Duty& duty);
    void setStatus(const QString& text, bool fault);

private:
    void fillSizes();
    void recompute();
    void send();

    QString m_profileFile;
    QComboBox* m_series;
    QComboBox* m_size;
    QDoubleSpinBox* m_flow;
    QDoubleSpinBox* m_head;
    QDoubleSpinBox* m_temperature;
    QComboBox* m_format;
    QLabel* m_impeller;
    QLabel* m_motor;
    QLabel* m_code;
    QLabel* m_point;
    QLabel* m_status;
    CurvePreview* m_preview;
    QPushButton* m_send;
    std::optional<Pick> m_pick;
};

// Writes the set for a pick and pokes its result path into the partner
// named in the profile. Returns the result file, or empty with the reason;
// a set KIRO did not take is deleted again.
QString sendToKiro(const Pick& pick, Format format, const QString& profileFile, bool send, QString* error,
                   bool* notAnswered = nullptr);

} // namespace trva
