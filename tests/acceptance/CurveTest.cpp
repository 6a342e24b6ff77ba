#include "app/FormMain.h"
#include "controls/ThmDBGrid.h"
#include "core/Messages.h"
#include "data/FormData.h"
#include "data/TechDataRules.h"
#include "db/Dataset.h"
#include "db/Query.h"
#include "support/UserSession.h"
#include "tree/NodeInfo.h"
#include "tree/ThmTreeView.h"
#include "tree/TreeFunctions.h"
#include "tree/pages/CurvePage.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace kiro::test {
namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// The demonstration's district heating pump, selected in TORVA: curves and
// technical values from TORVA.
const char* const kTorvaPump = "202608241330382861482DE3000000116";

class CurveTest : public UserSession {
protected:
    db::Dataset& techData() { return data().table(s("TableProdTechData")); }
    ThmDBGrid& grid() { return *widgetAs<ThmDBGrid>(s("TabTechProdGridSpec")); }

    void selectTorvaPump()
    {
        QTreeWidgetItem* node = FindNodeByKindAndID(*main().treeProject(), NodeKindProduct, s(kTorvaPump));
        ASSERT_NE(node, nullptr);
        clickNode(node);
    }
    QVariant stored(const char* table, const QString& id, const char* field)
    {
        db::Query q(data().database(s("DatabaseProjects")),
                    s("SELECT \"%1\" FROM \"%2\" WHERE ID = ?").arg(s(field), s(table)));
        q.bindValue(0, id);
        q.open();
        return q.eof() ? QVariant() : q.field(0).value();
    }
    int torvaLogEntries()
    {
        db::Query q(data().database(s("DatabaseProjects")),
                    s("SELECT COUNT(*) FROM ProdLog WHERE ParentID = ? AND Source = 'TORVA' AND "
                      "Description = 'TORVA techdata violated'"));
        q.bindValue(0, s(kTorvaPump));
        q.open();
        return q.field(0).asInteger();
    }
    // Types into the value cell of a property's row; the editor stays open
    // unless `enter` ends it.
    void typeValue(const QString& property, const QString& value, bool enter)
    {
        ASSERT_TRUE(techData().locate(s("Property"), property)) << property.toStdString();
        const int row = grid().gridModel()->currentRow();
        if (enter) {
            typeIntoCell(grid(), row, s("Value"), value);
            return;
        }
        grid().setFocus();
        grid().setCurrentIndex(grid().model()->index(row, ProductTechColumns().value));
        QTest::keyClick(&grid(), value.at(0).toLatin1());
        QLineEdit* editor = openEditor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, value.mid(1));
    }
    QLineEdit* openEditor()
    {
        for (QLineEdit* each : grid().findChildren<QLineEdit*>())
            if (each->isVisible())
                return each;
        return nullptr;
    }
    void answer30(int code) { m_script.expectMessage(s("30"), code); }
    void giveReason(const QString& reason)
    {
        m_script.expect(s("DlgInput"), [reason](QDialog& d) {
            d.findChild<QLineEdit*>(s("Input"))->setText(reason);
            d.accept();
        });
    }
    void withholdReason()
    {
        m_script.expect(s("DlgInput"), [](QDialog& d) { d.reject(); });
    }
    bool warningShown()
    {
        auto* label = main().findChild<QLabel*>(s("TabCurveLblViolated"));
        return label && label->isVisible();
    }
};

// A salesperson looks at the curves of a pump TORVA selected, changes one
// of TORVA's values, leaves it for the next column and gives a reason: the
// product's log has it and the curves say the selection was departed from.
TEST_F(CurveTest, ChangingATorvaValueIsLoggedAndMarksTheCurves)
{
    selectTorvaPump();
    clickTab(s("TabCurve"));
    expectPagesShowSelection();
    auto* page = main().findChild<TCurvePage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->performanceView()->hasPicture()) << "the demonstration's performance curve";
    EXPECT_TRUE(page->motorView()->hasPicture()) << "the demonstration's motor curve";
    EXPECT_FALSE(warningShown());
    EXPECT_FALSE(widgetAs<QLabel>(s("TabCurveDataCurveID"))->text().isEmpty());
    shot(s("curves"));

    clickTab(s("TabTechProd"));
    expectPagesShowSelection();
    // The pumped liquid is looked at and left as it is.
    m_script.expect(s("dlgPumpLiq"), [](QDialog& d) {
        if (const QString folder = qEnvironmentVariable("KIRO_SHOTS"); !folder.isEmpty())
            d.grab().save(folder + s("/liquid-dialog.png"));
        kiro::test::clickButton(d, s("BtnCancel"));
    });
    clickButton(s("TabTechProdBtnPumpLiq"));
    EXPECT_TRUE(m_script.done());
    expectPagesShowSelection();
    ASSERT_TRUE(techData().locate(s("Property"), s("Head")));
    const QString head = techData().fieldByName(s("ID")).asString();
    typeValue(s("Head"), s("52"), false);
    answer30(MsgCodeYes);
    giveReason(s("Customer asks for 52 m reserve"));
    QTest::keyClick(openEditor(), Qt::Key_Tab);
    settle();
    EXPECT_TRUE(m_script.done());
    EXPECT_NE(techData().fieldByName(s("ID")).asString(), head) << "the cursor went on to the next row";
    EXPECT_EQ(stored("ProdTechData", head, "Value").toString(), s("52"));
    EXPECT_FALSE(stored("ProdTechData", head, "TORVA").toBool());
    EXPECT_FALSE(stored("Products", s(kTorvaPump), "TORVA").toBool());
    EXPECT_EQ(torvaLogEntries(), 1);
    expectPagesShowSelection();

    clickTab(s("TabCurve"));
    expectPagesShowSelection();
    EXPECT_TRUE(page->performanceView()->hasPicture());
    EXPECT_TRUE(warningShown()) << "TORVA selection is violated!";
    shot(s("curves-violated"));
    const auto* info = NodeInfoAs<TProdInfo>(selectedNode());
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->TORVA) << "the tree's node no longer shows TORVA's image";
}

// The three places of the watch, each with the three answers, on rows of
// the TORVA pump: what is stored, whether TORVA's flags stay, what is
// logged and whether the user got where they were going.
TEST_F(CurveTest, WatchPlacesAndAnswers)
{
    enum class Place { Row, Column, Tab };
    enum class Answer { No, Reason, NoReason, ReasonButNoLog };
    const struct Case {
        const char* property;
        Place place;
        Answer answer;
        bool keepsTyped; // stored: what was typed, else TORVA's value
        bool torvaKept;
        bool moved;
    } cases[] = {
        {"Flow", Place::Row, Answer::No, false, true, false},
        {"Head", Place::Row, Answer::Reason, true, false, true},
        {"Efficiency", Place::Row, Answer::NoReason, true, true, true},
        {"PowerShaft", Place::Column, Answer::No, false, true, true},
        {"PowerMotor", Place::Column, Answer::Reason, true, false, true},
        {"Speed", Place::Column, Answer::NoReason, false, true, false},
        {"NPSHr", Place::Column, Answer::ReasonButNoLog, false, true, false},
        {"LiquidTemp", Place::Tab, Answer::No, false, true, false},
        {"Density", Place::Tab, Answer::Reason, true, false, true},
        {"Viscosity", Place::Tab, Answer::NoReason, false, true, false},
    };
    selectTorvaPump();
    clickTab(s("TabTechProd"));
    db::Dataset& products = data().table(s("TableProducts"));
    db::Connection& projects = data().database(s("DatabaseProjects"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        // Each case starts from a product as TORVA made it.
        if (!products.fieldByName(s("TORVA")).asBoolean()) {
            ASSERT_TRUE(products.edit());
            products.fieldByName(s("TORVA")).setValue(true);
            ASSERT_TRUE(products.post());
        }
        if (activeTab() != s("TabTechProd"))
            clickTab(s("TabTechProd"));
        ASSERT_TRUE(techData().locate(s("Property"), s(c.property)));
        const QString id = techData().fieldByName(s("ID")).asString();
        const QString torvaValue = techData().fieldByName(s("TORVAValue")).asString();
        const int logs = torvaLogEntries();
        const QString typed = s("777");

        if (c.place == Place::Tab)
            m_script.expectMessage(s("Save changed value in technical data?"), MsgCodeYes);
        answer30(c.answer == Answer::No ? MsgCodeNo : MsgCodeYes);
        if (c.answer == Answer::Reason || c.answer == Answer::ReasonButNoLog)
            giveReason(s("Site measurement"));
        else if (c.answer == Answer::NoReason)
            withholdReason();
        if (c.answer == Answer::ReasonButNoLog) {
            db::Query(projects, s("CREATE TEMP TRIGGER refuse_log BEFORE INSERT ON ProdLog "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"))
                .execSql();
            m_script.expectMessage(s("Failed to add entry to log!"), MsgCodeOK);
        }

        bool moved = false;
        switch (c.place) {
        case Place::Row: {
            typeValue(s(c.property), typed, true);
            QTest::keyClick(&grid(), Qt::Key_Down);
            settle();
            moved = techData().fieldByName(s("ID")).asString() != id;
            break;
        }
        case Place::Column:
            typeValue(s(c.property), typed, false);
            QTest::keyClick(openEditor(), Qt::Key_Tab);
            settle();
            moved = grid().currentColumn() != ProductTechColumns().value ||
                techData().fieldByName(s("ID")).asString() != id;
            break;
        case Place::Tab:
            // Typed and, with the editor still open, off to the curves. The
            // earlier cases' dialogs have left the window without a focus
            // widget, as a result arriving from TORVA finds it: the editor
            // gets no focus change that would hand its text over.
            typeValue(s(c.property), typed, false);
            clickTab(s("TabCurve"));
            moved = activeTab() != s("TabTechProd");
            break;
        }
        EXPECT_TRUE(m_script.done());
        if (c.answer == Answer::ReasonButNoLog)
            db::Query(projects, s("DROP TRIGGER refuse_log")).execSql();

        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(stored("ProdTechData", id, "Value").toString(), c.keepsTyped ? typed : torvaValue);
        EXPECT_EQ(stored("ProdTechData", id, "TORVA").toBool(), c.torvaKept);
        EXPECT_EQ(stored("Products", s(kTorvaPump), "TORVA").toBool(), c.torvaKept);
        EXPECT_EQ(torvaLogEntries(), logs + (c.torvaKept ? 0 : 1));
        // A refused leaving keeps the edit; the user takes it back.
        if (techData().state() != db::DatasetState::Browse)
            techData().cancel();
        expectPagesShowSelection();
    }

    // A TORVA value the configurator owns (PDB set) is changed without a
    // question.
    ASSERT_TRUE(techData().locate(s("Property"), s("PressureMax")));
    const QString id = techData().fieldByName(s("ID")).asString();
    ASSERT_TRUE(techData().edit());
    techData().fieldByName(s("PDB")).setValue(true);
    techData().fieldByName(s("Value")).setValue(s("25"));
    ASSERT_TRUE(techData().next()) << "no question, the move is made";
    EXPECT_EQ(stored("ProdTechData", id, "Value").toString(), s("25"));
    EXPECT_TRUE(stored("ProdTechData", id, "TORVA").toBool());
    expectPagesShowSelection();
}

} // namespace
} // namespace kiro::test
