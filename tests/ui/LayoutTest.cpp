/*
 * Walks every window of the demo main window, once in each of two languages, and finds the
 * controls whose captions are cut off. cutTexts looks at each visible child that belongs to the
 * given window and picks a width or height rule for its control type. Each cut caption goes
 * through one shared lambda, which writes a line with the place, class, object name, pixels shown
 * and needed, and the text. The test gathers these lines into a set across all windows, sorts them
 * and expects none. switchLanguage runs before forEveryWindow, so the captions measured are those
 * of the language named in each line.
 */
#include "controls/DBControls.h"
#include "dialogs/OptCurr.h"
#include "ui/EveryWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace kiro;

namespace {

class Layout : public kiro::test::DemoMainWindow {
protected:
    // Returns one line per cut caption in the window; every line starts with `where`, which tells
    // the reader the language and the window.
    QStringList cutTexts(QWidget& window, const QString& where);
};

int advance(const QWidget& w, const QString& caption)
{
    // Measures the text that shownText gives for the caption, in the widget's own font, so the
    // result is in the same pixels as the widget's geometry.
    return w.fontMetrics().horizontalAdvance(kiro::test::shownText(caption));
}

// The part of a control the user can see: its parents and the window cut
// off what lies outside them.
QRect seen(const QWidget& w)
{
    // A visible control that is wholly covered has an empty region, so this gives width 0 and any
    // caption it carries is reported.
    return w.visibleRegion().boundingRect();
}

QStringList Layout::cutTexts(QWidget& window, const QString& where)
{
    QStringList cut;
    auto report = [&](const QWidget& w, const QString& text, int need, int have) {
        // The placeholders take have before need, so a line reads "shows 110 of 124 pixels", with
        // the visible width first.
        cut << QStringLiteral("%1: %2 '%3' shows %4 of %5 pixels of \"%6\"")
                   .arg(where, QString::fromLatin1(w.metaObject()->className()), w.objectName())
                   .arg(have)
                   .arg(need)
                   .arg(text);
    };
    // findChildren is recursive and also returns widgets of separate top-level windows parented
    // here; the window() check drops those, so each is measured only under its own window's name.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        if (w->window() != &window || !w->isVisible())
            continue;
        QStyle* style = w->style();
        // The branches are tried in order and the first type that matches wins, so each widget
        // gets at most one rule.
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // Rich text is skipped because advance measures plain characters, which would not
            // match what the label draws.
            if (label->text().isEmpty() || qobject_cast<ThmDBStatic*>(label) || label->textFormat() == Qt::RichText ||
                Qt::mightBeRichText(label->text()))
                continue;
            // The margin counts on both sides and the indent counts once; a negative indent counts
            // as 0. For example, margin 2 and indent -1 give 4.
            const int margins = 2 * label->margin() + std::max(0, label->indent());
            // The room is the contents area clipped to the part that can be seen.
            const QRect room = label->contentsRect() & seen(*label);
            if (label->wordWrap()) {
                // A wrapping label gets taller rather than wider, so the height it needs at its
                // current width is compared with the visible height.
                const int height = label->heightForWidth(label->width());
                if (height > seen(*label).height())
                    report(*label, label->text(), height, seen(*label).height());
            } else if (advance(*label, label->text()) + margins > room.width()) {
                report(*label, label->text(), advance(*label, label->text()) + margins, room.width());
            } else if (label->fontMetrics().height() > room.height()) {
                report(*label, label->text(), label->fontMetrics().height(), room.height());
            }
        } else if (auto* check = qobject_cast<QCheckBox*>(w); check && !check->text().isEmpty()) {
            // sizeHint already includes the indicator and its spacing, so it is compared with the
            // visible width as it stands.
            if (check->sizeHint().width() > seen(*check).width())
                report(*check, check->text(), check->sizeHint().width(), seen(*check).width());
        } else if (auto* radio = qobject_cast<QRadioButton*>(w); radio && !radio->text().isEmpty()) {
            if (radio->sizeHint().width() > seen(*radio).width())
                report(*radio, radio->text(), radio->sizeHint().width(), seen(*radio).width());
        } else if (auto* button = qobject_cast<QPushButton*>(w); button && !button->text().isEmpty()) {
            QStyleOptionButton option;
            // The option is taken from the button so that the style's metrics match this button's
            // state.
            option.initFrom(button);
            // Need is the text, plus the style's button margin, plus the frame on both sides, plus
            // the icon width and a 4 px gap if there is an icon. For example, 60 + 6 + 2*2 + 0 =
            // 70.
            const int need = advance(*button, button->text()) +
                             style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                             2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button) +
                             (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
            // A button that is too low is reported too, but the line shows widths.
            if (need > seen(*button).width() || button->fontMetrics().height() > seen(*button).height())
                report(*button, button->text(), need, seen(*button).width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w); group && !group->title().isEmpty()) {
            // A fixed 16 px is added to the title's advance.
            const int need = advance(*group, group->title()) + 16;
            if (need > seen(*group).width())
                report(*group, group->title(), need, seen(*group).width());
        } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
            // Each tab rectangle is clipped to the visible part of the bar, so a tab scrolled out
            // of view has width 0 and is reported.
            const QRect bar = seen(*tabs);
            for (int i = 0; i < tabs->count(); ++i) {
                if (!tabs->isTabVisible(i))
                    continue;
                const QRect tab = tabs->tabRect(i) & bar;
                // PM_TabBarTabHSpace is the horizontal space the style adds around each tab's
                // text.
                const int need =
                    advance(*tabs, tabs->tabText(i)) + style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
                if (need > tab.width())
                    report(*tabs, tabs->tabText(i), need, tab.width());
            }
        } else if (auto* header = qobject_cast<QHeaderView*>(w);
                   header && header->orientation() == Qt::Horizontal && header->model()) {
            // The header margin is counted on both sides of a section.
            const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int i = 0; i < header->count(); ++i) {
                if (header->isSectionHidden(i))
                    continue;
                // The titles come straight from the model's header data and are measured without
                // shownText.
                const QString title = header->model()->headerData(i, Qt::Horizontal).toString();
                const int need = header->fontMetrics().horizontalAdvance(title) + margin;
                if (!title.isEmpty() && need > header->sectionSize(i))
                    report(*header, title, need, header->sectionSize(i));
            }
        } else if (auto* options = qobject_cast<TOptionGrid*>(w)) {
            // The option dialogs' short lists (currencies, series, units)
            // show every column and every value whole.
            for (int c = 0; c < options->columnCount(); ++c) {
                // This is the column's right edge in viewport coordinates; past the viewport
                // width, the column is cut.
                const int right = options->columnViewportPosition(c) + options->columnWidth(c);
                if (right > options->viewport()->width())
                    report(*options, options->horizontalHeaderItem(c)->text(), right, options->viewport()->width());
            }
            for (int r = 0; r < options->rowCount(); ++r)
                for (int c = 0; c < options->columnCount(); ++c) {
                    const QTableWidgetItem* item = options->item(r, c);
                    if (!item || item->text().isEmpty())
                        continue;
                    // Need is the text plus the focus frame margin and 1 px on each side.
                    const int need = options->fontMetrics().horizontalAdvance(item->text()) +
                                     2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, options) + 1);
                    if (need > options->columnWidth(c))
                        report(*options, item->text(), need, options->columnWidth(c));
                }
        } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit && !edit->hasFocus() && !edit->text().isEmpty()) {
            // A field longer than its box shows its beginning, not its end.
            const int room = edit->contentsRect().width() - 8;
            // An unfocused edit scrolls to keep its cursor in view, so a long text whose cursor is
            // not at 0 shows its end. Focused edits are skipped because the user's cursor may
            // move.
            if (edit->fontMetrics().horizontalAdvance(edit->text()) > room && edit->cursorPosition() != 0)
                cut << QStringLiteral("%1: %2 '%3' shows the end of \"%4\"")
                           .arg(where, QString::fromLatin1(edit->metaObject()->className()), edit->objectName(),
                                edit->text());
        }
    }
    return cut;
}

} // namespace

TEST_F(Layout, EveryCaptionShowsItsWholeTextInBothLanguages)
{
    // Each language gets its own set and its own expectation, so a failure names the language it
    // belongs to.
    for (const QString language : {QStringLiteral("UK"), QStringLiteral("SE")}) {
        switchLanguage(language);
        // The set drops duplicate lines, for a control reached through more than one window with
        // the same place name.
        QSet<QString> cut;
        forEveryWindow([&](QWidget& window, const QString& where) {
            for (const QString& line : cutTexts(window, language + QStringLiteral(", ") + where))
                cut.insert(line);
        });
        // Sorting keeps the failure message in the same order on every run, whatever the hash
        // order.
        QStringList sorted(cut.begin(), cut.end());
        sorted.sort();
        EXPECT_TRUE(sorted.isEmpty()) << "Texts that do not fit at the default sizes:\n"
                                      << sorted.join(QLatin1Char('\n')).toStdString();
    }
}
