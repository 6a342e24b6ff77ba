/*
 * Tests the message dialog and the Msg functions: the order, names, captions and position of the
 * buttons, the default answer, the width and height rules, the close box, translation lookup with
 * its fallbacks, and format errors. TearDown clears the message lookup and the active language,
 * which persist between tests. A parameterised suite runs each Msg function with its button set
 * and answers by pressing Return.
 */
#include "app/ui/Msg.h"
#include "core/Messages.h"
#include "core/MsgFormat.h"
#include "support/ScriptedInteraction.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiro;
using kiro::test::ScriptedInteraction;

namespace {

class MsgDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The lookup and the language persist between tests, so both are reset after each one.
        setMessageLookup({});
        SetActiveLanguage({});
    }
};

struct ShortcutCase {
    const char* name;
    // A Msg function that takes a message key and its arguments, and returns the code of the
    // chosen button.
    int (*call)(const QString&, const QVariantList&);
    QList<int> buttons;
    // The code that Return must answer with.
    int defaultCode;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ShortcutCase& c, std::ostream* os)
{
    *os << c.name;
}

class MsgShortcutTest : public ::testing::TestWithParam<ShortcutCase> {};

} // namespace

TEST_P(MsgShortcutTest, ButtonsLeftToRightWithDefaultAnsweringReturn)
{
    const ShortcutCase& c = GetParam();
    ScriptedInteraction script;
    script.expect(QStringLiteral("DlgMsg"), [&](QDialog& d) {
        auto& msg = dynamic_cast<TDlgMsg&>(d);
        ASSERT_EQ(msg.buttons().size(), c.buttons.size());
        for (int i = 0; i < c.buttons.size(); ++i) {
            QPushButton* b = msg.buttons().at(i);
            EXPECT_EQ(b->objectName(), TDlgMsg::buttonName(c.buttons.at(i)));
            // Buttons are 75 px wide with a 5 px gap, starting at x 5, so the third one spans 165
            // to 240.
            EXPECT_EQ(b->geometry(), QRect(5 + 80 * i, 5, 75, 25));
        }
        ASSERT_NE(msg.defaultButton(), nullptr);
        EXPECT_EQ(msg.defaultButton()->objectName(), TDlgMsg::buttonName(c.defaultCode));
        // Return presses the default button, so the call must return the default code.
        QTest::keyClick(&msg, Qt::Key_Return);
    });
    EXPECT_EQ(c.call(QStringLiteral("Question?"), {}), c.defaultCode);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, MsgShortcutTest,
                         ::testing::Values(ShortcutCase{"OK", &MsgOK, {1}, 1},
                                           ShortcutCase{"YesNo", &MsgYesNo, {6, 7}, 6},
                                           ShortcutCase{"NoYes", &MsgNoYes, {6, 7}, 7},
                                           ShortcutCase{"YesNoCancel", &MsgYesNoCancel, {6, 7, 2}, 6},
                                           ShortcutCase{"NoYesCancel", &MsgNoYesCancel, {6, 7, 2}, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MsgDialogTest, WidthFollowsTheButtonRow)
{
    struct Case {
        QList<int> codes;
        int width;
    };
    // A row of n buttons ends at 80 * n. The dialog is that plus 10 px, but never less than 290.
    const Case cases[] = {
        {{1}, 290},
        {{6, 7, 2}, 290},        // ends at 240: fits the design width
        {{6, 7, 2, 8}, 330},     // ends at 320: widened to 330
        {{6, 7, 2, 8, 10}, 410}, // ends at 400
    };
    for (const Case& c : cases) {
        TDlgMsg dialog;
        dialog.setup(QString(), QStringLiteral("text"), c.codes, 1);
        EXPECT_EQ(dialog.width(), c.width) << c.codes.size() << " buttons";
    }
}

TEST_F(MsgDialogTest, ALongMessageMakesTheBoxTallerInsteadOfScrolling)
{
    // A long path with no line breaks makes the text wrap.
    const QString path = QStringLiteral("/srv/projects/shared/quotations/2027/database directory of the sales office/");
    const QString cases[] = {
        QStringLiteral("Short."),
        QStringLiteral("The project tables of the server database %1 are replaced by those of:\n%1\n\nThe project "
                       "database file itself is not changed. Continue?")
            .arg(path),
        QStringLiteral("line\n").repeated(20) + QStringLiteral("Continue?"),
    };
    for (const QString& text : cases) {
        TDlgMsg dialog;
        dialog.setup(QString(), text, {MsgCodeYes, MsgCodeNo}, MsgCodeNo);
        dialog.show();
        QApplication::processEvents();
        auto* message = dialog.findChild<QPlainTextEdit*>(QStringLiteral("DlgMsgMessage"));
        ASSERT_NE(message, nullptr);
        // A scroll bar maximum of 0 means that all of the text fits without scrolling.
        EXPECT_EQ(message->verticalScrollBar()->maximum(), 0) << text.toStdString();
        EXPECT_GE(dialog.height(), TDlgMsg::DesignHeight);
        // Only the height grows; the width stays at the design width.
        EXPECT_EQ(dialog.width(), TDlgMsg::DesignWidth);
    }
    TDlgMsg shortOne;
    shortOne.setup(QString(), QStringLiteral("Short."), {MsgCodeOK}, MsgCodeOK);
    EXPECT_EQ(shortOne.height(), TDlgMsg::DesignHeight) << "a short message keeps the designed box";
}

TEST_F(MsgDialogTest, ButtonNamesAndCaptions)
{
    TDlgMsg dialog;
    // 42 is not a known code, and 99 matches no button.
    dialog.setup(QString(), QString(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 42}, 99);
    // A code without a known button is named Btn followed by the number, and its caption is empty.
    const QStringList names = {"BtnOK", "BtnCancel", "BtnAbort",   "BtnRetry",    "BtnIgnore", "BtnYes",
                               "BtnNo", "BtnAll",    "BtnNoToAll", "BtnYesToAll", "Btn42"};
    ASSERT_EQ(dialog.buttons().size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(dialog.buttons().at(i)->objectName(), names.at(i));
    EXPECT_EQ(dialog.buttons().at(8)->text(), QStringLiteral("No to all"));
    EXPECT_EQ(dialog.buttons().at(9)->text(), QStringLiteral("Yes to all"));
    EXPECT_TRUE(dialog.buttons().at(10)->text().isEmpty());
    EXPECT_EQ(dialog.defaultButton(), nullptr) << "no button has the default code";
}

TEST_F(MsgDialogTest, CloseBoxAnswersCancelWhateverTheButtons)
{
    ScriptedInteraction script;
    // Closing the box answers Cancel even though there is no Cancel button.
    script.expect(QStringLiteral("DlgMsg"), [](QDialog& d) { d.close(); });
    EXPECT_EQ(MsgYesNo(QStringLiteral("Really?")), MsgCodeCancel);
}

TEST_F(MsgDialogTest, TranslationLookupAndFallbacks)
{
    QStringList languagesAsked;
    // The lookup records each language it is asked for. It answers one key, gives an empty text
    // for another, throws for a third, and finds no row for the rest.
    setMessageLookup([&](const QString& key, const QString& lang) -> std::optional<QString> {
        languagesAsked << lang;
        if (key == QLatin1String("19"))
            return QStringLiteral("Factor for %s: %d");
        if (key == QLatin1String("empty"))
            return QString();
        if (key == QLatin1String("broken"))
            throw std::runtime_error("table closed");
        return std::nullopt;
    });

    EXPECT_EQ(MsgText(QStringLiteral("19")), QStringLiteral("Factor for %s: %d"));
    // With no language set, the lookup is asked for UK.
    EXPECT_EQ(languagesAsked.value(0), QStringLiteral("UK")) << "no language set yet";
    EXPECT_EQ(MsgText(QStringLiteral("55")), QStringLiteral("55")) << "a key without a row shows itself";
    EXPECT_EQ(MsgText(QStringLiteral("broken")), QStringLiteral("broken")) << "lookup errors are ignored";
    EXPECT_EQ(MsgText(QStringLiteral("empty")), QString()) << "an empty translation stays empty";

    // After SetActiveLanguage, lookups ask for the new language.
    SetActiveLanguage(QStringLiteral("SE"));
    MsgText(QStringLiteral("19"));
    EXPECT_EQ(languagesAsked.last(), QStringLiteral("SE"));

    ScriptedInteraction script;
    script.expect(QStringLiteral("DlgMsg"), [](QDialog& d) {
        EXPECT_EQ(dynamic_cast<TDlgMsg&>(d).messageText(), QString());
        d.accept();
    });
    // An empty translation opens the dialog with an empty text.
    MsgOK(QStringLiteral("empty"));
    script.expectMessage(QStringLiteral("Factor for A1: 3"), MsgCodeOK);
    // The %s and %d in the translated text are filled from the arguments in order.
    MsgOK(QStringLiteral("19"), {QStringLiteral("A1"), 3});
}

TEST_F(MsgDialogTest, ArgumentsThatDoNotFitShowNoDialog)
{
    ScriptedInteraction script; // any dialog would fail the test
    // A %s with no argument throws FormatError before any dialog opens, and so does a %d given a
    // string.
    EXPECT_THROW(MsgOK(QStringLiteral("Could not open table '%s'!")), FormatError);
    EXPECT_THROW(MsgOK(QStringLiteral("%d rows"), {QStringLiteral("many")}), FormatError);
    EXPECT_TRUE(script.messages().isEmpty());
}
