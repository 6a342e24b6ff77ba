// The Word quotation: bookmarks of the main part, its headers and footers
// take the header places; table 1's ListStart row takes the first product
// and copies of it the others and the total.

#include "output/ExportError.h"
#include "output/OfficePackage.h"
#include "output/QuotationExport.h"

#include <QHash>
#include <QString>

#include <array>
#include <cstring>

namespace kiro {

namespace {

using pugi::xml_node;

// Children of w:rPr in the order the schema requires; Word refuses a file
// whose run properties stand in another order.
const char* const kRunPropertyOrder[] = {
    "w:rStyle", "w:rFonts",  "w:b",        "w:bCs",     "w:i",        "w:iCs",   "w:caps",    "w:smallCaps",
    "w:strike", "w:dstrike", "w:outline",  "w:shadow",  "w:emboss",   "w:imprint", "w:noProof", "w:snapToGrid",
    "w:vanish", "w:webHidden", "w:color",  "w:spacing", "w:w",        "w:kern",  "w:position", "w:sz",
    "w:szCs",   "w:highlight", "w:u",      "w:effect",  "w:bdr",      "w:shd",   "w:fitText", "w:vertAlign",
    "w:rtl",    "w:cs",      "w:em",       "w:lang",    "w:eastAsianLayout", "w:specVanish", "w:oMath",
};

// Position in kRunPropertyOrder by linear search: "w:b" gives 2, "w:color" 18, "w:sz" 23; unknown
// names get 1000 and sort last.
int runPropertyRank(const char* name)
{
    int rank = 0;
    for (const char* known : kRunPropertyOrder) {
        if (std::strcmp(known, name) == 0)
            return rank;
        ++rank;
    }
    return 1000; // w:rPrChange and the like come last
}

// Puts a fresh child into w:rPr at its place in the schema order.
xml_node setRunProperty(xml_node rPr, const char* name)
{
    // Every existing child of that name is removed first, so the run keeps exactly one.
    while (xml_node old = rPr.child(name))
        rPr.remove_child(old);
    const int rank = runPropertyRank(name);
    // Inserted before the first element ranked higher: into rFonts, sz a new w:b (2) lands between
    // rFonts (1) and sz (23); non-element nodes are passed over.
    for (xml_node c = rPr.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && runPropertyRank(c.name()) > rank)
            return rPr.insert_child_before(name, c);
    }
    // Nothing ranks higher, so it goes last.
    return rPr.append_child(name);
}

// Formatting fillRun applies: the template's run properties plus optional bold and colour
// overrides.
struct RunStyle {
    xml_node rPr;          // copied into each run, may be empty
    const char* color = nullptr; // hex, or none for automatic
    bool bold = false;
};

// One run holding the text: line breaks become w:br, tabs w:tab.
void fillRun(xml_node run, const QString& rawText, const RunStyle& style)
{
    // A w:rPr is written only when there is something to put in it; in copied properties w:b and
    // w:color are replaced, not duplicated.
    if (style.rPr || style.color || style.bold) {
        xml_node rPr = style.rPr ? run.append_copy(style.rPr) : run.append_child("w:rPr");
        if (style.bold)
            setRunProperty(rPr, "w:b");
        if (style.color)
            setRunProperty(rPr, "w:color").append_attribute("w:val") = style.color;
    }
    const QString text = ooxml::cleanText(rawText);
    QString piece;
    auto flush = [&]() {
        if (piece.isEmpty())
            return;
        xml_node t = run.append_child("w:t");
        // xml:space="preserve" keeps the piece's leading and trailing blanks.
        t.append_attribute("xml:space") = "preserve";
        t.text().set(piece.toUtf8().constData());
        piece.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break and a lone CR or LF as one each: "a\r\nb\tc" gives t "a",
            // br, t "b", tab, t "c".
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            flush();
            run.append_child("w:br");
        } else if (c == u'\t') {
            flush();
            run.append_child("w:tab");
        } else {
            piece += c;
        }
    }
    flush();
}

// The next node in document order; a run's inside is skipped.
xml_node nextInOrder(xml_node n, bool descend)
{
    // Descends first unless told not to; otherwise it climbs to the nearest ancestor with a next
    // sibling and returns that sibling, or a null node past the end.
    if (descend && n.first_child())
        return n.first_child();
    while (n && !n.next_sibling())
        n = n.parent();
    return n ? n.next_sibling() : xml_node();
}

bool isRun(xml_node n)
{
    return std::strcmp(n.name(), "w:r") == 0;
}

// The content between the bookmark's start and end becomes one run with the
// first run's formatting.
void setBookmarkText(xml_node start, xml_node end, const QString& text)
{
    std::vector<xml_node> runs;
    bool reached = false;
    // Runs are not descended into, so their w:t children are never visited, while other containers
    // around runs are.
    for (xml_node n = nextInOrder(start, false); n; n = nextInOrder(n, !isRun(n))) {
        if (n == end) {
            reached = true;
            break;
        }
        if (isRun(n))
            runs.push_back(n);
    }
    // A null end, or one that does not follow the start, lets the walk run out with no end
    // reached.
    if (!reached)
        runs.clear(); // an end before its start: fill in at the start only
    RunStyle style;
    pugi::xml_document scratch;
    if (!runs.empty())
        style.rPr = scratch.append_copy(runs.front().child("w:rPr"));
    xml_node run;
    if (!runs.empty())
        run = runs.front().parent().insert_child_before("w:r", runs.front());
    else if (std::strcmp(start.parent().name(), "w:p") == 0)
        run = start.parent().insert_child_after("w:r", start);
    else
        return; // between paragraphs, where no text can stand
    // Every run in between is removed, even those in later paragraphs; the bookmark nodes
    // themselves stay.
    for (xml_node r : runs)
        r.parent().remove_child(r);
    // Empty text leaves no run, so the bookmark ends up enclosing nothing.
    if (!text.isEmpty())
        fillRun(run, text, style);
    else
        run.parent().remove_child(run);
}

// The end is null when no w:bookmarkEnd of the part carries the start's id.
struct Bookmark {
    xml_node start;
    xml_node end;
};

// Bookmarks by lower-case name; the first of a name wins (a converted .doc
// may repeat one).
QHash<QString, Bookmark> collectBookmarks(const std::vector<pugi::xml_document*>& parts)
{
    QHash<QString, Bookmark> found;
    for (pugi::xml_document* part : parts) {
        // Ids are matched within each part; the first end of an id wins.
        QHash<QString, xml_node> endById;
        for (const pugi::xpath_node& e : part->select_nodes("//w:bookmarkEnd")) {
            const QString id = QString::fromUtf8(e.node().attribute("w:id").value());
            if (!endById.contains(id))
                endById.insert(id, e.node());
        }
        for (const pugi::xpath_node& b : part->select_nodes("//w:bookmarkStart")) {
            const QString name = QString::fromUtf8(b.node().attribute("w:name").value()).toLower();
            if (name.isEmpty() || found.contains(name))
                continue;
            // Parts are visited in the given order, so a name in an earlier part wins over the
            // same name later.
            found.insert(name, {b.node(), endById.value(QString::fromUtf8(b.node().attribute("w:id").value()))});
        }
    }
    return found;
}

xml_node ancestor(xml_node n, const char* name)
{
    for (n = n.parent(); n; n = n.parent()) {
        if (std::strcmp(n.name(), name) == 0)
            return n;
    }
    return {};
}

std::vector<xml_node> cellsOf(xml_node tr)
{
    std::vector<xml_node> cells;
    for (xml_node tc : tr.children("w:tc"))
        cells.push_back(tc);
    return cells;
}

// Empties a cell down to its properties and the first paragraph's
// properties, then writes the text: each CR LF (when `paragraphs`) starts a
// new paragraph. Bookmarks of the cell stay when asked to.
void fillCell(xml_node tc, const QString& text, bool paragraphs, const char* color, bool bold, bool keepBookmarks)
{
    pugi::xml_document scratch;
    xml_node firstP = tc.child("w:p");
    // Paragraph and run properties are copied out before the cell is emptied; a cell without a
    // paragraph gives null copies and plain paragraphs.
    xml_node pPr = scratch.append_copy(firstP.child("w:pPr"));
    xml_node runProps = scratch.append_copy(firstP.child("w:r").child("w:rPr"));
    if (!runProps) // an empty template cell keeps its font in the paragraph mark
        runProps = scratch.append_copy(firstP.child("w:pPr").child("w:rPr"));
    std::vector<xml_node> marks;
    if (keepBookmarks) {
        // Bookmarks are kept as copies and put back at the start of the first new paragraph, so
        // each range collapses to that point.
        for (const char* query : {".//w:bookmarkStart", ".//w:bookmarkEnd"}) {
            for (const pugi::xpath_node& m : tc.select_nodes(query))
                marks.push_back(scratch.append_copy(m.node()));
        }
    }
    for (xml_node c = tc.first_child(); c;) {
        xml_node next = c.next_sibling();
        // Everything but w:tcPr goes, nested tables included.
        if (std::strcmp(c.name(), "w:tcPr") != 0)
            tc.remove_child(c);
        c = next;
    }
    // Only CR LF starts a paragraph; a lone LF becomes a w:br through fillRun. Split gives at
    // least one line, so the cell always gets the paragraph a table cell must contain.
    const QStringList lines = paragraphs ? text.split(QStringLiteral("\r\n")) : QStringList{text};
    RunStyle style{runProps, color, bold};
    bool first = true;
    for (const QString& line : lines) {
        xml_node p = tc.append_child("w:p");
        if (pPr)
            p.append_copy(pPr);
        if (first) {
            for (xml_node m : marks)
                p.append_copy(m);
            first = false;
        }
        // An empty line leaves an empty paragraph with no run.
        if (!line.isEmpty())
            fillRun(p.append_child("w:r"), line, style);
    }
}

// Used on the row template so that copied rows carry no duplicate bookmark names or ids.
void stripBookmarks(xml_node node)
{
    for (const char* query : {".//w:bookmarkStart", ".//w:bookmarkEnd"}) {
        for (const pugi::xpath_node& m : node.select_nodes(query))
            m.node().parent().remove_child(m.node());
    }
}

std::array<QString, kWordListCells> wordCells(const QuotationRow& row)
{
    // In list-cell order; index 1 holds name and description joined by CR LF, which fillRow turns
    // into two paragraphs. Hidden rows keep their quantity but show no prices.
    return {
        row.tag,
        row.name + QStringLiteral("\r\n") + row.description,
        row.tech("MED%"),
        row.tech("BEARING"),
        row.curveDocList,
        row.tech("P_DPQ"),
        row.tech("P_DPH"),
        row.tech("P_SPEED"),
        row.tech("P_DPP2"),
        row.tech("M_REC"),
        row.tech("MTRL_CODE"),
        QString(),
        FormatQuantity(row.qty),
        row.show ? FormatWholeUnits(row.unitPrice) : QString(),
        row.show ? FormatWholeUnits(row.lineSum) : QString(),
    };
}

const char* wordColor(const QuotationRow& row)
{
    // Alternate is checked first, so a row that is both alternate and additional option gets the
    // alternate colour.
    if (row.alternate)
        return "0000FF";
    if (row.addOption)
        return "008000";
    return nullptr; // automatic
}

[[noreturn]] void refuse(const QString& key, const QVariantList& args)
{
    throw ExportError(key, args);
}

} // namespace

void FillWordQuotation(const QString& templatePath, const Quotation& quotation, const QString& target)
{
    OfficePackage package(templatePath);
    // The main part is the package's officeDocument relationship; its headers and footers follow
    // it in `parts`, so the main part's bookmark names win.
    const QStringList mains = package.related(QString(), QStringLiteral("/officeDocument"));
    if (mains.isEmpty() || !package.has(mains.front()))
        refuse(QStringLiteral("The template '%s' is damaged or is not a Word or Excel document."), {templatePath});
    const QString main = mains.front();
    std::vector<pugi::xml_document*> parts{&package.xml(main)};
    for (const char* kind : {"/header", "/footer"}) {
        for (const QString& part : package.related(main, QString::fromLatin1(kind))) {
            if (package.has(part))
                parts.push_back(&package.xml(part));
        }
    }
    pugi::xml_document& document = *parts.front();
    const QHash<QString, Bookmark> bookmarks = collectBookmarks(parts);

    const QString missingPlace = QStringLiteral("The template '%s' cannot be used: it has no place '%s'.");
    const Bookmark listStart = bookmarks.value(QStringLiteral("liststart"));
    // ListStart must lie in the main document, not in a header or footer.
    if (!listStart.start || listStart.start.root() != document.root())
        refuse(missingPlace, {templatePath, QStringLiteral("ListStart")});
    xml_node body = document.child("w:document").child("w:body");
    // The first w:tbl found depth-first anywhere under the body.
    xml_node table = body.find_node([](xml_node n) { return std::strcmp(n.name(), "w:tbl") == 0; });
    xml_node startCell = ancestor(listStart.start, "w:tc");
    xml_node listRow = startCell.parent();
    // The ListStart cell's row must be a direct row of that table.
    if (!table || !startCell || listRow.parent() != table)
        refuse(QStringLiteral("The template '%s' cannot be used: its place 'ListStart' is not in the first table."),
               {templatePath});
    const std::vector<xml_node> templateCells = cellsOf(listRow);
    const int startIndex = int(std::find(templateCells.begin(), templateCells.end(), startCell) - templateCells.begin());
    // Needs kWordListCells cells from the start cell on: in a 17-cell row ListStart may be cell 0,
    // 1 or 2 but not 3.
    if (int(templateCells.size()) - startIndex < kWordListCells)
        refuse(QStringLiteral("The template '%s' cannot be used: the row of its place 'ListStart' has fewer than %s "
                              "cells from there on."),
               {templatePath, kWordListCells});

    // yourdate is always emptied; places the template lacks are skipped.
    const std::pair<const char*, QString> places[] = {
        {"project", quotation.project},           {"yourdate", QString()},
        {"yourreference", quotation.yourReference}, {"ourdate", quotation.ourDate},
        {"ourreference", quotation.ourReference}, {"currencyeach", quotation.currency},
        {"currencytotal", quotation.currency},
    };
    for (const auto& [name, text] : places) {
        const Bookmark b = bookmarks.value(QString::fromLatin1(name));
        if (b.start)
            setBookmarkText(b.start, b.end, text);
    }

    // Further rows are copies of the list row as the template has it.
    pugi::xml_document pristine;
    // Copied after the header places are filled but before any list cell, so every further row
    // starts from the template's cells.
    xml_node rowTemplate = pristine.append_copy(listRow);
    stripBookmarks(rowTemplate);
    auto fillRow = [&](xml_node tr, const auto& texts, const char* color, bool bold, bool original) {
        const std::vector<xml_node> cells = cellsOf(tr);
        for (int i = 0; i < int(cells.size()); ++i) {
            // k counts from the ListStart cell. In the first row, cells outside the window keep
            // the template's content and bookmarks; in copies they are emptied.
            const int k = i - startIndex;
            if (k >= 0 && k < kWordListCells)
                fillCell(cells[size_t(i)], texts[size_t(k)], k == 1, color, bold, original);
            else if (!original)
                fillCell(cells[size_t(i)], QString(), false, nullptr, false, false);
        }
    };
    for (size_t i = 0; i < quotation.rows.size(); ++i) {
        const QuotationRow& row = quotation.rows[i];
        // The first product fills the template row in place. The rest are appended at the table's
        // end, below any rows that follow ListStart. With no products the ListStart row stays as
        // the template has it.
        xml_node tr = i == 0 ? listRow : table.append_copy(rowTemplate);
        fillRow(tr, wordCells(row), wordColor(row), false, i == 0);
    }
    // The total row: the sum in the table's last column, "Sum" beside it.
    xml_node totalRow = table.append_copy(rowTemplate);
    const std::vector<xml_node> totalCells = cellsOf(totalRow);
    // Counted from the row's right edge, not from ListStart; every cell of the row is bold.
    for (size_t i = 0; i < totalCells.size(); ++i) {
        QString text;
        if (i + 1 == totalCells.size())
            text = FormatWholeUnits(quotation.total());
        else if (i + 2 == totalCells.size())
            text = QStringLiteral("Sum");
        fillCell(totalCells[i], text, false, nullptr, true, false);
    }

    // Opened in print layout.
    for (const QString& settingsPart : package.related(main, QStringLiteral("/settings"))) {
        if (!package.has(settingsPart))
            continue;
        xml_node settings = package.xml(settingsPart).child("w:settings");
        xml_node view = settings.child("w:view");
        if (!view) {
            xml_node protection = settings.child("w:writeProtection");
            // w:view goes right after w:writeProtection, or first, keeping the schema order of
            // w:settings.
            view = protection ? settings.insert_child_after("w:view", protection) : settings.prepend_child("w:view");
        }
        (view.attribute("w:val") ? view.attribute("w:val") : view.append_attribute("w:val")) = "print";
    }
    package.writeTo(target);
}

} // namespace kiro
