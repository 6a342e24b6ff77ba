#pragma once

#include "platform/picture/CurvePicture.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QSplitter;

namespace kiro {

class TFormData;
class TDBEdit;
class ThmDBStatic;

namespace db {
class FunctionLink;
} // namespace db

// The picture area of one curve: the picture scaled into it on window
// paper, or, when there is none, the cross-hatched placeholder on button-face
// paper.
class TCurveView : public QWidget {
    Q_OBJECT
public:
    explicit TCurveView(QWidget* parent = nullptr);

    void setPicture(const picture::CurvePicture& picture);
    void clear();
    bool hasPicture() const { return !m_picture.isNull(); }
    const picture::CurvePicture& picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    picture::CurvePicture m_picture;
};

// The tab "Curve" of a product: TORVA's performance curve (left) and motor
// curve, each with its ID, picture and comment, and the two preview boxes.
// The pictures are read only while the page is shown, for the product that
// is the current record of the products table, and again whenever that
// record changes.
class TCurvePage : public QWidget {
    Q_OBJECT
public:
    explicit TCurvePage(TFormData& data, QWidget* parent = nullptr);
    ~TCurvePage() override;

    // Lays the panels out after the preview boxes and fills the shown ones.
    void ViewCurve();
    // Reads the picture of a blob field of the current product; true when a
    // picture came out of it.
    bool LoadCurveImage(const QString& field, TCurveView& image);

    // The width of the performance panel remembered from the last move of
    // the splitter; negative while none was made.
    int rememberedCurveWidth() const { return m_curveWidth; }

    QWidget* performancePanel() const { return m_panelCurve; }
    QWidget* motorPanel() const { return m_panelMotor; }
    QSplitter* splitter() const { return m_splitter; }
    TCurveView* performanceView() const { return m_viewCurve; }
    TCurveView* motorView() const { return m_viewMotor; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Panel;
    QWidget* buildPanel(bool motor);
    void TabCurveChkPreviewClick();
    void TabCurveChkPreviewMotorClick();
    void TabCurveSplitterMoved();
    void layoutPanels(bool curve, bool motor);
    void fillPanel(bool motor);
    bool productViolated() const;

    TFormData& m_data;
    QSplitter* m_splitter = nullptr;
    QWidget* m_panelCurve = nullptr;
    QWidget* m_panelMotor = nullptr;
    TCurveView* m_viewCurve = nullptr;
    TCurveView* m_viewMotor = nullptr;
    QLabel* m_violatedCurve = nullptr;
    QLabel* m_violatedMotor = nullptr;
    QCheckBox* m_chkPreview = nullptr;
    QCheckBox* m_chkPreviewMotor = nullptr;
    std::unique_ptr<db::FunctionLink> m_productLink;
    int m_curveWidth = -1;
    int m_motorWidth = -1;
    bool m_laying = false;
};

} // namespace kiro
