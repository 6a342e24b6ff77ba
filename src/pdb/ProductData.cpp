/*
 * Turns the configurator's current selection state into flat string lists and structures for
 * callers: the full set of code parameters, the matching documents, prices, notes and comments,
 * the accessory series with their default codes, and a series' default code read from the
 * database. The product queries build a RecordFilter from a copy of filterState() and walk the
 * main record lists before the extended (X) lists, so a name or price type first met in a main
 * list wins. Several queries end by calling PDBListSeries(). PDBGetAccessories switches the object
 * into accessory mode for its listing and restores the previous mode and pump series before
 * listing again. configuratorPriceItems reads the ten-field price groups back into price items.
 */
#include "pdb/ProductData.h"

#include "core/Messages.h"
#include "core/Settings.h"
#include "db/Connection.h"
#include "db/DatabaseError.h"
#include "pdb/PDB.h"

#include <cmath>

namespace kiro::pdb {

namespace {

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// Positions are 1-based, and any position outside the text reads as '?', so callers can index
// short codes freely.
QChar at(const QString& text, int p)
{
    return p >= 1 && p <= text.size() ? text.at(p - 1) : QChar(u'?');
}

// Tries the plain parse first and retries with ',' turned into '.', so "12,5" gives 12.5; text
// that still fails to parse counts as 0.0.
double number(const QString& text)
{
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (!ok)
        v = QString(text.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok ? v : 0.0;
}

// Compares major.minor against 1.4. "1.4" and "2" pass and "1.3" fails, while "1.10" passes
// because the minor part is read as the number 10. An empty string fails, and so does a part that
// is not a number, as in "1.x".
bool versionAtLeast14(const QString& version)
{
    if (version.trimmed().isEmpty())
        return false;
    const int dot = version.indexOf(QLatin1Char('.'));
    bool ok1 = false;
    bool ok2 = false;
    int ma = version.left(dot < 0 ? version.size() : dot).toInt(&ok1);
    int mi = dot < 0 ? 0 : version.mid(dot + 1).toInt(&ok2);
    if (!ok1 || (dot >= 0 && !ok2))
        ma = mi = 0;
    return ma > 1 || (ma == 1 && mi >= 4);
}

} // namespace

bool PDBConfigurator::PDBGetCurrentParams(CurrentParams& out)
{
    // This runs before the early return, so it happens even when series or code are empty.
    if (m_restoredMode)
        PDARavova(ActGoLive);
    // out is reset first, so on a false return (no series or no code) the caller gets default
    // parameters rather than stale ones.
    out = CurrentParams{};
    if (m_series.isEmpty() || m_code.isEmpty())
        return false;
    out.pdbPath = m_env.path;
    out.pdbVersion = m_env.version;
    out.dbVersion = m_env.dbVersion;
    const SeriesInfo* info = findSeries(m_series);
    QString name;
    // The pump name comes from the selection info at the series' name position. The code character
    // there is mapped to its item number, and a negative number leaves the name empty.
    if (info && info->pumpNamePos >= 1 && info->pumpNamePos <= kMaxPositions) {
        const int i = PDBGetSelItemNoFromCode(info->pumpNamePos, at(m_code, info->pumpNamePos));
        if (i >= 0)
            name = m_selInfo[info->pumpNamePos][std::size_t(i)].text;
    }
    QString locks;
    QString types;
    // Both strings hold one character per position 1..kMaxPositions. The first gets 'T' or 'F' for
    // the row's lock box, the second the position type if it is M, S or Z, else a space.
    for (int p = 1; p <= kMaxPositions; ++p) {
        locks += m_rows[p].lockTicked ? QLatin1Char('T') : QLatin1Char('F');
        const QChar t = m_positionType[p];
        types += (t == QLatin1Char('M') || t == QLatin1Char('S') || t == QLatin1Char('Z')) ? t : QChar(u' ');
    }
    QString torva;
    // The lock string stays empty for accessories. For a pump it is all 'T' when the environment
    // is not current, all 'F' when no locks are stored, and the stored string otherwise.
    if (!m_isAcc) {
        if (!m_env.isCurrent)
            torva = QString(kMaxPositions, QLatin1Char('T'));
        else if (m_torvaLocks.isEmpty())
            torva = QString(kMaxPositions, QLatin1Char('F'));
        else
            torva = m_torvaLocks;
    }
    // Pads the class letters with '?' so there is one per position; a longer string is kept as it
    // is.
    QString classes = m_selectionClasses;
    if (classes.size() < kMaxPositions)
        classes += QString(kMaxPositions - classes.size(), QLatin1Char('?'));
    out.codeParams = {info ? info->proCentr : QString(),
                      PDBValidateSeries(m_series),
                      name,
                      PDBFormatArtNr(m_code),
                      PDBNormalizeCode(m_code),
                      locks,
                      m_totalClass,
                      classes,
                      types,
                      torva};

    // Only the series' m_positionCount positions get header, selection and group entries. The
    // group is the position's single group; on a multi-group position it is the chosen entry's
    // group, or -1 when nothing is chosen. Without series data the group is 1.
    for (int p = 1; p <= m_positionCount; ++p) {
        out.headerParams << m_headerText[p];
        out.selParams << m_selectionText[p];
        int g = m_data ? m_data->positions[p].singleGroup : 1;
        if (m_data && m_data->positions[p].multiGroup) {
            g = -1;
            if (const ListEntry* e = m_rows[p].chosenEntry())
                g = e->group;
        }
        out.selectionGroups << QString::number(g);
    }

    // Environment versions 1.4 and later get a ninth field in each selection record.
    const bool nine = versionAtLeast14(m_env.version);
    for (int p = 1; p <= kMaxPositions; ++p) {
        const QChar t = m_positionType[p];
        const RowView& row = m_rows[p];
        // Each list entry of an S or Z position gives one record: position, entry text, the chosen
        // entry's text (the same in every record of the position), group, code, class and the
        // multi-select values of its selection info. The ninth field is "1" for an invalid entry.
        if (t == QLatin1Char('S') || t == QLatin1Char('Z')) {
            const ListEntry* chosen = row.chosenEntry();
            for (const ListEntry& e : row.entries) {
                const SelInfo* si = e.selIndex >= 0 ? &m_selInfo[p][std::size_t(e.selIndex)] : nullptr;
                QStringList rec = {QString::number(p),
                                   e.text,
                                   chosen ? chosen->text : QString(),
                                   QString::number(e.group),
                                   QString(e.code),
                                   e.classText,
                                   si ? si->mulSelVal : QString(),
                                   si ? QString::number(si->forcedMulSelVal) : QString()};
                if (nine)
                    rec << (e.invalid ? s("1") : s("0"));
                out.selInfo << rec;
            }
        } else if (t == QLatin1Char('M')) {
            for (const CheckBoxItem& b : row.boxes) {
                const SelInfo* si = b.selIndex >= 0 ? &m_selInfo[p][std::size_t(b.selIndex)] : nullptr;
                QStringList rec = {QString::number(p),
                                   si ? si->text : b.text,
                                   b.text,
                                   QString::number(si ? si->group : -1),
                                   si && !si->code.isNull() ? QString(si->code) : s("#"),
                                   si && !si->classText.isEmpty() ? si->classText : s("?"),
                                   si ? si->mulSelVal : QString(),
                                   si ? QString::number(si->forcedMulSelVal) : QString()};
                if (nine)
                    rec << (b.enabled ? s("0") : s("1"));
                out.selInfo << rec;
            }
        }
    }
    // A position's allowed codes are its group-0 set united with the current group's set. A
    // current group of -1 or out of range adds nothing.
    for (int p = 1; p <= kMaxPositions; ++p) {
        CodeMask m = m_resolver.allowedSets[p][0];
        const int g = m_currentGroup[p];
        if (g >= 0 && g < kGroupCount)
            m |= m_resolver.allowedSets[p][std::size_t(g)];
        out.selectionOkValues[p] = m;
        out.groupCodes[p] = m_resolver.groupCodes[p];
    }
    PDBListSeries();
    return true;
}

bool PDBConfigurator::PDBGetProductDocuments(QStringList& list)
{
    list.clear();
    if (!m_data)
        return false;
    FilterState st = filterState();
    // st is a copy, so the start position and group setting changed here do not reach the
    // configurator's own state.
    st.startPosition = 16;
    st.useGroups = true;
    RecordFilter filter(*m_data, st);
    QStringList ticked;
    for (const PartListItem& i : m_partList.items())
        if (i.checked)
            ticked << i.lineText();
    QStringList listed;
    // Adds one name/description pair per document. A name already listed is skipped, so a document
    // found in both lists keeps its main-list description.
    auto take = [&](const DocRecord& rec, bool extra) {
        // A document without a name would break the pairs of the list.
        if (rec.name.isEmpty() || listed.contains(rec.name))
            return;
        // A document tied to a part is listed only when some ticked part-list line contains the
        // part name, in any case.
        if (rec.fromParts && !rec.partName.isEmpty()) {
            bool found = false;
            for (const QString& line : ticked)
                if (line.contains(rec.partName, Qt::CaseInsensitive)) {
                    found = true;
                    break;
                }
            if (!found)
                return;
        }
        // Extended documents are translated with the fixed language "UK", main documents through
        // trText.
        list << rec.name
             << (extra ? m_data->langDocs.translate(rec.descr, s("UK"), true)
                       : trText(m_data->langDocs, rec.descr, true));
        listed << rec.name;
    };
    for (const DocRecord& rec : m_data->docs)
        if (filter.filterItem(rec, true, nullptr))
            take(rec, false);
    for (const DocRecord& rec : m_data->docsX)
        if (filter.filterItemX(rec))
            take(rec, true);
    return true;
}

bool PDBConfigurator::PDBGetProductPrices(QStringList& list)
{
    list.clear();
    if (!m_data)
        return false;
    // Price types persist in m_priceTypes between calls, and only their per-call results are reset
    // here. Types that no price matches this time stay in the vector with a zero count and are
    // left out of the list.
    for (PriceTypeInfo& t : m_priceTypes) {
        t.matchCount = 0;
        t.amount.clear();
        t.percent.clear();
        t.percentName.clear();
    }
    FilterState st = filterState();
    st.useGroups = true;
    RecordFilter filter(*m_data, st);
    // Finds the price type by part type and by the translated description cut at its first '$', so
    // "Motor $ 3 kW" and "Motor" share a type. An empty cut text matches the first type with that
    // part type, and an unknown pair is appended and returned.
    auto typeFor = [&](const PriceRecord& rec) -> PriceTypeInfo& {
        QString text = m_data->langPrices.translate(rec.description, m_env.language, false);
        const int dollar = text.indexOf(QLatin1Char('$'));
        if (dollar >= 0)
            text = text.left(dollar).trimmed();
        for (PriceTypeInfo& t : m_priceTypes)
            if (t.pno == rec.partType && (text.isEmpty() || t.description == text))
                return t;
        PriceTypeInfo t;
        t.pno = rec.partType;
        t.description = text;
        t.keyword = text;
        m_priceTypes.push_back(t);
        return m_priceTypes.back();
    };
    auto takeValues = [](PriceTypeInfo& t, const PriceRecord& rec) {
        t.currency = rec.currency;
        t.amount = rec.amount;
        t.discountCode = rec.discount;
        t.percent = rec.percent;
        t.percentName = rec.percentName;
    };
    for (const PriceRecord& rec : m_data->prices) {
        if (!filter.filterItem(rec, true, nullptr))
            continue;
        PriceTypeInfo& t = typeFor(rec);
        t.productionCentre = rec.proCentr;
        t.series = rec.series;
        t.currency = rec.currency;
        // The first matching main price supplies the values. Any further match of the same type
        // replaces the amount with message 1023 and drops discount and percentage.
        if (++t.matchCount == 1) {
            takeValues(t, rec);
        } else {
            t.amount = MsgText(s("1023"));
            t.discountCode.clear();
            t.percent.clear();
            t.percentName.clear();
        }
    }
    // Extended prices only fill a type that nothing has matched yet, main or extended. They never
    // override a main price, and the first extended match wins.
    for (const PriceRecord& rec : m_data->pricesX) {
        if (!filter.filterItemX(rec))
            continue;
        PriceTypeInfo& t = typeFor(rec);
        if (++t.matchCount == 1) {
            t.productionCentre = rec.proCentr;
            t.series = rec.series;
            takeValues(t, rec);
        }
    }
    // Percentage types take their amount from the matched type whose description equals
    // percentName: base "200" with percent "7,5" gives 15. A non-numeric amount counts as 0. A
    // base that is itself a percentage type supplies its derived amount only when it comes earlier
    // in m_priceTypes.
    for (PriceTypeInfo& t : m_priceTypes) {
        if (t.percentName.isEmpty())
            continue;
        for (const PriceTypeInfo& base : m_priceTypes) {
            if (base.matchCount > 0 && base.description == t.percentName) {
                // Halves go to the even neighbour: 187.5 gives 188, 186.5 gives 186.
                const double v = std::nearbyint(number(base.amount) * number(t.percent) / 100.0);
                t.amount = QString::number(qint64(v));
                break;
            }
        }
    }
    // Ten fields per matched type, in the order configuratorPriceItems reads them back.
    for (const PriceTypeInfo& t : m_priceTypes)
        if (t.matchCount > 0)
            list << t.description << t.keyword << t.productionCentre << t.series << QString::number(t.pno) << t.currency
                 << t.amount << t.discountCode << t.percent << t.percentName;
    PDBListSeries();
    return true;
}

bool PDBConfigurator::PDBGetProductComments(QStringList& list)
{
    list.clear();
    if (!m_data)
        return false;
    // The comment list is rebuilt on each call and then copied out.
    FillSelectionCommentList();
    list = m_selectionComments;
    return true;
}

bool PDBConfigurator::PDBGetProductNotes(QStringList& list)
{
    list.clear();
    if (!m_data)
        return false;
    FilterState st = filterState();
    st.useGroups = true;
    RecordFilter filter(*m_data, st);
    // Main notes are translated into the environment language, while extended notes are looked up
    // in "UK" only.
    for (const TextRecord& rec : m_data->notes) {
        if (!filter.filterItem(rec, true, nullptr))
            continue;
        const QString text = m_data->langNotes.translate(rec.name, m_env.language, false);
        if (!text.isEmpty())
            list << text;
    }
    for (const TextRecord& rec : m_data->notesX) {
        if (!filter.filterItemX(rec))
            continue;
        const QString text = m_data->langNotes.text(rec.name, s("UK"));
        if (!text.isEmpty())
            list << text;
    }
    // Unlike the other product queries, this returns false when no note fits.
    return !list.isEmpty();
}

bool PDBConfigurator::PDBGetAccessories(QStringList& texts, QStringList& codes)
{
    texts.clear();
    codes.clear();
    // The accessory flag and pump series are saved and then set, so PDBListSeries() runs in
    // accessory mode with the current series as pump series. The final call runs again in the
    // restored mode.
    const bool wasAcc = m_isAcc;
    const QString pumpSeries = m_pumpSeries;
    m_isAcc = true;
    m_pumpSeries = m_series;
    const std::vector<SeriesInfo> listed = PDBListSeries();
    Translations names;
    // The reader is created on first use. A database error while reading the language table leaves
    // names empty instead of failing the call.
    if (m_env.connection && m_env.connection->isOpen()) {
        if (!m_reader)
            m_reader = std::make_unique<SeriesReader>(*m_env.connection);
        try {
            names = m_reader->readLanguageTable(s("LangPDBMain"));
        } catch (const db::DatabaseError&) {
        }
    }
    // The Default setting chooses the code: 1 reads the factory default table and 2 the user
    // default table. Anything else gives the series followed by kMaxPositions - 2 '?'.
    const int d = settings().pdb().Default;
    for (const SeriesInfo& i : listed) {
        texts << names.translate(i.pumpText, m_env.language, true);
        QString code = i.series + QString(kMaxPositions - 2, QLatin1Char('?'));
        if (d == 1)
            code = PDBGetDefaultCode(s("PDBFactDefault"), i.series);
        else if (d == 2)
            code = PDBGetDefaultCode(s("PDBUserDefault"), i.series);
        codes << code;
    }
    m_isAcc = wasAcc;
    m_pumpSeries = pumpSeries;
    PDBListSeries();
    return true;
}

QString PDBConfigurator::PDBGetDefaultCode(const QString& table, const QString& series)
{
    if (series.size() < 2)
        return QString();
    // A series shorter than two characters gives an empty code. Every other failure (no open
    // connection, a database error, no record) gives the first two series characters padded with
    // '?' to kMaxPositions characters.
    const QString fallback = series.left(2) + QString(kMaxPositions - 2, QLatin1Char('?'));
    if (!m_env.connection || !m_env.connection->isOpen())
        return fallback;
    if (!m_reader)
        m_reader = std::make_unique<SeriesReader>(*m_env.connection);
    std::optional<DefaultRecord> rec;
    try {
        rec = m_reader->readDefault(table, series);
    } catch (const db::DatabaseError&) {
    }
    if (!rec)
        return fallback;
    QString code;
    // Takes one character per position 1..kMaxPositions: the first character of the trimmed stored
    // field, or '?' for a blank one. The result always has kMaxPositions characters.
    for (int p = 1; p <= kMaxPositions; ++p) {
        const QString c = rec->code[std::size_t(p)].trimmed();
        code += c.isEmpty() ? QChar(u'?') : c.at(0);
    }
    return code;
}

std::optional<QList<kiro::TFormData::PriceItem>> configuratorPriceItems(PDBConfigurator& configurator)
{
    QStringList params;
    if (!configurator.PDBGetProductPrices(params))
        return std::nullopt;
    QList<kiro::TFormData::PriceItem> items;
    // Description, keyword, currency, amount and discount code of each ten-field group become the
    // item's fields, and a trailing incomplete group is ignored. No series data gives nullopt; no
    // matched price gives an empty list.
    for (int i = 0; i + 10 <= params.size(); i += 10) {
        kiro::TFormData::PriceItem item;
        item.description = params[i];
        item.keyword = params[i + 1];
        item.currency = params[i + 5];
        item.listPrice = params[i + 6];
        item.level = params[i + 7];
        items << item;
    }
    return items;
}

} // namespace kiro::pdb
