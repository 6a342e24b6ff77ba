/*
 * Keeps a product code of kMaxPositions characters, one per position, together with the series,
 * the user and TORVA lock strings, the current group and the selection text of each position, and
 * builds from them the rows a view shows. Each action enters through PDARavova: a handler first
 * edits the series, code or locks, then a pipeline loads the series data (cached per series,
 * language and zero-multiple flag), sets up the selection values and position types, runs
 * m_resolver to work out allowed sets and classes, and fills m_rows. In restored mode the stored
 * item is shown as saved: its allowed sets, types and selection records stand in for a
 * recomputation. Position arrays are indexed from 1, so character p of the code belongs to
 * position p. setEnvironment must come before any loading, because the series table and data are
 * read through its connection.
 */
#include "pdb/PDB.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"

#include <algorithm>

namespace kiro::pdb {

namespace {

// Turns a Latin-1 literal into a QString; used for message keys and fixed texts.
QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// All positions undetermined; selection classes are reset to this whenever the code is replaced
// wholesale.
const QString kQuestion16 = QString(kMaxPositions, QLatin1Char('?'));

// Reads position p (1-based) of a code. Anything outside the string reads as "?", so a short code
// behaves as if padded: at("AB", 3) gives "?".
QChar at(const QString& text, int p)
{
    return p >= 1 && p <= text.size() ? text.at(p - 1) : QChar(u'?');
}

// Pads with the given character up to kMaxPositions and cuts anything longer, so the result always
// has exactly kMaxPositions characters; "AB" padded with "?" becomes "AB" followed by
// kMaxPositions - 2 question marks.
QString pad16(QString text, QChar with)
{
    if (text.size() < kMaxPositions)
        text += QString(kMaxPositions - text.size(), with);
    return text.left(kMaxPositions);
}

// Reads "major.minor" leniently: "1.4" gives 1 and 4, "2" gives 2 and 0, and a part that is not a
// number makes both parts 0. An empty or blank version is never at least anything. Example: "1.4"
// against (1, 4) is true, "1.3" is false, "2.0" is true.
bool versionAtLeast(const QString& version, int major, int minor)
{
    if (version.trimmed().isEmpty())
        return false;
    const int dot = version.indexOf(QLatin1Char('.'));
    bool okMajor = false;
    bool okMinor = false;
    int ma = version.left(dot < 0 ? version.size() : dot).trimmed().toInt(&okMajor);
    int mi = dot < 0 ? 0 : version.mid(dot + 1).trimmed().toInt(&okMinor);
    if (!okMajor || (dot >= 0 && !okMinor)) {
        ma = 0;
        mi = 0;
    }
    return ma > major || (ma == major && mi >= minor);
}

} // namespace

// A group of -1 means no group, and a blank type means the position takes no value.
PDBConfigurator::PDBConfigurator()
{
    m_currentGroup.fill(-1);
    m_positionType.fill(QChar(u' '));
}

PDBConfigurator::~PDBConfigurator() = default;

// Only a new connection or path drops the cached reader, table and data; a new language alone
// keeps them, and PDBLoadSeries then rereads the series because the language is part of its cache
// key.
void PDBConfigurator::setEnvironment(const PdbEnvironment& env)
{
    const bool other = env.connection != m_env.connection || env.path != m_env.path;
    m_env = env;
    if (other)
        invalidateCache();
}

// The next seriesTable or PDBLoadSeries call rebuilds what is reset here.
void PDBConfigurator::invalidateCache()
{
    m_reader.reset();
    m_seriesTable.reset();
    m_data.reset();
    m_dataKey.clear();
}

// The table is emplaced before reading, so a closed connection or a database error leaves an empty
// table cached; it is not read again until invalidateCache.
std::vector<SeriesInfo>& PDBConfigurator::seriesTable()
{
    if (!m_seriesTable) {
        m_seriesTable.emplace();
        if (m_env.connection && m_env.connection->isOpen()) {
            if (!m_reader)
                m_reader = std::make_unique<SeriesReader>(*m_env.connection);
            try {
                *m_seriesTable = m_reader->readSeriesTable();
            } catch (const db::DatabaseError& e) {
                ShowPlainMessage(e.what());
            }
        }
    }
    return *m_seriesTable;
}

// The returned pointer points into the cached table and stays valid only until the cache is
// invalidated.
const SeriesInfo* PDBConfigurator::findSeries(const QString& series)
{
    // The current series is looked up together with the kind being
    // configured: an accessory series is no product.
    for (const SeriesInfo& i : seriesTable())
        if (i.series.compare(series, Qt::CaseInsensitive) == 0 && i.isAcc == m_isAcc)
            return &i;
    return nullptr;
}

// Looks the keyword up in the environment's language; with keywordFallback set, a missing text may
// come back as the keyword itself.
QString PDBConfigurator::trText(const Translations& t, const QString& keyword, bool keywordFallback) const
{
    return t.translate(keyword, m_env.language, keywordFallback);
}

// Stored items from version 1.4 on carry nine lines per selection record, an invalid flag among
// them, and allowed sets stored under the current group instead of group 0.
bool PDBConfigurator::savedAtLeast14() const
{
    return versionAtLeast(m_saved.pdbVer, 1, 4);
}

// A snapshot of the configurator's state, handed to the resolver for matching, allowed sets and
// classes. The accessory dependency codes are normalized, which may report bad characters, and any
// that normalize to nothing are dropped.
FilterState PDBConfigurator::filterState() const
{
    FilterState st;
    // A value chosen but not valid ("#") fixes nothing: the rules read the
    // position as undetermined.
    st.code = m_code;
    st.code.replace(QLatin1Char('#'), QLatin1Char('?'));
    st.positionCount = m_positionCount;
    st.startPosition = m_startPosition;
    st.currentGroup = m_currentGroup;
    st.special = settings().pdb().Special;
    st.isAcc = m_isAcc;
    st.isPumpDependent = m_isPumpDependent;
    st.isAccDependent = m_isAccDependent;
    st.pumpCode = m_pumpCode;
    for (const QString& c : m_saved.accDepCodes) {
        const QString n = PDBNormalizeCode(c);
        if (!n.isEmpty())
            st.accDepCodes << n;
    }
    return st;
}

// --- code helpers ----------------------------------------------------------------

QString PDBConfigurator::PDBNormalizeCode(const QString& text) const
{
    // Trims and uppercases the text, skips spaces, dashes and dots, and stops once kMaxPositions
    // characters are collected. "#" becomes "?", and a "?" at an "M" position becomes "0". Any
    // other character that is no code character is reported and read as "?". Example: " ab-12.c "
    // becomes "AB12C" padded with "?". Empty input gives an empty string without padding.
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty())
        return QString();
    QString out;
    for (QChar c : t) {
        if (out.size() == kMaxPositions)
            break;
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            continue;
        if (c == QLatin1Char('#')) {
            out += QLatin1Char('?');
        } else if (isCodeChar(c)) {
            out += c;
        } else if (c == QLatin1Char('?')) {
            // out.size() + 1 is the position the character is about to take.
            out += m_positionType[out.size() + 1] == QLatin1Char('M') ? QChar(u'0') : QChar(u'?');
        } else {
            MsgOK(s("1014"), {QString(c), text});
            out += QLatin1Char('?');
        }
    }
    return pad16(out, QLatin1Char('?'));
}

// Differs from PDBNormalizeCode in three ways: "#" takes the code of the entry chosen in that row,
// or "?" if there is none; a bad character rejects the whole entry; and the result must yield a
// valid two-character series.
QString PDBConfigurator::PDBNormalizeEnteredCode(const QString& text) const
{
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty())
        return QString();
    QString out;
    for (QChar c : t) {
        if (out.size() == kMaxPositions)
            break;
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            continue;
        const int p = out.size() + 1;
        if (c == QLatin1Char('#')) {
            const ListEntry* e = m_rows[p].chosenEntry();
            out += (e && isCodeChar(e->code)) ? e->code : QChar(u'?');
        } else if (isCodeChar(c)) {
            out += c;
        } else if (c == QLatin1Char('?')) {
            out += m_positionType[p] == QLatin1Char('M') ? QChar(u'0') : QChar(u'?');
        } else {
            MsgOK(s("1014"), {QString(c), text});
            return QString();
        }
    }
    out = pad16(out, QLatin1Char('?'));
    // The series is taken from the first two characters that are not "?": a padded "AB3?" gives
    // "AB".
    QString series;
    for (QChar c : out)
        if (c != QLatin1Char('?') && series.size() < 2)
            series += c;
    if (PDBValidateSeries(series).isEmpty())
        return QString();
    return out;
}

// An empty text fails silently. Any other text must be exactly two code characters, or a message
// is shown and the result is empty.
QString PDBConfigurator::PDBValidateSeries(const QString& text)
{
    const QString t = text.trimmed().toUpper();
    if (t.isEmpty())
        return QString();
    if (t.size() != 2 || !isCodeChar(t.at(0)) || !isCodeChar(t.at(1))) {
        MsgOK(s("1013"), {2});
        return QString();
    }
    return t;
}

// Takes the first two characters that are not whitespace and validates them as a series.
QString PDBConfigurator::PDBSeriesFromCode(const QString& code)
{
    QString two;
    for (QChar c : code)
        if (!c.isSpace() && two.size() < 2)
            two += c;
    return PDBValidateSeries(two);
}

// Groups the first selection1 characters in threes separated by dots and appends "-" and the
// selection2 characters. Example: selection1 = 7, selection2 = 3 and code "ABCDEFGHIJ" give
// "ABC.DEF.G-HIJ". The input comes back unchanged when it holds a foreign character, no series is
// loaded, selection1 is not positive, or the position count is not selection1 + selection2.
QString PDBConfigurator::PDBFormatArtNr(const QString& code) const
{
    // Normalized without messages: a code that is not clean is shown as it is.
    QString n;
    for (QChar c : code.trimmed().toUpper()) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.'))
            continue;
        if (!isCodeChar(c) && c != QLatin1Char('?') && c != QLatin1Char('#'))
            return code;
        n += c == QLatin1Char('#') ? QChar(u'?') : c;
    }
    if (n.isEmpty() || !m_data)
        return code;
    n = pad16(n, QLatin1Char('?'));
    const int s1 = m_data->info.selection1;
    const int s2 = m_data->info.selection2;
    if (s1 <= 0 || m_positionCount != s1 + s2)
        return code;
    QString out;
    for (int i = 0; i < s1; ++i) {
        out += n.at(i);
        if ((i + 1) % 3 == 0 && i + 1 < s1)
            out += QLatin1Char('.');
    }
    if (s2 > 0)
        out += QLatin1Char('-') + n.mid(s1, s2);
    return out;
}

// Restored mode shows the stored valid code text verbatim rather than a formatted one.
QString PDBConfigurator::articleNumberText() const
{
    return m_restoredMode ? m_saved.codeValid : PDBFormatArtNr(m_code);
}

// Finds the index in m_selInfo of the value that the code character stands for. Several values can
// share a character, so ties are broken by the current selection text (ignoring case), then by the
// position's current group, then by the first hit. Returns -1 for a position out of range or a
// character no value has.
int PDBConfigurator::PDBGetSelItemNoFromCode(int position, QChar code) const
{
    if (position < 1 || position > kMaxPositions)
        return -1;
    const auto& list = m_selInfo[position];
    std::vector<int> hits;
    for (int i = 0; i < int(list.size()); ++i)
        if (!list[std::size_t(i)].code.isNull() && list[std::size_t(i)].code == code)
            hits.push_back(i);
    if (hits.empty())
        return -1;
    if (hits.size() == 1)
        return hits.front();
    const QString& text = m_selectionText[position];
    if (!text.isEmpty())
        for (int i : hits)
            if (list[std::size_t(i)].text.compare(text, Qt::CaseInsensitive) == 0)
                return i;
    for (int i : hits)
        if (list[std::size_t(i)].group == m_currentGroup[position])
            return i;
    return hits.front();
}

// Group 0's allowed set applies in every group, so a code passes if group 0 or its own group
// allows it. The group must also be one of the position's group codes, unless that set is empty or
// holds only group 0.
bool PDBConfigurator::CheckCodeValid(int position, int group, QChar code) const
{
    if (group < 0 || group >= kGroupCount) {
        MsgOK(s("%s.%s : Illegal groupvalue %d"), {s("PDB"), s("CheckCodeValid"), group});
        return false;
    }
    if (position < 1 || position > kMaxPositions || !isCodeChar(code))
        return false;
    const auto& sets = m_resolver.allowedSets[position];
    if (!maskHas(sets[0], code) && !maskHas(sets[std::size_t(group)], code))
        return false;
    const GroupSet& gc = m_resolver.groupCodes[position];
    return gc.empty() || gc.isOnly(0) || gc.has(group);
}

// Nothing counts as modified outside the current environment or before an item is loaded.
bool PDBConfigurator::PDBIsModified() const
{
    if (!m_env.isCurrent || !m_hasSaved)
        return false;
    // Both codes as the configurator reads them, without messages: an "M"
    // position's "?" is "0", and a "#" is the value chosen there. Loading
    // an item writes these readings into the code; that is no change.
    auto quiet = [this](const QString& c, bool current) {
        QString out;
        for (QChar ch : c.trimmed().toUpper()) {
            if (out.size() == kMaxPositions)
                break;
            if (ch == QLatin1Char(' ') || ch == QLatin1Char('-') || ch == QLatin1Char('.'))
                continue;
            const int p = out.size() + 1;
            if (ch == QLatin1Char('#')) {
                const ListEntry* e = current ? m_rows[p].chosenEntry() : nullptr;
                ch = e && isCodeChar(e->code) ? e->code : QChar(u'?');
            }
            out += ch;
        }
        out = pad16(out, QLatin1Char('?'));
        for (int p = 1; p <= kMaxPositions; ++p)
            if (m_positionType[p] == QLatin1Char('M') && out.at(p - 1) == QLatin1Char('?'))
                out[p - 1] = QLatin1Char('0');
        return out;
    };
    if (quiet(m_saved.code, false) != quiet(m_code, true))
        return true;
    // Missing lock characters count as unlocked on both sides, so a shorter stored lock string is
    // no change.
    if (pad16(m_saved.userLocks, QLatin1Char('F')) != pad16(m_userLocks, QLatin1Char('F')))
        return true;
    // At positions where the stored code has "X", the user types the description, so a different
    // text there is a change even when the code is the same.
    for (int p = 1; p <= kMaxPositions && p <= m_saved.code.size(); ++p) {
        const QChar c = m_saved.code.at(p - 1);
        if (c != QLatin1Char('X') && c != QLatin1Char('x'))
            continue;
        if (p > m_saved.selections.size()) {
            if (!m_selectionText[p].isEmpty())
                return true;
        } else if (m_saved.selections[p - 1] != m_selectionText[p]) {
            return true;
        }
    }
    return false;
}

// Pads first so that character p - 1 exists; p must lie between 1 and kMaxPositions.
void PDBConfigurator::setCodeChar(int p, QChar c)
{
    m_code = pad16(m_code, QLatin1Char('?'));
    m_code[p - 1] = c;
}

// --- controls ----------------------------------------------------------------------

void PDBConfigurator::chooseEntry(int position, int entryIndex)
{
    if (position < 1 || position > kMaxPositions)
        return;
    RowView& row = m_rows[position];
    row.chosen = (entryIndex >= 0 && entryIndex < int(row.entries.size())) ? entryIndex : -1;
}

// Updates the view only; the code follows once PDARavova handles ActValueChanged.
void PDBConfigurator::setBoxTicked(int position, int box, bool ticked)
{
    if (position < 1 || position > kMaxPositions)
        return;
    RowView& row = m_rows[position];
    if (box >= 0 && box < int(row.boxes.size()))
        row.boxes[std::size_t(box)].ticked = ticked;
}

void PDBConfigurator::setLockTicked(int position, bool ticked)
{
    if (position >= 1 && position <= kMaxPositions)
        m_rows[position].lockTicked = ticked;
}

// Chooses the entry and runs the pipeline from this position on.
void PDBConfigurator::selectEntry(int position, int entryIndex)
{
    chooseEntry(position, entryIndex);
    PDARavova(ActValueChanged, position);
}

// For an "M" row the character is decoded into tick bits, and box k is ticked when bit k is set;
// only the first five boxes can be ticked. For other rows the first entry with that character is
// chosen, or none.
void PDBConfigurator::selectCode(int position, QChar code)
{
    if (position < 1 || position > kMaxPositions)
        return;
    RowView& row = m_rows[position];
    if (row.type == QLatin1Char('M')) {
        const unsigned ticks = decodeTicks(code);
        for (int k = 0; k < int(row.boxes.size()); ++k)
            row.boxes[std::size_t(k)].ticked = k < 5 && ((ticks >> k) & 1u);
    } else {
        int index = -1;
        for (int i = 0; i < int(row.entries.size()); ++i)
            if (row.entries[std::size_t(i)].code == code) {
                index = i;
                break;
            }
        row.chosen = index;
    }
    PDARavova(ActValueChanged, position);
}

// PDBLockChanged may refuse the lock and untick it again.
void PDBConfigurator::toggleLock(int position, bool ticked)
{
    setLockTicked(position, ticked);
    PDARavova(ActLockChanged, position);
}

// --- clearing ----------------------------------------------------------------------

void PDBConfigurator::PDBClearGlobalSavedVars()
{
    // Forgets the stored item; PDBIsModified reports no change until another item is loaded.
    m_saved = StoredItem{};
    m_hasSaved = false;
}

// Index 0 is reset along with the positions. The start position returns to 3, and the series must
// be loaded again before the next recomputation.
void PDBConfigurator::PDBResetState()
{
    for (int p = 0; p <= kMaxPositions; ++p) {
        m_selInfo[p].clear();
        m_selectionText[p].clear();
        m_headerText[p].clear();
        m_currentGroup[p] = -1;
        m_positionType[p] = QChar(u' ');
    }
    m_resolver.clear();
    m_selectionClasses = kQuestion16;
    m_totalClass.clear();
    m_productName.clear();
    m_positionCount = 0;
    m_startPosition = 3;
    m_seriesLoaded = false;
}

// Empties every row, including entries, boxes, choices and locks shown, and the part list.
void PDBConfigurator::PDBClearObjects()
{
    for (RowView& r : m_rows)
        r = RowView{};
    m_partList.clear();
    m_selectionComments.clear();
}

// Unlocks every position and leaves restored mode; the TORVA locks are kept.
void PDBConfigurator::PDBClearState()
{
    m_series.clear();
    m_code.clear();
    m_userLocks = QString(kMaxPositions, QLatin1Char('F'));
    m_restoredMode = false;
    m_seriesListValue.clear();
    PDBResetState();
    PDBClearObjects();
}

// --- loading -------------------------------------------------------------------------

void PDBConfigurator::PDBLoadItem(const StoredItem& item, bool live)
{
    PDBClearObjects();
    PDBResetState();
    m_saved = item;
    m_hasSaved = true;
    m_isAcc = item.isAcc;
    m_pumpCode = item.isAcc ? PDBNormalizeCode(item.pumpCode) : QString();
    m_pumpSeries = item.isAcc ? item.pumpSeries.trimmed().toUpper() : QString();
    m_pdbPath = item.pdbPath;
    PDBUndo(); // takes the saved values into the state
    PDARavova(item.series.isEmpty() && item.code.isEmpty() ? ActEnterRestored : ActRestore, 3, live);
}

// Copies the saved values into the working state without running the pipeline. Choices are dropped
// so that InitCombo chooses again from the code.
void PDBConfigurator::PDBUndo()
{
    m_series = m_saved.series.trimmed().toUpper();
    m_code = m_saved.code.trimmed().toUpper();
    m_productName = m_saved.name;
    m_userLocks = pad16(m_saved.userLocks, QLatin1Char('F'));
    m_torvaLocks = m_saved.torvaLocks;
    m_totalClass = m_saved.cls;
    m_selectionClasses = pad16(m_saved.selectionClasses, QLatin1Char('?'));
    for (int p = 1; p <= kMaxPositions; ++p) {
        m_selectionText[p] = p <= m_saved.selections.size() ? m_saved.selections[p - 1] : QString();
        m_headerText[p] = p <= m_saved.headers.size() ? m_saved.headers[p - 1] : QString();
        bool ok = false;
        const int g = p <= m_saved.groups.size() ? m_saved.groups[p - 1].trimmed().toInt(&ok) : -1;
        m_currentGroup[p] = ok ? g : -1;
        // The stored group sets decide the group of a position that has
        // nothing chosen: those of the code undone would put the stored
        // character into another group's value.
        m_resolver.groupCodes[p] = m_saved.groupCodes[p];
        m_rows[p].chosen = -1;
    }
}

// Makes the series and the code agree. Only a code: the series is read from it. Only a series: the
// code becomes the series padded with "?". Both: they must match, so series "AB" with code "CD..."
// shows a message, clears both and returns false. PDARavova ignores the result; the cleared fields
// make the pipeline fail.
bool PDBConfigurator::PDBCheckSeriesMatchesCode()
{
    if (m_series.isEmpty() && m_code.isEmpty())
        return true;
    if (m_series.isEmpty()) {
        m_series = PDBSeriesFromCode(m_code);
        return true;
    }
    m_series = PDBValidateSeries(m_series);
    if (m_code.isEmpty()) {
        m_code = PDBNormalizeCode(m_series);
        return true;
    }
    const QString fromCode = PDBSeriesFromCode(m_code);
    if (fromCode != m_series) {
        MsgOK(MsgText(s("1003")) + s("\n\r") + MsgText(s("1004")), {m_series, m_code});
        m_series.clear();
        m_code.clear();
        return false;
    }
    return true;
}

// --- the single entry point ----------------------------------------------------------

bool PDBConfigurator::PDARavova(int action, int position, bool live)
{
    bool reload = false;
    bool recomputes = false;
    bool failed = false;
    switch (action) {
    case ActRestore:
        PDBCheckSeriesMatchesCode();
        m_restoredMode = !live;
        reload = true;
        recomputes = live;
        break;
    case ActFactoryDefault:
    case ActUserDefault:
        PDBGetDefaults(action == ActFactoryDefault ? 1 : 2);
        m_restoredMode = false;
        reload = recomputes = true;
        break;
    case ActSetUserDefault: PDBSetUserDefault(); break;
    case ActUndo:
        PDBUndo();
        PDBCheckSeriesMatchesCode();
        reload = true;
        recomputes = !m_restoredMode;
        break;
    case ActClear:
        PDBClear();
        reload = m_restoredMode;
        m_restoredMode = false;
        recomputes = true;
        break;
    case ActClearAll:
        if (PDBClearAll()) {
            m_restoredMode = false;
            reload = recomputes = true;
        }
        break;
    case ActSeriesChanged: {
        const QString previous = m_series;
        if (PDBSeriesChanged()) {
            m_restoredMode = false;
            reload = recomputes = true;
        } else if (previous != m_series) {
            // The list held no valid series: PDBSeriesChanged already cleared the state, and the
            // pipeline must clear the rest.
            failed = true; // the new series was empty: everything is cleared
        }
        break;
    }
    case ActArticleNumber:
        if (PDBArtNrEntered()) {
            m_restoredMode = false;
            reload = recomputes = true;
        }
        break;
    case ActValueChanged:
        PDBSelectionChanged(position);
        reload = m_restoredMode;
        m_restoredMode = false;
        recomputes = true;
        break;
    case ActLockChanged: PDBLockChanged(position); break;
    case ActPartList: PDBRefreshPartList(true, false); break;
    case ActRelayout: break;
    case ActGoLive:
        m_restoredMode = false;
        reload = recomputes = true;
        break;
    case ActEnterRestored: m_restoredMode = true; break;
    case ActGoLiveIfRestored:
        if (m_restoredMode) {
            m_restoredMode = false;
            reload = recomputes = true;
        }
        break;
    default:
        m_restoredMode = false;
        PDBClearState();
        return true;
    }
    // A live call always ends restored mode, even one that ActEnterRestored just set.
    if (live)
        m_restoredMode = false;

    // The pipeline.
    m_startPosition = m_restoredMode ? 3 : std::max(2, position);
    if (!m_restoredMode) {
        if (reload || recomputes) {
            if (m_series.isEmpty() || m_code.isEmpty()) {
                failed = true;
            } else {
                // PDBResetState clears m_seriesLoaded, so a pure recomputation also reloads after
                // a reset.
                if (reload || !m_seriesLoaded) {
                    if (!PDBLoadSeries()) {
                        failed = true;
                    } else {
                        PDBLoadPartTypes();
                        SetupSelections();
                        loadPositionTypes();
                    }
                }
                // Selections and position types must be set up before recompute, because the
                // resolver works on them.
                if (!failed && recomputes)
                    failed = !recompute();
            }
        }
    } else if (action == ActRestore || action == ActUndo) {
        if (m_series.isEmpty() || m_code.isEmpty() || !PDBLoadSeries())
            failed = true;
        else
            restoredLoad();
    }
    if (failed) {
        PDBClearState();
    } else {
        PDBProductName();
        if (action != ActPartList && m_partListVisible)
            PDBRefreshPartList(false, false);
    }
    // Runs even after a failure, so the series list and locks show the cleared state.
    commonRefresh(action, position, recomputes && !failed);
    return true;
}

// The class look-ahead runs only with the Classes setting, outside restored mode, after a value
// change at an "S" or "Z" position between 3 and the position count.
void PDBConfigurator::commonRefresh(int action, int position, bool recomputed)
{
    (void)recomputed;
    PDBListSeries();
    if (settings().pdb().Classes && !m_restoredMode && m_data &&
        (action == ActValueChanged || action == ActGoLiveIfRestored) && position >= 3 && position <= m_positionCount &&
        (m_positionType[position] == QLatin1Char('S') || m_positionType[position] == QLatin1Char('Z')))
        PDBClassLookAhead(position);
    PDBShowLocks();
    // Copies the resolver's class labels into the rows after the look-ahead has updated them.
    for (int p = 1; p <= kMaxPositions; ++p)
        m_rows[p].classLabel = m_resolver.classLabels[p];
    m_startPosition = std::max(2, position);
}

// --- series ---------------------------------------------------------------------------

std::vector<SeriesInfo> PDBConfigurator::PDBListSeries()
{
    std::vector<SeriesInfo> out;
    const QStringList suppliers = settings().pdb().SuppliersInc.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const SeriesInfo& i : seriesTable()) {
        if (i.isAcc != m_isAcc)
            continue;
        if (!suppliers.isEmpty() && !suppliers.contains(i.proCentr.trimmed()))
            continue;
        if (m_isAcc && !m_pumpSeries.isEmpty() && !i.accValidFor.isEmpty() && !i.accValidFor.contains(m_pumpSeries))
            continue;
        out.push_back(i);
    }
    if (m_isAcc)
        std::stable_sort(out.begin(), out.end(),
                         [](const SeriesInfo& a, const SeriesInfo& b) { return a.importOrder < b.importOrder; });
    else
        std::stable_sort(out.begin(), out.end(), [](const SeriesInfo& a, const SeriesInfo& b) {
            return a.pumpTextLang.compare(b.pumpTextLang, Qt::CaseInsensitive) < 0;
        });
    m_seriesListValue = m_positionCount > 0 ? m_series : QString();
    return out;
}

// A missing connection or an unknown series shows a message and returns false; the rest of the
// state is left to the caller.
bool PDBConfigurator::PDBLoadSeries()
{
    if (!m_env.connection || !m_env.connection->isOpen()) {
        MsgOK(s("1009"), {m_series});
        return false;
    }
    const SeriesInfo* info = findSeries(m_series);
    if (!info) {
        MsgOK(s("1009"), {m_series});
        m_positionCount = 0;
        return false;
    }
    m_isPumpDependent = info->isPumpDependent;
    m_isAccDependent = info->isAccDependent;
    const SpecialSettings& sp = settings().special();
    // The series only has to occur in the configured text, so "AB" matches a list "AB,CD".
    const bool zero = sp.ZeroMultiple && sp.ZeroMultipleSeries.toUpper().contains(m_series.toUpper());
    // The data is cached under series, language and zero-multiple flag, e.g. "AB|UK|0"; any other
    // key reads the series again.
    const QString key = s("%1|%2|%3").arg(info->series, m_env.language).arg(int(zero));
    if (!m_data || m_dataKey != key) {
        if (!m_reader)
            m_reader = std::make_unique<SeriesReader>(*m_env.connection);
        std::shared_ptr<SeriesData> data;
        try {
            data = m_reader->readSeries(*info, m_env.language, zero);
        } catch (const db::DatabaseError& e) {
            ShowPlainMessage(e.what());
        }
        // No data, whether from a database error or an empty read, sets the position count to 0
        // and keeps any older cached data and key.
        if (!data) {
            m_positionCount = 0;
            return false;
        }
        // Data errors are shown, but the data is still used.
        if (!data->dataErrors.isEmpty())
            ShowPlainMessage(data->dataErrors.join(QLatin1Char('\n')));
        m_data = std::move(data);
        m_dataKey = key;
    }
    // The series decides how many positions are offered, never more than kMaxPositions.
    m_positionCount = std::clamp(info->positionCount(), 0, kMaxPositions);
    m_seriesLoaded = true;
    return true;
}

// Part types go to the resolver. Price types come from category 2 product info records at valid
// positions, with descriptions translated or falling back to their keyword.
void PDBConfigurator::PDBLoadPartTypes()
{
    m_resolver.loadPartTypes(*m_data, m_env.language);
    m_priceTypes.clear();
    for (const ProdInfoRecord& rec : m_data->prodInfo) {
        if (rec.pno < 1 || rec.pno > kMaxPositions || rec.category != 2)
            continue;
        PriceTypeInfo t;
        t.pno = rec.pno;
        t.keyword = rec.name;
        t.description = trText(m_data->langProdInfo, rec.name, true);
        m_priceTypes.push_back(t);
    }
}

// Rebuilds every position's value list in record order, so the indexes stored in rows and boxes
// refer to this order. A record without a code gets a null character, and such values are never
// offered in a combo.
void PDBConfigurator::SetupSelections()
{
    for (auto& l : m_selInfo)
        l.clear();
    for (const SelectionRecord& rec : m_data->selections) {
        if (rec.codePos < 1 || rec.codePos > kMaxPositions)
            continue;
        SelInfo si;
        si.keyword = rec.keyword;
        si.text = trText(m_data->langSelection, rec.keyword, true);
        si.group = rec.selGroup;
        si.code = rec.code.isEmpty() ? QChar() : rec.code.at(0).toUpper();
        si.mulSelVal = rec.mulSelVal;
        si.forcedMulSelVal = rec.forcedMulSelVal;
        const int p = rec.codePos;
        // A value that lets the user type a description keeps the stored one.
        if (si.code == QLatin1Char('X') && at(m_code, p) == QLatin1Char('X') && !m_saved.selections.isEmpty() &&
            (m_saved.groupCodes[p].empty() || m_saved.groupCodes[p].has(si.group)) && p <= m_saved.selections.size())
            si.text = m_saved.selections[p - 1];
        m_selInfo[p].push_back(si);
    }
}

// The first header record of a position decides its type; anything but "S", "Z" or "M" means no
// value. Undetermined "M" positions then read "0", meaning no box ticked.
void PDBConfigurator::loadPositionTypes()
{
    for (int p = 1; p <= kMaxPositions; ++p) {
        m_positionType[p] = QChar(u' ');
        for (const HeaderRecord& h : m_data->headers)
            if (h.codePos == p) {
                const QChar t = h.singleSel.isEmpty() ? QChar(u' ') : h.singleSel.at(0);
                if (t == QLatin1Char('S') || t == QLatin1Char('Z') || t == QLatin1Char('M'))
                    m_positionType[p] = t;
                break;
            }
    }
    m_code = pad16(m_code, QLatin1Char('?'));
    for (int p = 1; p <= kMaxPositions; ++p)
        if (m_positionType[p] == QLatin1Char('M') && m_code.at(p - 1) == QLatin1Char('?'))
            m_code[p - 1] = QLatin1Char('0');
}

// For a single-group position the group is its own, or 1 when that is out of range. A position
// without type has no group, and a multi-group "M" position takes group 1. An "S" or "Z" position
// takes the group of its chosen entry. With nothing chosen, a multi-group position takes the
// smallest group from 1 upwards among its group codes.
void PDBConfigurator::PDARavovaCurrentGroups()
{
    if (!m_data)
        return;
    for (int p = 1; p <= kMaxPositions; ++p) {
        const PositionGroups& pg = m_data->positions[p];
        int g = -1;
        if (!pg.multiGroup)
            g = (pg.singleGroup >= 0 && pg.singleGroup < kGroupCount) ? pg.singleGroup : 1;
        const QChar t = m_positionType[p];
        if (t == QLatin1Char(' ')) {
            g = -1;
        } else if (t == QLatin1Char('M')) {
            if (pg.multiGroup)
                g = 1;
        } else {
            const ListEntry* e = m_rows[p].chosenEntry();
            if (e && e->group >= 0 && e->group < kGroupCount)
                g = e->group;
            else if (!e && pg.multiGroup && !m_resolver.groupCodes[p].empty()) {
                const int smallest = m_resolver.groupCodes[p].smallest(1, kGroupCount - 1);
                if (smallest >= 0)
                    g = smallest;
            }
        }
        m_currentGroup[p] = g;
    }
}

// The groups are worked out twice: once for the filter state, and again after the resolver has
// changed the allowed sets and group codes, before the rows are filled. The result is always true.
bool PDBConfigurator::recompute()
{
    PDARavovaCurrentGroups();
    FilterState st = filterState();
    m_resolver.initMatches(*m_data, st);
    m_resolver.matchParts(*m_data, st);
    m_resolver.matchPartsX(*m_data, st);
    m_resolver.collectInfoTexts(*m_data, st, m_env.language);
    m_resolver.computeAllowedSets(*m_data, st);
    m_resolver.computeClasses(st);
    m_selectionClasses = m_resolver.selectionClasses;
    m_totalClass = m_resolver.totalClass;
    PDARavovaCurrentGroups();
    fillRows(m_startPosition);
    return true;
}

// Types come from the stored type string, and from the series headers when that string is blank.
void PDBConfigurator::restoredLoad()
{
    // The rows show what was stored; the saved allowed sets stand in for a
    // recomputation.
    const QString types = m_saved.selectionTypes;
    for (int p = 1; p <= kMaxPositions; ++p) {
        QChar t = p <= types.size() ? types.at(p - 1) : QChar(u' ');
        if (t != QLatin1Char('S') && t != QLatin1Char('Z') && t != QLatin1Char('M'))
            t = QChar(u' ');
        m_positionType[p] = t;
    }
    if (types.trimmed().isEmpty())
        loadPositionTypes();
    for (auto& sets : m_resolver.allowedSets)
        sets.fill(0);
    // Before 1.4 the stored allowed sets go to group 0, which applies to every group; from 1.4 on
    // they go to the position's current group.
    const bool v14 = savedAtLeast14();
    for (int p = 1; p <= kMaxPositions; ++p) {
        int g = 0;
        if (v14 && m_currentGroup[p] >= 0 && m_currentGroup[p] < kGroupCount)
            g = m_currentGroup[p];
        m_resolver.allowedSets[p][std::size_t(g)] = m_saved.okValues[p];
        m_resolver.groupCodes[p] = m_saved.groupCodes[p];
    }
    m_code = pad16(m_code, QLatin1Char('?'));
    for (int p = 1; p <= kMaxPositions; ++p)
        if (m_positionType[p] == QLatin1Char('M') && m_code.at(p - 1) == QLatin1Char('?'))
            m_code[p - 1] = QLatin1Char('0');
    SetupSelections(); // the values are needed to decode the stored code
    FilterState st = filterState();
    m_resolver.collectInfoTexts(*m_data, st, m_env.language);
    fillRows(3);
}

// --- rows ---------------------------------------------------------------------------

void PDBConfigurator::fillRows(int changedPosition)
{
    for (int p = 1; p <= kMaxPositions; ++p) {
        RowView& row = m_rows[p];
        row.type = p <= m_positionCount ? m_positionType[p] : QChar(u' ');
        PDBHeaderText(p);
        row.label = m_headerText[p];
        row.infoTexts = m_resolver.infoTexts[p];
        PDBShowTORVAMark(p);
        // A "Z" row shows no lock.
        row.lockVisible = row.type != QLatin1Char('Z');
        if (p > m_positionCount || row.type == QLatin1Char(' ')) {
            row.entries.clear();
            row.boxes.clear();
            row.chosen = -1;
            continue;
        }
        if (row.type == QLatin1Char('M'))
            IniTHMCheckListBox(p);
        else
            InitCombo(p, p == changedPosition);
    }
}

// In restored mode without the Translate setting, the stored header is shown. Otherwise the first
// header of the position is used, unless a later one belongs to a group that has any allowed code.
// Text is looked up in the language, then in "UK" with a leading space, then falls back to the
// keyword.
void PDBConfigurator::PDBHeaderText(int p)
{
    if (m_restoredMode && !settings().pdb().Translate && p <= m_saved.headers.size()) {
        m_headerText[p] = m_saved.headers[p - 1];
        return;
    }
    if (!m_data)
        return;
    const HeaderRecord* chosen = nullptr;
    for (const HeaderRecord& h : m_data->headers) {
        if (h.codePos != p)
            continue;
        if (!chosen)
            chosen = &h;
        if (h.selGroup >= 0 && h.selGroup < kGroupCount && m_resolver.allowedSets[p][std::size_t(h.selGroup)] != 0) {
            chosen = &h;
            break;
        }
    }
    if (!chosen) {
        m_headerText[p].clear();
        return;
    }
    QString text = m_data->langHeader.text(chosen->keyword, m_env.language);
    if (text.isEmpty()) {
        const QString uk = m_data->langHeader.text(chosen->keyword, s("UK"));
        text = uk.isEmpty() ? chosen->keyword : QLatin1Char(' ') + uk;
    }
    m_headerText[p] = text;
}

void PDBConfigurator::InitCombo(int p, bool userChanged)
{
    RowView& row = m_rows[p];
    const QChar c = at(m_code, p);
    if (m_restoredMode) {
        row.entries.clear();
        row.chosen = -1;
        const int lines = savedAtLeast14() ? 9 : 8;
        const QStringList& info = m_saved.selInfo;
        for (int i = 0; i + lines <= info.size(); i += lines) {
            if (info[i].trimmed().toInt() != p)
                continue;
            const QString stored = info[i + 4];
            const QChar rc = stored.size() > 1 ? QChar(u'#') : (stored.isEmpty() ? QChar() : stored.at(0));
            if (rc != c)
                continue;
            ListEntry e;
            e.text = info[i + 1];
            bool ok = false;
            e.group = info[i + 3].trimmed().toInt(&ok);
            if (!ok)
                e.group = -1;
            e.code = rc;
            e.classText = info[i + 5];
            e.invalid = lines == 9 && info[i + 8].trimmed() == QLatin1String("1");
            // Before 1.4 no invalid flag was stored, so a character missing from the group-0 set,
            // where restoredLoad put the stored set, marks the entry invalid.
            if (!savedAtLeast14() && !maskHas(m_resolver.allowedSets[p][0], c))
                e.invalid = true;
            e.selIndex = PDBGetSelItemNoFromCode(p, rc);
            row.entries.push_back(e);
        }
        // With no matching record, the stored selection text is shown for the code character, so
        // the row is never empty. Restored rows always choose their first entry.
        if (row.entries.empty()) {
            ListEntry e;
            e.text = m_selectionText[p];
            e.code = c;
            row.entries.push_back(e);
        }
        row.chosen = 0;
        m_selectionText[p] = row.entries.front().text;
        return;
    }

    // Remember the choice, as long as it still stands for the code there
    // ("#": the choice was not valid).
    std::optional<ListEntry> remembered;
    if (const ListEntry* e = row.chosenEntry(); e && (e->code == c || (c == QLatin1Char('#') && e->invalid)))
        remembered = *e;
    const QChar wanted = remembered ? remembered->code : c;
    // The description prompt appears only for an "X" value the user just chose from the list and
    // only when an input callback is set; an empty or cancelled answer keeps the old text.
    if (remembered && remembered->selIndex >= 0 && c == QLatin1Char('X') && userChanged && m_inputText) {
        const auto answer =
            m_inputText(s("Enter description for selection %1 :").arg(m_headerText[p].trimmed()), m_selectionText[p]);
        if (answer && !answer->isEmpty()) {
            m_selInfo[p][std::size_t(remembered->selIndex)].text = *answer;
            m_selectionText[p] = *answer;
            remembered->text = *answer;
        }
    }
    row.entries.clear();
    row.chosen = -1;
    const auto& list = m_selInfo[p];
    // Only values whose character passes CheckCodeValid for their group are offered. A value
    // without class text shows "?", and one whose class rank is above 5 is offered but marked
    // invalid.
    for (int i = 0; i < int(list.size()); ++i) {
        const SelInfo& si = list[std::size_t(i)];
        if (si.code.isNull() || !CheckCodeValid(p, si.group, si.code))
            continue;
        ListEntry e;
        e.selIndex = i;
        e.text = si.text;
        e.code = si.code;
        e.group = si.group;
        e.classText = si.classText.isEmpty() ? s("?") : si.classText;
        e.invalid = classRank(si.classText) > 5;
        row.entries.push_back(e);
    }
    // A text that has no value here any more: shown, but as an invalid
    // choice unless its character is still allowed in its own group (the
    // same character of another group is another value).
    auto showUnoffered = [&](const QString& text, QChar code, int group) {
        ListEntry e;
        e.text = text;
        e.code = code;
        e.group = group;
        bool allowed = false;
        if (group >= 0 && group < kGroupCount) {
            allowed = CheckCodeValid(p, group, code);
        } else {
            for (int g = 0; g < kGroupCount && !allowed; ++g)
                allowed = maskHas(m_resolver.allowedSets[p][std::size_t(g)], code);
        }
        e.invalid = !allowed;
        row.entries.push_back(e);
        row.chosen = int(row.entries.size()) - 1;
    };
    if (remembered) {
        for (int i = 0; i < int(row.entries.size()); ++i) {
            const ListEntry& e = row.entries[std::size_t(i)];
            // The remembered entry matches by its text, or by a text that is just its character,
            // but only with the same character.
            if ((e.text == remembered->text || QString(e.code) == remembered->text) && e.code == wanted) {
                row.chosen = i;
                break;
            }
        }
        if (row.chosen < 0 && !remembered->text.isEmpty())
            showUnoffered(remembered->text, wanted, remembered->group);
    } else if (isCodeChar(c)) {
        // Prefers the exact value PDBGetSelItemNoFromCode picks for the character, and then the
        // first entry with that character.
        const int wanted = PDBGetSelItemNoFromCode(p, c);
        for (int i = 0; i < int(row.entries.size()); ++i)
            if (row.entries[std::size_t(i)].selIndex == wanted) {
                row.chosen = i;
                break;
            }
        if (row.chosen < 0)
            for (int i = 0; i < int(row.entries.size()); ++i)
                if (row.entries[std::size_t(i)].code == c) {
                    row.chosen = i;
                    break;
                }
        // A stored item whose value the database no longer offers keeps
        // showing the stored text, marked, instead of an empty row.
        if (row.chosen < 0 && !m_selectionText[p].isEmpty())
            showUnoffered(m_selectionText[p], c, m_currentGroup[p]);
    }
    // A "Z" row with a single entry has no real choice: it is chosen and written into the code.
    if (m_positionType[p] == QLatin1Char('Z') && row.entries.size() == 1) {
        row.chosen = 0;
        setCodeChar(p, row.entries.front().code);
    }
    // The code follows the chosen entry's validity: an invalid choice writes "#" so the rules
    // treat the position as undetermined, and a valid choice replaces an earlier "#".
    if (const ListEntry* e = row.chosenEntry()) {
        m_selectionText[p] = e->text;
        if (e->invalid)
            setCodeChar(p, QChar(u'#'));
        else if (c == QLatin1Char('#'))
            setCodeChar(p, e->code); // the kept choice is valid again
    } else {
        m_selectionText[p] = remembered ? remembered->text : QString();
    }
}

// The code character is decoded into tick bits, bit k for box k, and only the first five boxes
// carry bits.
void PDBConfigurator::IniTHMCheckListBox(int p)
{
    RowView& row = m_rows[p];
    const QChar c = at(m_code, p);
    const unsigned ticks = decodeTicks(c);
    row.boxes.clear();
    row.currentBox = -1;
    // Outside the current environment every box is disabled. A box whose value is "0" is otherwise
    // always enabled. Any other box needs the current code character in its value and an index
    // below 5, and the code for that box ticked alone must be allowed in group 0 or its own group.
    auto boxDisabled = [&](const QString& mul, int group, int k) {
        if (!m_env.isCurrent)
            return true;
        if (mul != QLatin1String("0") && !mul.contains(c))
            return true;
        if (mul != QLatin1String("0")) {
            if (k >= 5)
                return true;
            const QChar alone = encodeTicks(1u << k);
            const int g = (group >= 0 && group < kGroupCount) ? group : 0;
            const CodeMask allowed = m_resolver.allowedSets[p][0] | m_resolver.allowedSets[p][std::size_t(g)];
            if (!maskHas(allowed, alone))
                return true;
        }
        return false;
    };
    if (m_restoredMode) {
        const int lines = savedAtLeast14() ? 9 : 8;
        const QStringList& info = m_saved.selInfo;
        int k = 0;
        for (int i = 0; i + lines <= info.size(); i += lines) {
            if (info[i].trimmed().toInt() != p)
                continue;
            CheckBoxItem b;
            b.text = info[i + 2];
            b.ticked = k < 5 && ((ticks >> k) & 1u);
            b.forcedGroup = info[i + 7].trimmed().toInt();
            b.mulSelVal = info[i + 6].isEmpty() ? s("0") : info[i + 6];
            b.classText = info[i + 5];
            b.enabled = !boxDisabled(b.mulSelVal, info[i + 3].trimmed().toInt(), k);
            row.boxes.push_back(b);
            ++k;
        }
    } else {
        const auto& list = m_selInfo[p];
        for (int k = 0; k < int(list.size()); ++k) {
            const SelInfo& si = list[std::size_t(k)];
            CheckBoxItem b;
            b.selIndex = k;
            b.text = si.text;
            b.ticked = k < 5 && ((ticks >> k) & 1u);
            b.forcedGroup = si.forcedMulSelVal;
            b.mulSelVal = si.mulSelVal;
            b.enabled = !boxDisabled(si.mulSelVal, si.group, k);
            row.boxes.push_back(b);
        }
    }
    // A row is complete when it has no forced box or at least one forced box is ticked. It shows
    // red when incomplete or when a ticked box is disabled, and the first such box becomes
    // current.
    bool anyForced = false;
    bool forcedTicked = false;
    QStringList texts;
    int firstDisabledTicked = -1;
    for (int k = 0; k < int(row.boxes.size()); ++k) {
        const CheckBoxItem& b = row.boxes[std::size_t(k)];
        if (b.forcedGroup > 0) {
            anyForced = true;
            forcedTicked = forcedTicked || b.ticked;
        }
        if (b.ticked) {
            texts << b.text;
            if (!b.enabled && firstDisabledTicked < 0)
                firstDisabledTicked = k;
        }
    }
    row.complete = !anyForced || forcedTicked;
    row.redText = !row.complete || firstDisabledTicked >= 0;
    if (firstDisabledTicked >= 0)
        row.currentBox = firstDisabledTicked;
    row.tickedDisabled = firstDisabledTicked >= 0;
    // A ticked box stays changeable so that the user can untick it.
    for (CheckBoxItem& b : row.boxes)
        if (b.ticked)
            b.enabled = m_env.isCurrent;
    // The row's selection text is the texts of the ticked boxes joined by "; ".
    m_selectionText[p] = texts.join(s("; "));
}

// Outside the current environment every row shows locked. Otherwise a lock shows only where the
// code is determined and the user lock is "T". Rows 1 and 2 hold the series and are never
// editable. A "Z" row is editable only with more than one entry, and any other row only while it
// is unlocked.
void PDBConfigurator::PDBShowLocks()
{
    for (int p = 1; p <= kMaxPositions; ++p) {
        RowView& row = m_rows[p];
        row.lockTicked = false;
        if (m_env.isCurrent && at(m_code, p) != QLatin1Char('?'))
            row.lockTicked = at(m_userLocks, p) == QLatin1Char('T');
        if (!m_env.isCurrent)
            row.lockTicked = true;
        const bool editable = m_env.isCurrent && p > 2 && p <= m_positionCount;
        if (row.type == QLatin1Char('Z'))
            row.enabled = editable && row.entries.size() > 1;
        else
            row.enabled = editable && !row.lockTicked;
    }
}

// The mark shows only while the TORVA lock string has the stored string's length and this position
// is locked. It turns red while the code there still equals the stored code. Once the code
// differs, the lock is dropped for this position, and later fills show no mark.
void PDBConfigurator::PDBShowTORVAMark(int p)
{
    RowView& row = m_rows[p];
    row.torvaMark.clear();
    row.torvaMarkRed = false;
    if (m_torvaLocks.isEmpty() || m_torvaLocks.size() != m_saved.torvaLocks.size() || p > m_torvaLocks.size() ||
        m_torvaLocks.at(p - 1) != QLatin1Char('T'))
        return;
    row.torvaMark = s(" A");
    if (at(m_code, p) == at(m_saved.code, p)) {
        row.torvaMarkRed = true;
    } else {
        m_torvaLocks[p - 1] = QLatin1Char('F');
    }
}

// The name position's text comes from its selection text, then its chosen entry for "S" and "Z"
// rows, then the value its code character stands for.
void PDBConfigurator::PDBProductName()
{
    m_productName.clear();
    if (!m_data)
        return;
    const int p = m_data->info.pumpNamePos;
    if (p < 1 || p > kMaxPositions)
        return;
    m_productName = m_selectionText[p];
    if (m_productName.isEmpty() && (m_positionType[p] == QLatin1Char('S') || m_positionType[p] == QLatin1Char('Z')))
        if (const ListEntry* e = m_rows[p].chosenEntry())
            m_productName = e->text;
    if (m_productName.isEmpty() && at(m_code, p) != QLatin1Char('?')) {
        const int i = PDBGetSelItemNoFromCode(p, at(m_code, p));
        if (i >= 0)
            m_productName = m_selInfo[p][std::size_t(i)].text;
    }
}

// Entries that are not backed by a value go to the look-ahead as "?". Each entry gets the class
// letter of its rank and is invalid above rank 5; an entry not backed by a value also stays
// invalid if it already was. The class is written back to the value, so the next InitCombo shows
// it.
void PDBConfigurator::PDBClassLookAhead(int position)
{
    if (!m_data || position < 1 || position > kMaxPositions)
        return;
    RowView& row = m_rows[position];
    std::vector<Resolver::LookAheadEntry> entries;
    entries.reserve(row.entries.size());
    for (const ListEntry& e : row.entries)
        entries.push_back({e.selIndex < 0 ? QChar(u'?') : e.code, 1});
    FilterState st = filterState();
    st.startPosition = std::max(2, position);
    m_resolver.classLookAhead(*m_data, st, position, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ListEntry& e = row.entries[i];
        e.classText = QString(classLetter(entries[i].rank));
        e.invalid = entries[i].rank > 5 || (e.selIndex < 0 && e.invalid);
        if (e.selIndex >= 0)
            m_selInfo[position][std::size_t(e.selIndex)].classText = e.classText;
    }
    // The code follows the verdict on the chosen value, as when the row is filled.
    if (const ListEntry* e = row.chosenEntry(); e && e->selIndex >= 0) {
        if (e->invalid)
            setCodeChar(position, QChar(u'#'));
        else if (at(m_code, position) == QLatin1Char('#'))
            setCodeChar(position, e->code);
    }
}

// --- actions ------------------------------------------------------------------------

bool PDBConfigurator::PDBCheckSeriesAndCode()
{
    if (m_series.isEmpty() && m_code.isEmpty())
        return false;
    bool ok = true;
    if (!m_saved.series.isEmpty() && m_series.size() < 2) {
        MsgOK(s("1001"));
        ok = false;
    } else if (!m_saved.code.isEmpty() && m_code.isEmpty()) {
        MsgOK(s("1002"));
        ok = false;
    }
    if (!ok) {
        MsgOK(s("1008"));
        m_series.clear();
        m_code.clear();
    }
    return ok;
}

// kind 1 reads the factory default and kind 2 the user default of the series. A default character
// is taken only where the position has no TORVA or user lock and the default is not "?". It
// replaces the group and clears the row's choice, and its stored lock may lock the position.
// Example: a user lock on position 4 keeps that character and the lock "T".
bool PDBConfigurator::PDBGetDefaults(int kind)
{
    if (kind != 1 && kind != 2) {
        MsgOK(s("1005"));
        return false;
    }
    if (!PDBCheckSeriesAndCode())
        return false;
    if (!m_env.connection || !m_env.connection->isOpen())
        return false;
    if (!m_reader)
        m_reader = std::make_unique<SeriesReader>(*m_env.connection);
    std::optional<DefaultRecord> rec;
    try {
        rec = m_reader->readDefault(kind == 1 ? s("PDBFactDefault") : s("PDBUserDefault"), m_series);
    } catch (const db::DatabaseError& e) {
        ShowPlainMessage(e.what());
        return false;
    }
    if (!rec) {
        MsgOK(kind == 1 ? s("1006") : s("1007"), {m_series});
        return false;
    }
    QString code = pad16(m_code, QLatin1Char('?'));
    QString locks;
    for (int p = 1; p <= kMaxPositions; ++p) {
        const QString d = rec->code[std::size_t(p)].trimmed();
        const QChar def = d.isEmpty() ? QChar(u'?') : d.at(0).toUpper();
        QChar lock = at(m_userLocks, p) == QLatin1Char('T') ? QChar(u'T') : QChar(u'F');
        const bool torva = p <= m_torvaLocks.size() && m_torvaLocks.at(p - 1) == QLatin1Char('T');
        if (!(torva || lock == QLatin1Char('T') || def == QLatin1Char('?'))) {
            code[p - 1] = def;
            m_currentGroup[p] = rec->group[std::size_t(p)];
            m_selectionText[p].clear();
            m_rows[p].chosen = -1;
            if (rec->lock[std::size_t(p)])
                lock = QLatin1Char('T');
        }
        locks += lock;
    }
    m_code = code;
    m_userLocks = locks;
    m_totalClass.clear();
    m_selectionClasses = kQuestion16;
    return true;
}

// An existing user default is overwritten only after the user confirms. Positions beyond the code
// are stored as "?" with no group.
void PDBConfigurator::PDBSetUserDefault()
{
    const QString series = PDBValidateSeries(m_series);
    if (series.isEmpty()) {
        MsgOK(s("1008"));
        return;
    }
    if (!m_env.connection || !m_env.connection->isOpen())
        return;
    if (!m_reader)
        m_reader = std::make_unique<SeriesReader>(*m_env.connection);
    try {
        const bool exists = m_reader->readDefault(s("PDBUserDefault"), series).has_value();
        if (exists) {
            QString listText = series;
            if (const SeriesInfo* i = findSeries(series))
                listText = series + QLatin1Char(' ') + i->pumpTextLang;
            if (MsgYesNo(s("1019"), {listText.trimmed()}) != MsgCodeYes)
                return;
        }
        DefaultRecord rec;
        for (int p = 1; p <= kMaxPositions; ++p) {
            const bool inCode = p <= m_code.size();
            rec.code[std::size_t(p)] = inCode ? QString(m_code.at(p - 1)) : s("?");
            rec.group[std::size_t(p)] = inCode ? m_currentGroup[p] : -1;
            rec.lock[std::size_t(p)] = at(m_userLocks, p) == QLatin1Char('T');
        }
        m_reader->writeUserDefault(series, rec, exists);
    } catch (const db::DatabaseError& e) {
        ShowPlainMessage(e.what());
    }
}

void PDBConfigurator::PDBClear()
{
    QString code = pad16(m_code, QLatin1Char('?'));
    // The series code of positions 1 and 2 is never cleared.
    for (int p = 3; p <= kMaxPositions; ++p) {
        const bool torva = p <= m_torvaLocks.size() && m_torvaLocks.at(p - 1) == QLatin1Char('T');
        if (torva || at(m_userLocks, p) == QLatin1Char('T'))
            continue;
        const QChar t = m_positionType[p];
        if (t == QLatin1Char('Z'))
            continue;
        code[p - 1] = t == QLatin1Char('M') ? QChar(u'0') : QChar(u'?');
        m_selectionText[p].clear();
        m_rows[p].chosen = -1;
    }
    // Normalization turns any "#" left at a kept position into "?".
    m_code = PDBNormalizeCode(code);
}

// Any TORVA lock needs confirmation first. User locks do not protect positions here, but the lock
// strings themselves stay as they are.
bool PDBConfigurator::PDBClearAll()
{
    if (m_torvaLocks.contains(QLatin1Char('T')) && MsgYesNo(s("1020")) != MsgCodeYes)
        return false;
    // Positions 1 and 2 keep the series: a code without it belongs to no series.
    m_code = PDBNormalizeCode(m_series.left(2) + QString(kMaxPositions - 2, QLatin1Char('?')));
    for (int p = 3; p <= kMaxPositions; ++p) {
        m_selectionText[p].clear();
        m_rows[p].chosen = -1;
    }
    return true;
}

// Reads the series from the list value, and returns false without effect when it is the current
// one. An invalid choice shows a message, clears the series and returns false. A new series starts
// with its two characters followed by undetermined positions; every position is unlocked in the
// current environment and locked otherwise, and the TORVA locks copy that. Defaults are applied
// when the Default setting is 1 or 2.
bool PDBConfigurator::PDBSeriesChanged()
{
    const QString next = PDBValidateSeries(m_seriesListValue);
    if (next == m_series)
        return false;
    const QString previous = m_series;
    PDBResetState();
    PDBClearObjects();
    if (next.isEmpty()) {
        MsgOK(s("1009"), {m_seriesListValue});
        m_series.clear();
        return false;
    }
    m_series = next;
    m_code = PDBNormalizeCode(next + QString(kMaxPositions - 2, QLatin1Char('?')));
    m_userLocks = QString(kMaxPositions, m_env.isCurrent ? QLatin1Char('F') : QLatin1Char('T'));
    m_torvaLocks = m_userLocks;
    m_selectionClasses = kQuestion16;
    if (next != m_saved.series || next != previous) {
        const int d = settings().pdb().Default;
        if (d == 1 || d == 2)
            PDBGetDefaults(d);
    }
    return true;
}

// The entered text must normalize and yield a series. Its kind is looked up through the series
// keyword table, and when the keyword read fails or has no entry, by series directly. A series of
// the wrong kind is refused; one not found at all is accepted.
bool PDBConfigurator::PDBArtNrEntered()
{
    const QString code = PDBNormalizeEnteredCode(m_artNrText);
    if (code.isEmpty())
        return false;
    const QString series = PDBSeriesFromCode(code);
    if (series.isEmpty())
        return false;
    // The kind of the series, found through its keyword as the series list
    // knows it; a series the keyword table lacks is looked up directly.
    std::optional<bool> isAcc;
    if (m_env.connection && m_env.connection->isOpen()) {
        if (!m_reader)
            m_reader = std::make_unique<SeriesReader>(*m_env.connection);
        QString keyword;
        try {
            keyword = m_reader->readSeriesKeywords().value(series);
        } catch (const db::DatabaseError&) {
        }
        for (const SeriesInfo& i : seriesTable())
            if ((!keyword.isEmpty() && i.pumpText == keyword) || (keyword.isEmpty() && i.series == series)) {
                isAcc = i.isAcc;
                break;
            }
    }
    if (isAcc && *isAcc != m_isAcc) {
        MsgOK(*isAcc ? s("%s is an accessory not a product!") : s("%s is a product not an accessory!"), {series});
        return false;
    }
    PDBResetState();
    PDBClearObjects();
    m_series = series;
    m_code = code;
    m_userLocks = QString(kMaxPositions, m_env.isCurrent ? QLatin1Char('F') : QLatin1Char('T'));
    m_torvaLocks = m_userLocks;
    m_selectionClasses = kQuestion16;
    return true;
}

// An "M" row encodes the ticks of its first five boxes and always takes group 1. An "S" or "Z" row
// takes the chosen entry's code and group. Without a choice the position becomes "?" without
// group.
void PDBConfigurator::PDBSelectionChanged(int p)
{
    if (p < 1 || p > kMaxPositions)
        return;
    QString code = pad16(m_code, QLatin1Char('?'));
    RowView& row = m_rows[p];
    QChar c = QChar(u'?');
    int group = -1;
    const QChar t = m_positionType[p];
    if (t == QLatin1Char('M')) {
        unsigned ticks = 0;
        for (int k = 0; k < int(row.boxes.size()) && k < 5; ++k)
            if (row.boxes[std::size_t(k)].ticked)
                ticks |= 1u << k;
        c = encodeTicks(ticks);
        group = 1;
    } else if (t == QLatin1Char('S') || t == QLatin1Char('Z')) {
        if (const ListEntry* e = row.chosenEntry()) {
            c = e->code;
            group = e->group;
        }
    }
    code[p - 1] = c;
    m_code = PDBNormalizeCode(code);
    // Another row's invalid choice stays: normalizing would turn its "#"
    // into "?", and the row would forget the value the user picked there.
    for (int q = 1; q <= kMaxPositions && q <= code.size(); ++q)
        if (q != p && code.at(q - 1) == QLatin1Char('#') && m_rows[q].chosenEntry())
            m_code[q - 1] = QLatin1Char('#');
    m_currentGroup[p] = group;
    m_totalClass.clear();
}

// Locking is refused, and the tick undone, for an incomplete "M" row or a row whose choice is
// missing or invalid; unlocking is always allowed.
void PDBConfigurator::PDBLockChanged(int p)
{
    if (p < 1 || p > kMaxPositions)
        return;
    RowView& row = m_rows[p];
    if (row.lockTicked) {
        bool refuse = false;
        if (row.type == QLatin1Char('M')) {
            refuse = !row.complete;
        } else {
            const ListEntry* e = row.chosenEntry();
            refuse = !e || e->invalid;
        }
        if (refuse) {
            MsgOK(s("1010"));
            row.lockTicked = false;
            return;
        }
    }
    m_userLocks = pad16(m_userLocks, QLatin1Char('F'));
    m_userLocks[p - 1] = row.lockTicked ? QLatin1Char('T') : QLatin1Char('F');
}

} // namespace kiro::pdb
