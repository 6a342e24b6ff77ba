// The Excel quotation: named cells of the active sheet take the header
// places; the list starts in ListStart's cell and its total stands in
// ListStop's column. Texts go into text cells and amounts into number cells,
// so nothing the user typed is ever taken for a formula.

#include "output/ExportError.h"
#include "output/OfficePackage.h"
#include "output/QuotationExport.h"

#include <QHash>
#include <QRegularExpression>
#include <QString>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace kiro {

namespace {

using pugi::xml_node;

// Both values are 1-based once parsed; 0 means unset.
struct CellRef {
    int row = 0;
    int col = 0; // 1-based
};

// This is bijective base 26. For col 28: (27 % 26) gives 'B', col becomes 27 / 26 = 1, which gives
// 'A', so the result is "AB". Col 26 gives only 'Z'. Col 0 or less gives an empty string.
QString columnName(int col)
{
    QString name;
    for (; col > 0; col = (col - 1) / 26)
        name.prepend(QChar(u'A' + (col - 1) % 26));
    return name;
}

QString refText(int row, int col)
{
    return columnName(col) + QString::number(row);
}

std::optional<CellRef> parseRef(QStringView text)
{
    // The pattern is anchored and allows an optional $ before the letters and before the digits,
    // with up to three letters and seven digits. A range such as "A1:B2" therefore fails and must
    // be split first. Letters are upper-cased, so "$ab$12" gives col 1*26+2 = 28 and row 12.
    static const QRegularExpression re(QStringLiteral("^\\$?([A-Za-z]{1,3})\\$?([0-9]{1,7})$"));
    const QRegularExpressionMatch m = re.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    CellRef ref;
    for (QChar c : m.captured(1).toUpper())
        ref.col = ref.col * 26 + (c.unicode() - u'A' + 1);
    ref.row = m.captured(2).toInt();
    // Row 0 ("A0") is rejected, so a parsed row is always at least 1.
    if (ref.row < 1)
        return std::nullopt;
    return ref;
}

// The top-left cell of a defined name's range when it lies on `sheet`.
std::optional<CellRef> nameTarget(const QString& formula, const QString& sheet)
{
    // A name whose target was deleted refers to #REF! and has no place.
    if (formula.contains(QStringLiteral("#REF!")))
        return std::nullopt;
    // The split is at the last '!', so only the text after it is taken as the range.
    const int bang = int(formula.lastIndexOf(u'!'));
    if (bang < 0)
        return std::nullopt;
    QString sheetName = formula.left(bang).trimmed();
    // Quotes around a sheet name are stripped and doubled quotes collapse, so 'O''Neil' compares
    // as O'Neil.
    if (sheetName.startsWith(u'\'') && sheetName.endsWith(u'\'') && sheetName.size() >= 2)
        sheetName = sheetName.mid(1, sheetName.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    // A name that points at another sheet gives no place, so only cells on the active sheet are
    // ever written.
    if (sheetName.compare(sheet, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString range = formula.mid(bang + 1).trimmed();
    // Only the part before ':' is parsed, so "$B$5:$D$9" gives B5. Formulas with functions, or
    // with several areas, fail the pattern and give nullopt.
    return parseRef(QStringView(range).left(range.indexOf(u':') < 0 ? range.size() : range.indexOf(u':')));
}

// The cells of a worksheet by row and column, made where they are missing
// at their place in the order the format requires.
class SheetCells {
public:
    // Rows and cells without an r attribute take the previous position plus one, matching the
    // format's implicit numbering. If a row number repeats, the later node replaces the earlier
    // one in the map.
    explicit SheetCells(xml_node sheetData)
        : m_sheetData(sheetData)
    {
        int r = 0;
        for (xml_node row : sheetData.children("row")) {
            r = row.attribute("r") ? row.attribute("r").as_int() : r + 1;
            Row& entry = m_rows[r];
            entry.node = row;
            int c = 0;
            for (xml_node cell : row.children("c")) {
                const std::optional<CellRef> ref =
                    cell.attribute("r") ? parseRef(QString::fromUtf8(cell.attribute("r").value())) : std::nullopt;
                c = ref ? ref->col : c + 1;
                entry.cells[c] = cell;
            }
        }
    }

    xml_node find(int r, int c) const
    {
        const auto row = m_rows.find(r);
        if (row == m_rows.end())
            return {};
        const auto cell = row->second.cells.find(c);
        return cell == row->second.cells.end() ? xml_node() : cell->second;
    }

    // A missing row is inserted before the next higher-numbered known row, or appended if none
    // exists, so rows stay in ascending order. upper_bound skips the entry that m_rows[r] has just
    // created.
    xml_node row(int r)
    {
        Row& entry = m_rows[r];
        if (!entry.node) {
            const auto next = m_rows.upper_bound(r);
            entry.node = next != m_rows.end() ? m_sheetData.insert_child_before("row", next->second.node)
                                              : m_sheetData.append_child("row");
            entry.node.append_attribute("r") = r;
        }
        // The span hint would no longer be right.
        entry.node.remove_attribute("spans");
        return entry.node;
    }

    // Cells within a row are kept in column order the same way, and each new cell gets an explicit
    // reference such as "C7".
    xml_node cell(int r, int c)
    {
        xml_node rowNode = row(r);
        std::map<int, xml_node>& cells = m_rows[r].cells;
        xml_node& node = cells[c];
        if (!node) {
            const auto next = cells.upper_bound(c);
            node = next != cells.end() ? rowNode.insert_child_before("c", next->second) : rowNode.append_child("c");
            node.append_attribute("r") = refText(r, c).toUtf8().constData();
        }
        return node;
    }

    // A missing cell, or one without an s attribute, counts as style 0.
    int style(int r, int c) const
    {
        const xml_node node = find(r, c);
        return node ? node.attribute("s").as_int() : 0;
    }

    // Only rows that hold cells count. The result is the highest such row and the highest column
    // in any of them, never below 1,1, so the dimension is at least A1.
    std::pair<int, int> extent() const
    {
        int maxRow = 1, maxCol = 1;
        for (const auto& [r, entry] : m_rows) {
            if (!entry.cells.empty()) {
                maxRow = std::max(maxRow, r);
                maxCol = std::max(maxCol, entry.cells.rbegin()->first);
            }
        }
        return {maxRow, maxCol};
    }

private:
    struct Row {
        xml_node node;
        std::map<int, xml_node> cells;
    };
    xml_node m_sheetData;
    std::map<int, Row> m_rows;
};

// Values, formulas, inline strings and the type are removed, but r and s stay, so the cell keeps
// its place and its style.
void clearCell(xml_node cell)
{
    while (xml_node c = cell.first_child())
        cell.remove_child(c);
    cell.remove_attribute("t");
}

void setStyle(xml_node cell, int style)
{
    (cell.attribute("s") ? cell.attribute("s") : cell.append_attribute("s")) = style;
}

void writeText(xml_node cell, const QString& raw)
{
    // Whatever the template held in the cell, including a formula, is removed before the new text
    // goes in.
    clearCell(cell);
    QString text = ooxml::cleanText(raw);
    // CRLF and lone CR both become LF. The order matters: replacing CR first would turn CRLF into
    // two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text.isEmpty())
        return;
    // An inline string leaves the workbook's shared string table untouched, and xml:space keeps
    // leading or trailing spaces and line breaks.
    cell.append_attribute("t") = "inlineStr";
    xml_node t = cell.append_child("is").append_child("t");
    t.append_attribute("xml:space") = "preserve";
    t.text().set(text.toUtf8().constData());
}

// A whole number, or an empty cell when the amount rounds to 0.
void writeAmount(xml_node cell, double amount)
{
    // No t attribute is set, so the v element is read as a number, not as text.
    clearCell(cell);
    const QString text = FormatWholeUnits(amount);
    if (!text.isEmpty())
        cell.append_child("v").text().set(text.toUtf8().constData());
}

enum class RowFont { Black, Blue, Green, Bold };

// The written cells' styles: the list row's style of the column with the
// row's font. One font and one cell format per combination.
class Styles {
public:
    explicit Styles(xml_node styleSheet)
        : m_fonts(styleSheet.child("fonts"))
        , m_xfs(styleSheet.child("cellXfs"))
    {
        for (xml_node f : m_fonts.children("font"))
            m_fontNodes.push_back(f);
        for (xml_node x : m_xfs.children("xf"))
            m_xfNodes.push_back(x);
    }

    // The cache key packs the base format and the font as baseXf*8+font, so xf 3 with Blue gives
    // 25. Each new combination appends a copy of the base xf with fontId replaced and applyFont
    // set, keeps the count attribute in step, and returns the new index. Without fonts or cellXfs
    // the base index is returned unchanged.
    int styled(int baseXf, RowFont font)
    {
        if (!m_fonts || !m_xfs)
            return baseXf;
        const qint64 key = qint64(baseXf) * 8 + int(font);
        const auto cached = m_cache.constFind(key);
        if (cached != m_cache.constEnd())
            return *cached;
        // An out-of-range base index yields a fresh empty xf that builds on font 0.
        xml_node base = baseXf >= 0 && baseXf < int(m_xfNodes.size()) ? m_xfNodes[size_t(baseXf)] : xml_node();
        const int baseFont = base ? base.attribute("fontId").as_int() : 0;
        const int fontId = fontFor(baseFont, font);
        xml_node xf = base ? m_xfs.append_copy(base) : m_xfs.append_child("xf");
        (xf.attribute("fontId") ? xf.attribute("fontId") : xf.append_attribute("fontId")) = fontId;
        (xf.attribute("applyFont") ? xf.attribute("applyFont") : xf.append_attribute("applyFont")) = 1;
        m_xfNodes.push_back(xf);
        setCount(m_xfs, int(m_xfNodes.size()));
        const int index = int(m_xfNodes.size()) - 1;
        m_cache.insert(key, index);
        return index;
    }

private:
    // The base font is copied with its colour and bold elements stripped. Bold then gets a b
    // element, and a colour is placed after sz, or at the end if there is no sz. Black and Bold
    // share the last colour value; Blue and Green each get their own. Results are cached by
    // baseFont*8+font, as in styled.
    int fontFor(int baseFont, RowFont font)
    {
        const qint64 key = qint64(baseFont) * 8 + int(font);
        const auto cached = m_fontCache.constFind(key);
        if (cached != m_fontCache.constEnd())
            return *cached;
        xml_node base =
            baseFont >= 0 && baseFont < int(m_fontNodes.size()) ? m_fontNodes[size_t(baseFont)] : xml_node();
        xml_node f = base ? m_fonts.append_copy(base) : m_fonts.append_child("font");
        while (xml_node c = f.child("color"))
            f.remove_child(c);
        while (xml_node b = f.child("b"))
            f.remove_child(b);
        if (font == RowFont::Bold)
            f.prepend_child("b");
        const char* rgb = font == RowFont::Blue ? "FF0000FF" : font == RowFont::Green ? "FF00FF00" : "FF000000";
        xml_node size = f.child("sz");
        xml_node color = size ? f.insert_child_after("color", size) : f.append_child("color");
        color.append_attribute("rgb") = rgb;
        m_fontNodes.push_back(f);
        setCount(m_fonts, int(m_fontNodes.size()));
        const int index = int(m_fontNodes.size()) - 1;
        m_fontCache.insert(key, index);
        return index;
    }

    // The count attribute is kept equal to the number of tracked children after each append.
    static void setCount(xml_node list, int count)
    {
        (list.attribute("count") ? list.attribute("count") : list.append_attribute("count")) = count;
    }

    xml_node m_fonts;
    xml_node m_xfs;
    std::vector<xml_node> m_fontNodes;
    std::vector<xml_node> m_xfNodes;
    QHash<qint64, int> m_cache;
    QHash<qint64, int> m_fontCache;
};

// One list cell: text, or an amount for the number columns.
struct ListCell {
    QString text;
    std::optional<double> amount;
    bool empty = false; // a hidden price: nothing written
};

// Entry k goes to column start.col+k. Name and description share one cell separated by a line
// break, as do M_REC and M_TYP. Quantity is always a number; unit price and line sum are numbers
// only when the row is shown, and blank otherwise.
std::array<ListCell, kExcelListCells> excelCells(const QuotationRow& row)
{
    auto t = [](const QString& text) { return ListCell{text, std::nullopt, false}; };
    auto price = [&](double amount) { return row.show ? ListCell{{}, amount, false} : ListCell{{}, {}, true}; };
    return {
        t(row.tag),
        t(row.name + u'\n' + row.description),
        t(row.tech("P_IMP")),
        t(row.tech("MTRL_CODE")),
        t(row.tech("BEARING")),
        t(row.tech("SEAL_TYPE")),
        t(row.curveDocList),
        t(row.tech("P_DPQ")),
        t(row.tech("P_DPH")),
        t(row.tech("P_SPEED")),
        t(row.tech("P_DPETA")),
        t(row.tech("P_DPP2")),
        t(row.tech("P_IMPS")),
        t(row.tech("P_DPP1")),
        t(row.tech("M_REC") + u'\n' + row.tech("M_TYP")),
        t(row.tech("MEDD")),
        t(row.tech("MEDV")),
        t(row.tech("MED%")),
        t(row.tech("MEDT")),
        ListCell{{}, row.qty, false},
        price(row.unitPrice),
        price(row.lineSum),
    };
}

RowFont excelFont(const QuotationRow& row)
{
    // Alternate is checked first, so a row that is both alternate and an added option is blue.
    if (row.alternate)
        return RowFont::Blue;
    if (row.addOption)
        return RowFont::Green;
    return RowFont::Black;
}

// The new element goes after the last of the listed siblings that is present, or first if none is,
// so it lands in the position the caller's list describes.
xml_node insertAfterLastOf(xml_node parent, const char* name, std::initializer_list<const char*> before)
{
    xml_node after;
    for (const char* n : before) {
        if (xml_node found = parent.child(n))
            after = found;
    }
    return after ? parent.insert_child_after(name, after) : parent.prepend_child(name);
}

[[noreturn]] void refuse(const QString& key, const QVariantList& args)
{
    throw ExportError(key, args);
}

} // namespace

void FillExcelQuotation(const QString& templatePath, const Quotation& quotation, const QString& target)
{
    const QString damaged = QStringLiteral("The template '%s' is damaged or is not a Word or Excel document.");
    // The workbook part comes from the package's root relationship. A missing workbook, active
    // sheet, sheet part or sheetData all give the same "damaged" error.
    OfficePackage package(templatePath);
    const QStringList workbooks = package.related(QString(), QStringLiteral("/officeDocument"));
    if (workbooks.isEmpty() || !package.has(workbooks.front()))
        refuse(damaged, {templatePath});
    const QString workbookPart = workbooks.front();
    xml_node workbook = package.xml(workbookPart).child("workbook");

    // The active sheet, found through the relationships.
    const int activeTab = workbook.child("bookViews").child("workbookView").attribute("activeTab").as_int();
    // A missing activeTab reads as 0, the first sheet. An index beyond the sheet list leaves
    // sheetEntry empty, which ends in the "damaged" error.
    xml_node sheetEntry;
    int tab = 0;
    for (xml_node s : workbook.child("sheets").children("sheet")) {
        if (tab++ == activeTab) {
            sheetEntry = s;
            break;
        }
    }
    QString sheetPart;
    const QString relsPart = OfficePackage::relsOf(workbookPart);
    if (sheetEntry && package.has(relsPart)) {
        const char* id = sheetEntry.attribute("r:id").value();
        // The sheet's r:id is matched against the workbook relationships. If several match, the
        // last one wins; if none match, sheetPart stays empty.
        for (xml_node r : package.xml(relsPart).child("Relationships").children("Relationship")) {
            if (std::strcmp(r.attribute("Id").value(), id) == 0)
                sheetPart = OfficePackage::resolveTarget(workbookPart, QString::fromUtf8(r.attribute("Target").value()));
        }
    }
    if (sheetPart.isEmpty() || !package.has(sheetPart))
        refuse(damaged, {templatePath});
    const QString sheetName = QString::fromUtf8(sheetEntry.attribute("name").value());

    // Names: local to the active sheet before workbook-level ones.
    QHash<QString, CellRef> places;
    QHash<QString, CellRef> globalPlaces;
    // Names are lower-cased, so place lookups ignore case. Names local to a sheet other than
    // activeTab, and names pointing at another sheet, are skipped.
    for (xml_node n : workbook.child("definedNames").children("definedName")) {
        const QString name = QString::fromUtf8(n.attribute("name").value()).toLower();
        const std::optional<CellRef> ref = nameTarget(QString::fromUtf8(n.text().get()), sheetName);
        if (!ref)
            continue;
        if (!n.attribute("localSheetId"))
            globalPlaces.insert(name, *ref);
        else if (n.attribute("localSheetId").as_int() == activeTab)
            places.insert(name, *ref);
    }
    // Workbook-level names only fill the gaps, so a sheet-local ListStart takes precedence over a
    // global one.
    for (auto it = globalPlaces.cbegin(); it != globalPlaces.cend(); ++it) {
        if (!places.contains(it.key()))
            places.insert(it.key(), it.value());
    }
    const QString missingPlace = QStringLiteral("The template '%s' cannot be used: it has no place '%s'.");
    if (!places.contains(QStringLiteral("liststart")))
        refuse(missingPlace, {templatePath, QStringLiteral("ListStart")});
    if (!places.contains(QStringLiteral("liststop")))
        refuse(missingPlace, {templatePath, QStringLiteral("ListStop")});
    const CellRef start = places.value(QStringLiteral("liststart"));
    const CellRef stop = places.value(QStringLiteral("liststop"));
    // Only ListStop's column is used, never its row. The list runs from ListStart's row and must
    // not end left of where it starts.
    if (stop.col < start.col)
        refuse(QStringLiteral("The template '%s' cannot be used: its place 'ListStop' lies left of 'ListStart'."),
               {templatePath});

    xml_node worksheet = package.xml(sheetPart).child("worksheet");
    xml_node sheetData = worksheet.child("sheetData");
    if (!sheetData)
        refuse(damaged, {templatePath});
    SheetCells cells(sheetData);
    std::optional<Styles> styles;
    // The first existing styles part is used. Without one, styles stays empty and every written
    // cell keeps the list row's own style.
    for (const QString& stylesPart : package.related(workbookPart, QStringLiteral("/styles"))) {
        if (package.has(stylesPart)) {
            styles.emplace(package.xml(stylesPart).child("styleSheet"));
            break;
        }
    }

    // Each header place is optional and skipped when absent. The yourdate place is always written
    // with empty text, which clears it.
    const std::pair<const char*, QString> headerPlaces[] = {
        {"project", quotation.project},           {"yourdate", QString()},
        {"yourreference", quotation.yourReference}, {"ourdate", quotation.ourDate},
        {"ourreference", quotation.ourReference}, {"currencyeach", quotation.currency},
        {"currencytotal", quotation.currency},
    };
    for (const auto& [name, text] : headerPlaces) {
        const auto place = places.constFind(QString::fromLatin1(name));
        if (place != places.constEnd())
            writeText(cells.cell(place->row, place->col), text);
    }

    // The list row's style of each column, before the list overwrites it.
    const int lastCol = std::max(stop.col, start.col + kExcelListCells - 1);
    // lastCol covers both ListStop's column and the full width of the list. For example, a list
    // starting in column 2 with ListStop in column 4 still captures styles for every column the
    // list writes. The styles are read from ListStart's row before any list row overwrites it.
    QHash<int, int> listStyle;
    for (int c = start.col; c <= lastCol; ++c)
        listStyle.insert(c, cells.style(start.row, c));
    auto styleOf = [&](int col, RowFont font) {
        const int base = listStyle.value(col);
        // Only columns up to ListStop get a font variant; list columns beyond it keep their plain
        // base style.
        return styles && col <= stop.col ? styles->styled(base, font) : base;
    };
    const double defaultHeight = [&] {
        const double h = worksheet.child("sheetFormatPr").attribute("defaultRowHeight").as_double();
        // A missing or zero default row height falls back to 12.8.
        return h > 0 ? h : 12.8;
    }();

    int r = start.row;
    for (const QuotationRow& row : quotation.rows) {
        const RowFont font = excelFont(row);
        int lines = 1;
        const auto values = excelCells(row);
        for (int k = 0; k < kExcelListCells; ++k) {
            const int col = start.col + k;
            xml_node cell = cells.cell(r, col);
            const ListCell& value = values[size_t(k)];
            if (value.amount)
                writeAmount(cell, *value.amount);
            else if (value.empty)
                clearCell(cell);
            else
                writeText(cell, value.text);
            setStyle(cell, styleOf(col, font));
            // Amount cells have empty text and count as one line. A name plus a description that
            // itself holds one break gives 3 lines, so the row height is 12.8*3 = 38.4 after
            // rounding to tenths.
            lines = std::max(lines, int(value.text.count(u'\n')) + 1);
        }
        // LibreOffice does not grow a row for its line breaks by itself.
        if (lines > 1) {
            // Getting the row also drops its spans hint.
            xml_node rowNode = cells.row(r);
            (rowNode.attribute("ht") ? rowNode.attribute("ht") : rowNode.append_attribute("ht")) =
                std::round(defaultHeight * lines * 10) / 10;
            (rowNode.attribute("customHeight") ? rowNode.attribute("customHeight")
                                               : rowNode.append_attribute("customHeight")) = 1;
        }
        ++r;
    }
    // The total row below the list (below the empty list row when there are
    // no products), bold.
    const int totalRow = start.row + std::max<int>(1, int(quotation.rows.size()));
    // In the total row, existing cells between ListStart and ListStop are only restyled bold. The
    // ListStop column gets the total, and the column to its left gets "Sum"; no other cells are
    // created.
    for (int col = start.col; col <= stop.col; ++col) {
        xml_node cell = cells.find(totalRow, col);
        if (col == stop.col) {
            cell = cells.cell(totalRow, col);
            writeAmount(cell, quotation.total());
        } else if (col == stop.col - 1) {
            cell = cells.cell(totalRow, col);
            writeText(cell, QStringLiteral("Sum"));
        }
        if (cell)
            setStyle(cell, styleOf(col, RowFont::Bold));
    }
    // For a one-column list the loop writes only the total. "Sum" goes into the column to the left
    // when one exists, and its style comes from that cell itself, because listStyle holds no entry
    // for that column.
    if (stop.col == start.col && stop.col >= 2) {
        // "Sum" left of a one-column list.
        xml_node cell = cells.cell(totalRow, stop.col - 1);
        writeText(cell, QStringLiteral("Sum"));
        if (styles)
            setStyle(cell, styles->styled(cells.style(totalRow, stop.col - 1), RowFont::Bold));
    }

    // The dimension element, if present, is rewritten so its range covers every indexed cell,
    // including the newly written ones.
    const auto [maxRow, maxCol] = cells.extent();
    if (xml_node dimension = worksheet.child("dimension"))
        dimension.attribute("ref") = (QStringLiteral("A1:") + refText(maxRow, maxCol)).toUtf8().constData();

    // The cursor on ListStart.
    const QByteArray startRef = refText(start.row, start.col).toUtf8();
    xml_node view = worksheet.child("sheetViews").child("sheetView");
    if (view) {
        // A missing selection is placed after the pane, if there is one, or first otherwise.
        if (!view.child("selection")) {
            xml_node pane = view.child("pane");
            pane ? view.insert_child_after("selection", pane) : view.prepend_child("selection");
        }
        for (xml_node sel : view.children("selection")) {
            for (const char* attr : {"activeCell", "sqref"})
                (sel.attribute(attr) ? sel.attribute(attr) : sel.append_attribute(attr)) = startRef.constData();
            // Once sqref holds a single cell, the old activeCellId could point past it, so it is
            // dropped.
            sel.remove_attribute("activeCellId");
        }
    }

    // The template's own formulas are to see the numbers: no stale
    // calculation chain, a full calculation on opening.
    for (const QString& chain : package.related(workbookPart, QStringLiteral("/calcChain"))) {
        package.remove(chain);
        // Besides removing the chain part, its content-type override is removed. The next sibling
        // is read before each removal so the walk continues past the removed node.
        xml_node types = package.xml(QStringLiteral("[Content_Types].xml")).child("Types");
        const QByteArray partName = ('/' + chain).toUtf8();
        for (xml_node o = types.child("Override"); o;) {
            xml_node next = o.next_sibling("Override");
            if (std::strcmp(o.attribute("PartName").value(), partName.constData()) == 0)
                types.remove_child(o);
            o = next;
        }
    }
    // The workbook's relationship to the calculation chain is removed as well, so nothing points
    // at the missing part.
    if (package.has(relsPart)) {
        xml_node rels = package.xml(relsPart).child("Relationships");
        for (xml_node rel = rels.child("Relationship"); rel;) {
            xml_node next = rel.next_sibling("Relationship");
            if (QString::fromUtf8(rel.attribute("Type").value()).endsWith(QStringLiteral("/calcChain")))
                rels.remove_child(rel);
            rel = next;
        }
    }
    // A new calcPr is placed after whichever of the listed preceding workbook elements exists,
    // keeping the order of the workbook's children.
    xml_node calcPr = workbook.child("calcPr");
    if (!calcPr)
        calcPr = insertAfterLastOf(workbook, "calcPr",
                                   {"fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews",
                                    "sheets", "functionGroups", "externalReferences", "definedNames"});
    (calcPr.attribute("fullCalcOnLoad") ? calcPr.attribute("fullCalcOnLoad") : calcPr.append_attribute("fullCalcOnLoad")) =
        1;

    package.writeTo(target);
}

} // namespace kiro
