/*
 * Builds and manages the part list of a configured product. PartListModel holds the lines and
 * keeps the tick rules: a type with several lines becomes a radio group, and every other line is
 * ticked. PDBConfigurator::FillPartItems fills the model in this order: fitting main parts (capped
 * per type), extra parts for types without a main part, placeholder lines for missing required
 * types, then unlisted parts from a saved configuration with the same code. After that it sets the
 * radio groups and enabled flags. PDBCheckComplete checks the positions first and only then
 * rebuilds the list and reports its state bits; GetPartListItems exports the ticked lines.
 */
#include "pdb/PartList.h"

#include "core/Messages.h"
#include "pdb/PDB.h"

#include <QHash>

namespace kiro::pdb {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Pads types 1 to 9 to two digits, so 4 gives "04"; 12 gives "12", and 0 or negative values stay
// unpadded.
QString typeNo(int type)
{
    return type >= 1 && type <= 9 ? s("0%1").arg(type) : QString::number(type);
}

constexpr int kMaxListedPerType = 10;
constexpr int kMaxPartType = 25;

} // namespace

// --- PartListModel -------------------------------------------------------------

bool PartListModel::containsNumberText(const QString& number) const
{
    // This is a substring match on each line's text, so a stored number that occurs inside a
    // longer one also counts as present.
    for (const PartListItem& i : m_items)
        if (i.lineText().contains(number))
            return true;
    return false;
}

void PartListModel::tick(int index, bool ticked)
{
    // An index outside the list is ignored.
    if (index < 0 || index >= int(m_items.size()))
        return;
    PartListItem& item = m_items[std::size_t(index)];
    // Ticking a radio line first clears every radio line of its type, itself included, so at most
    // one stays ticked; unticking touches only this line.
    if (item.radio && ticked)
        for (PartListItem& other : m_items)
            if (other.radio && other.partType == item.partType)
                other.checked = false;
    item.checked = ticked;
}

bool PartListModel::SelectionOK() const
{
    // Only types 1 to 20 are checked. Each type that has at least one line needs a ticked line;
    // for example, two unticked lines of type 3 make the result false.
    for (int t = 1; t <= 20; ++t) {
        bool has = false;
        bool ticked = false;
        for (const PartListItem& i : m_items)
            if (i.partType == t) {
                has = true;
                ticked = ticked || i.checked;
            }
        if (has && !ticked)
            return false;
    }
    return true;
}

void PartListModel::setRadioGroups(const QStringList& storedParts)
{
    QHash<int, int> counts;
    for (const PartListItem& i : m_items)
        ++counts[i.partType];
    for (PartListItem& i : m_items) {
        // A type with a single line is ticked and fixed; with two or more lines, all of them start
        // unticked and wait for a choice.
        i.radio = counts.value(i.partType) > 1;
        i.checked = !i.radio;
    }
    // A previous choice is kept: the first radio button of a type whose
    // number a stored part carries.
    QHash<int, bool> done;
    for (PartListItem& i : m_items) {
        // Lines without a number are skipped, because an empty text would match every stored
        // entry.
        if (!i.radio || done.value(i.partType) || i.number.isEmpty())
            continue;
        // Stored parts come in records of seven columns, with the part number in column 3, so k
        // visits 3, 10, 17 and so on.
        for (int k = 3; k < storedParts.size(); k += 7)
            if (storedParts[k].contains(i.number)) {
                i.checked = true;
                done[i.partType] = true;
                break;
            }
    }
}

void PartListModel::setEnabledFor(bool dialogMode)
{
    // Only radio lines can be changed, and only in dialog mode.
    for (PartListItem& i : m_items)
        i.enabled = dialogMode && i.radio;
}

QString partListDialogText(int kind)
{
    // Kind 1 gives the text asking for a manual choice; any other value gives the missing-items
    // text. The "\r" breaks the line.
    if (kind == 1)
        return s("PDB couldn't find unique items for this product/accessory.\rPlease select item manually by "
                 "clicking the radiobuttons in the list.");
    return s("PDB couldn't find required items for this product/accessory.\rPLEASE CONTACT YOUR SUPPLIER/PRODUCT "
             "CENTRE!");
}

// --- building the list -------------------------------------------------------------

void PDBConfigurator::FillPartItems(bool dialogMode)
{
    // Returning here leaves the previous list untouched, because the clear comes after this check.
    if (m_series.isEmpty() || !m_data)
        return;
    m_partList.clear();
    auto& items = m_partList.items();
    const auto& types = m_resolver.types();
    auto requiredText = [&](int t) {
        return t >= 1 && t <= kMaxPositions ? types[std::size_t(t)].requiredText : QString();
    };
    // A type whose required text starts with X is left out; a type outside 1..kMaxPositions has an
    // empty text and is never excluded.
    auto excluded = [&](int t) { return requiredText(t).startsWith(QLatin1Char('X'), Qt::CaseInsensitive); };
    auto typeName = [&](int t) { return t >= 1 && t <= kMaxPositions ? types[std::size_t(t)].name : QString(); };

    FilterState st = filterState();
    st.startPosition = m_positionCount;
    st.useGroups = true;
    st.partsComplete = false;
    st.checkLastPosition = true;
    RecordFilter filter(*m_data, st);
    std::array<int, kMaxPartType + 1> count{};
    std::array<bool, kMaxPartType + 1> mainItem{};
    forEachRecord(fittingParts(*m_data, st), [&](int index) {
        const PartRecord& rec = m_data->parts[std::size_t(index)];
        const int t = rec.partType;
        if (t < 1 || t > kMaxPartType || excluded(t))
            return;
        if (!filter.filterPart(rec) || !filter.dependencies(rec))
            return;
        // n is the count before this part. For example, 13 fitting parts of type 4 list the first
        // ten, turn the eleventh into the overflow line, and only count the last two, so count[4]
        // ends at 13.
        const int n = count[std::size_t(t)]++;
        mainItem[std::size_t(t)] = true;
        if (n > kMaxListedPerType)
            return;
        PartListItem item;
        item.partType = t;
        item.no = typeNo(t);
        item.name = typeName(t);
        if (n == kMaxListedPerType) {
            // The character 164 of the Windows code page marks the overflow line.
            item.name = QChar(0x00A4) + MsgText(s("1021"));
        } else {
            // A main part without a class gets class A when its type's required text is exactly N.
            item.cls = rec.cls.isEmpty() && requiredText(t) == QLatin1String("N") ? s("A") : rec.cls;
            item.number = rec.name;
            item.note = rec.special.isEmpty() ? QString() : trText(m_data->langParts, rec.special, true);
        }
        items.push_back(item);
    });

    st.checkLastPosition = false;
    st.partsXComplete = false;
    // Extra parts stand in for a type that has no main part; several of
    // them give a choice like several main parts do.
    for (const PartRecord& rec : m_data->partsX) {
        const int t = rec.partType;
        if (t < 1 || t > kMaxPartType || excluded(t) || mainItem[std::size_t(t)])
            continue;
        if (!filter.filterPartX(rec) || !filter.dependencies(rec))
            continue;
        // Extra parts have no per-type cap, and counting them keeps the placeholder pass from
        // adding a line for this type.
        ++count[std::size_t(t)];
        PartListItem item;
        item.partType = t;
        item.no = typeNo(t);
        item.name = typeName(t);
        item.cls = rec.cls;
        item.number = rec.name.isEmpty() ? s("Not Found") : rec.name;
        item.note = rec.special.isEmpty() ? QString() : trText(m_data->langParts, rec.special, true);
        item.extra = s("X");
        items.push_back(item);
    }

    // A type with nonzero pno whose required text starts with Y, and which has no counted part,
    // gets a placeholder line of class E with no number.
    for (int t = 1; t <= kMaxPositions; ++t) {
        const PartTypeMatch& type = types[std::size_t(t)];
        if (type.pno == 0 || !type.requiredText.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive) ||
            count[std::size_t(t)] > 0)
            continue;
        PartListItem item;
        item.partType = t;
        item.no = typeNo(t);
        item.name = type.name;
        item.cls = s("E");
        item.added = s("A");
        items.push_back(item);
    }

    // Saved lines are restored only when the saved and current codes are equal after
    // PDBNormalizeCode.
    if (m_hasSaved && PDBNormalizeCode(m_saved.code) == PDBNormalizeCode(m_code)) {
        const QStringList& stored = m_saved.partNumbers;
        // A trailing record shorter than seven columns is dropped. The presence check runs against
        // the growing list, so a number stored twice is added once.
        for (int i = 0; i + 7 <= stored.size(); i += 7) {
            if (stored[i + 3].isEmpty() || m_partList.containsNumberText(stored[i + 3]))
                continue;
            PartListItem item;
            item.partType = stored[i].trimmed().toInt();
            item.no = stored[i];
            item.name = stored[i + 1];
            item.cls = stored[i + 2];
            item.number = stored[i + 3];
            item.note = stored[i + 4];
            item.extra = stored[i + 5] == QLatin1String("X") ? s("X") : QString();
            item.added = s("A");
            items.push_back(item);
        }
    }
    // Radio groups are set only after every source has added its lines, because the counts per
    // type must be final.
    m_partList.setRadioGroups(m_saved.partNumbers);
    m_partList.setEnabledFor(dialogMode);
}

void PDBConfigurator::FillPartItemsFastInit(bool dialogMode)
{
    m_partList.clear();
    if (m_hasSaved && PDBNormalizeCode(m_saved.code) == PDBNormalizeCode(m_code)) {
        const QStringList& stored = m_saved.partNumbers;
        for (int i = 0; i + 7 <= stored.size(); i += 7) {
            // toInt yields 0 for a non-numeric type column, so such records are skipped here.
            const int t = stored[i].trimmed().toInt();
            if (t <= 0 || stored[i + 3].isEmpty() || m_partList.containsNumberText(stored[i + 3]))
                continue;
            PartListItem item;
            item.partType = t;
            item.no = stored[i];
            item.name = stored[i + 1];
            item.cls = stored[i + 2];
            item.number = stored[i + 3];
            item.note = stored[i + 4];
            item.extra = stored[i + 5] == QLatin1String("X") ? s("X") : QString();
            item.added = s("A");
            m_partList.items().push_back(item);
        }
    }
    m_partList.setRadioGroups(m_saved.partNumbers);
    m_partList.setEnabledFor(dialogMode);
}

void PDBConfigurator::PDBRefreshPartList(bool force, bool dialogMode)
{
    if (!force && !m_partListVisible)
        return;
    // Restored mode rebuilds only from the saved record and leaves the selection comments as they
    // were.
    if (m_restoredMode) {
        FillPartItemsFastInit(dialogMode);
    } else {
        FillPartItems(dialogMode);
        FillSelectionCommentList();
    }
}

void PDBConfigurator::FillSelectionCommentList()
{
    // The list is cleared first, so an early return leaves it empty.
    m_selectionComments.clear();
    if (m_series.isEmpty() || !m_data)
        return;
    FilterState st = filterState();
    st.useGroups = true;
    RecordFilter filter(*m_data, st);
    for (const TextRecord& rec : m_data->comments)
        if (filter.filterItem(rec, true, nullptr))
            m_selectionComments << trText(m_data->langComments, rec.name, true);
    for (const TextRecord& rec : m_data->commentsX)
        if (filter.filterItemX(rec))
            m_selectionComments << m_data->langComments.translate(rec.name, s("UK"), true);
}

int PDBConfigurator::PDBPartListState() const
{
    std::array<int, kMaxPartType + 1> count{};
    for (const PartListItem& i : m_partList.items()) {
        // The placeholder line of a missing required type is no part: counted,
        // it would hide the very fault that it marks.
        if (i.cls == QLatin1String("E") && i.added == QLatin1String("A") && i.number.isEmpty())
            continue;
        bool ok = false;
        // Lines are counted by their no column rather than partType, so a restored line is counted
        // under its stored number.
        const int t = i.no.trimmed().toInt(&ok);
        if (ok && t >= 1 && t <= kMaxPartType)
            ++count[std::size_t(t)];
    }
    int state = 0;
    // Bit 1 means some type has more than one line and needs a choice.
    for (int t = 1; t <= kMaxPartType; ++t)
        if (count[std::size_t(t)] > 1) {
            state |= 1;
            break;
        }
    const auto& types = m_resolver.types();
    // Bit 2 means a required type has no real line. For example, two lines of type 3 plus a
    // missing required type 5 give 3.
    for (int t = 1; t <= kMaxPositions; ++t)
        if (types[std::size_t(t)].pno != 0 && count[std::size_t(t)] == 0 &&
            types[std::size_t(t)].requiredText.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive)) {
            state |= 2;
            break;
        }
    return state;
}

int PDBConfigurator::PDBCheckComplete(int& state)
{
    // state stays 0 whenever the positions are not complete.
    state = 0;
    if (m_series.isEmpty() || m_code.isEmpty())
        return 0;
    int result = 0;
    for (int p = 1; p <= m_positionCount; ++p) {
        const RowView& row = m_rows[p];
        const QChar t = m_positionType[p];
        // M positions must be complete and not ticked-disabled; S and Z positions need a valid
        // chosen entry; other position types are not checked.
        if (t == QLatin1Char('M')) {
            if (row.tickedDisabled || !row.complete) {
                result = 1;
                break;
            }
        } else if (t == QLatin1Char('S') || t == QLatin1Char('Z')) {
            const ListEntry* e = row.chosenEntry();
            if (!e || e->invalid) {
                result = 1;
                break;
            }
        }
    }
    // Bit 2 is set when a saved lock string containing T differs from the current one; accessories
    // skip this test.
    if (!m_isAcc && m_saved.torvaLocks.contains(QLatin1Char('T')) && m_torvaLocks != m_saved.torvaLocks)
        result |= 2;
    // The part list is rebuilt (forced, in dialog mode) only when no bit is set, so its state is
    // never read from a half-valid configuration.
    if (result == 0) {
        PDBRefreshPartList(true, true);
        state = PDBPartListState();
    }
    return result;
}

bool PDBConfigurator::GetPartListItems(QStringList& list)
{
    list.clear();
    // An empty list is filled in non-dialog mode, so none of its lines are enabled.
    if (m_partList.isEmpty())
        FillPartItems(false);
    bool any = false;
    for (const PartListItem& i : m_partList.items()) {
        // The result is true as soon as any line exists, even when none is ticked and list stays
        // empty.
        any = true;
        if (i.checked)
            list << i.columns();
    }
    return any;
}

} // namespace kiro::pdb
