/*
 * Tests TCurvePage, which shows the current product's performance and motor curve pictures in two
 * panels of a splitter, together with warnings and preview check boxes. SetUp gives the demo pump
 * both picture blobs from sample files, points CurvePictures at the converter program, and shows
 * the page at 1000 by 600 so that widget geometry is real. Tests click the two preview boxes, edit
 * or move the product row, and process events before checking visibility, widths, pictures,
 * warnings and the written settings. TearDown resets the curve settings so that box clicks in one
 * test do not carry into the next.
 */
#include "DemoProject.h"

#include "core/IniFile.h"
#include "tree/pages/CurvePage.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QSplitter>

namespace kiro::test {
namespace {

QByteArray sample(const char* name)
{
    QFile f(QString::fromLatin1(KIRO_PICTURE_SAMPLES "/") + QString::fromLatin1(name));
    // An unreadable file gives an empty array, which SetUp's ASSERT_FALSE turns into a failure
    // naming the missing sample.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The demonstration pump with TORVA's two curves, as the stand-in draws them.
class CurvePageTest : public DemoProject {
protected:
    void SetUp() override
    {
        DemoProject::SetUp();
        picture::CurvePictures::instance().setConverterProgram(s(KIRO_CURVECONV_PROGRAM));
        m_wmf = sample("performance-es.wmf");
        m_emf = sample("motor-es.emf");
        ASSERT_FALSE(m_wmf.isEmpty());
        ASSERT_FALSE(m_emf.isEmpty());
        // TORVA is set to true, so the page starts without either warning.
        setProduct(m_pump, {{s("TORVA"), true},
                            {s("TORVA_WMF"), m_wmf},
                            {s("TORVA_WMF_ID"), s("PC-ES4A-1485")},
                            {s("TORVA_MOT"), m_emf},
                            {s("TORVA_MOT_ID"), s("MC-ZM-37-4P-50HZ")}});
        // The pump is located again so that the page, made next, starts on it as the current
        // product.
        ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_pump));
        m_page = std::make_unique<TCurvePage>(m_data);
        m_page->resize(1000, 600);
        m_page->show();
        // Lets show and layout complete before tests read sizes and visibility.
        QApplication::processEvents();
    }
    void TearDown() override
    {
        settings().curves() = CurveSettings();
        DemoProject::TearDown();
    }

    // Locates the product, puts it in edit, sets every field in the map and posts; the page is
    // expected to react to the posted row.
    void setProduct(const QString& id, const QVariantMap& values)
    {
        db::Dataset& products = t("TableProducts");
        ASSERT_TRUE(products.locate(s("ID"), id));
        ASSERT_TRUE(products.edit());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            products.fieldByName(it.key()).setValue(it.value());
        ASSERT_TRUE(products.post());
    }
    QCheckBox& box(const char* name) { return *m_page->findChild<QCheckBox*>(s(name)); }
    // isVisible is only true while the page itself is shown, so this reports the label as the user
    // would see it.
    bool warningShown(bool motor)
    {
        return m_page->findChild<QLabel*>(motor ? s("TabCurveLblViolatedMot") : s("TabCurveLblViolated"))
            ->isVisible();
    }

    QByteArray m_wmf;
    QByteArray m_emf;
    std::unique_ptr<TCurvePage> m_page;
};

TEST_F(CurvePageTest, PanelsFollowThePreviewBoxesAndTheSplitter)
{
    // performance box, motor box → panel widths (-1: "the rest"), splitter shown.
    const struct {
        bool curve, motor;
        bool curveShown, motorShown;
    } cases[] = {
        {true, true, true, true},
        {true, false, true, false},
        {false, true, false, true},
        {false, false, false, false},
    };
    QSplitter& splitter = *m_page->splitter();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "performance " << c.curve << " motor " << c.motor);
        // Each box is clicked only when its state differs, so the page's click handling runs just
        // as it would for a user.
        if (box("TabCurveChkPreview").isChecked() != c.curve)
            box("TabCurveChkPreview").click();
        if (box("TabCurveChkPreviewMotor").isChecked() != c.motor)
            box("TabCurveChkPreviewMotor").click();
        QApplication::processEvents();
        EXPECT_EQ(m_page->performancePanel()->isVisible(), c.curveShown);
        EXPECT_EQ(m_page->motorPanel()->isVisible(), c.motorShown);
        EXPECT_EQ(m_page->performanceView()->hasPicture(), c.curveShown);
        EXPECT_EQ(m_page->motorView()->hasPicture(), c.motorShown);
        // handle(1) is the handle between the two panels; it is visible only when both curves are
        // shown.
        EXPECT_EQ(splitter.handle(1)->isVisible(), c.curveShown && c.motorShown) << "the splitter only between two";
        if (c.curveShown != c.motorShown) {
            QWidget* shown = c.curveShown ? m_page->performancePanel() : m_page->motorPanel();
            EXPECT_EQ(shown->width(), splitter.width()) << "one curve fills the tab";
        }
        if (c.curveShown && c.motorShown) {
            EXPECT_EQ(splitter.handleWidth(), 3);
            // The tolerance of 1 absorbs the odd pixel when the width minus the 3-pixel handle is
            // odd.
            EXPECT_NEAR(m_page->performancePanel()->width(), (splitter.width() - 3) / 2, 1)
                << "half the tab until the splitter was moved";
        }
    }

    // The user's splitter position is kept through a change of the boxes.
    box("TabCurveChkPreview").click();
    box("TabCurveChkPreviewMotor").click();
    QApplication::processEvents();
    // 300 for the performance panel and the rest minus the 3-pixel handle for the motor panel.
    splitter.setSizes({300, splitter.width() - 303});
    // setSizes does not report a move, so the signal a drag would send is emitted by hand for the
    // page to remember the width.
    emit splitter.splitterMoved(300, 1);
    EXPECT_EQ(m_page->rememberedCurveWidth(), 300);
    // Turning the motor curve off and on again must restore the remembered 300, not the even
    // split.
    box("TabCurveChkPreviewMotor").click();
    box("TabCurveChkPreviewMotor").click();
    QApplication::processEvents();
    EXPECT_EQ(m_page->performancePanel()->width(), 300);
}

TEST_F(CurvePageTest, PreviewBoxesAreWrittenToTheSettingsWhenClicked)
{
    EXPECT_TRUE(box("TabCurveChkPreview").isChecked());
    EXPECT_TRUE(box("TabCurveChkPreviewMotor").isChecked());
    box("TabCurveChkPreviewMotor").click();
    // A fresh IniFile reads the file on disk, showing the click was written at once rather than
    // only held in memory.
    IniFile ini(m_ws.workIni());
    EXPECT_EQ(ini.readString(s("Curves"), s("PreviewCurveMotor"), s("?")), s("0"));
    EXPECT_FALSE(settings().curves().PreviewCurveMotor);
    box("TabCurveChkPreview").click();
    EXPECT_EQ(IniFile(m_ws.workIni()).readString(s("Curves"), s("PreviewCurve"), s("?")), s("0"));

    // A page made later starts from what was written.
    settings().LoadCurveSettings();
    TCurvePage later(m_data);
    EXPECT_FALSE(later.findChild<QCheckBox*>(s("TabCurveChkPreview"))->isChecked());
    EXPECT_FALSE(later.findChild<QCheckBox*>(s("TabCurveChkPreviewMotor"))->isChecked());
}

TEST_F(CurvePageTest, WarningOnlyOverAPictureOfAProductWhoseSelectionWasViolated)
{
    // product TORVA flag, blobs → picture shown and warning per panel.
    const struct {
        const char* name;
        bool torva;
        QByteArray wmf, emf;
        bool curve, motor;
    } cases[] = {
        {"as TORVA made it", true, m_wmf, m_emf, true, true},
        {"violated", false, m_wmf, m_emf, true, true},
        {"violated, only a motor curve", false, QByteArray(), m_emf, false, true},
        {"violated, curves that are no pictures", false, QByteArray("not a picture"), m_wmf.left(60), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TORVA false marks the selection as violated. The last case stores bytes that are no
        // picture, including a 60-byte piece of the WMF in the motor field, so neither panel shows
        // a picture or a warning.
        setProduct(m_pump, {{s("TORVA"), c.torva}, {s("TORVA_WMF"), c.wmf}, {s("TORVA_MOT"), c.emf}});
        QApplication::processEvents();
        EXPECT_EQ(m_page->performanceView()->hasPicture(), c.curve);
        EXPECT_EQ(m_page->motorView()->hasPicture(), c.motor);
        EXPECT_EQ(warningShown(false), c.curve && !c.torva);
        EXPECT_EQ(warningShown(true), c.motor && !c.torva);
        // The performance view uses the Base role while it holds a picture and the Button role for
        // the placeholder.
        EXPECT_EQ(m_page->performanceView()->backgroundRole(), c.curve ? QPalette::Base : QPalette::Button);
    }
}

TEST_F(CurvePageTest, FollowsTheCurrentProductAndReadsOnlyWhileShown)
{
    EXPECT_TRUE(m_page->performanceView()->hasPicture());
    // m_option has no curves, so moving the cursor to it must clear the pictures and the warning.
    ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_option));
    EXPECT_FALSE(m_page->performanceView()->hasPicture()) << "a product without curves shows the placeholder";
    EXPECT_FALSE(warningShown(false));

    // Hidden, the page reads nothing; shown again, it shows the current product.
    m_page->hide();
    const int before = picture::CurvePictures::instance().conversions();
    // The cache is cleared while hidden, so any read now would need a new conversion and raise the
    // count checked next.
    picture::CurvePictures::instance().clearCache();
    ASSERT_TRUE(t("TableProducts").locate(s("ID"), m_pump));
    EXPECT_EQ(picture::CurvePictures::instance().conversions(), before);
    // Shown again, the page must read the current product, which is the pump again.
    m_page->show();
    QApplication::processEvents();
    EXPECT_TRUE(m_page->performanceView()->hasPicture());
    EXPECT_TRUE(m_page->motorView()->hasPicture());
}

} // namespace
} // namespace kiro::test
