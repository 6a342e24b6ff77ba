/*
 * Filters the series' records against the code being configured and works out, per code position,
 * which characters and groups may still be chosen and what class the code reaches. RecordFilter
 * tests a record's compiled conditions against the FilterState code, the current groups and the
 * accessory dependencies. Resolver keeps per-part-type match state in m_types, and only types that
 * loadPartTypes marked required count. initMatches resets what matchParts and matchPartsX then
 * fill, and computeAllowedSets and computeClasses read those results, so they belong after them.
 * initMatches, computeAllowedSets and computeClasses work from state.startPosition onward, and a
 * lower rank wins with 0 meaning no rank yet.
 */
#include "pdb/Resolver.h"

#include <algorithm>

namespace kiro::pdb {

namespace {

// Past the code's end this reads '?', so a short code behaves as if its missing positions were
// unset.
QChar charAt(const QString& code, int p)
{
    return p >= 1 && p <= code.size() ? code.at(p - 1) : QChar(u'?');
}

// Calls f with each group number in the set: the low word holds groups 0..63 and the high word
// 64..127, lowest first. m &= m - 1 clears the lowest set bit, so lo = 0b1010 gives f(1) then
// f(3).
template <typename F>
void forEachGroup(const GroupSet& g, F&& f)
{
    for (std::uint64_t m = g.lo; m; m &= m - 1)
        f(std::countr_zero(m));
    for (std::uint64_t m = g.hi; m; m &= m - 1)
        f(64 + std::countr_zero(m));
}

// Calls f with the index of each set bit in ascending order; word w covers records w*64 to
// w*64+63.
template <typename F>
void forEachBit(const RecordIndex::Bits& bits, F&& f)
{
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (std::uint64_t m = bits[w]; m; m &= m - 1)
            f(int(w * 64 + std::size_t(std::countr_zero(m))));
}

// Intersects word by word; other must have at least as many words as target.
void andInto(RecordIndex::Bits& target, const RecordIndex::Bits& other)
{
    for (std::size_t w = 0; w < target.size(); ++w)
        target[w] &= other[w];
}

// The main parts that fit the positions 3..start-1 of the code, as the
// incremental parts filter yields them (groups by `useGroups`).
RecordIndex::Bits prefilterParts(const SeriesData& data, const FilterState& state)
{
    // Starts from every part and narrows with the index's precomputed bit sets, one per known
    // character and one per group. A '?' or a position past the code's end leaves the set
    // unchanged: start position 6 with code "AB12?" narrows by '1' at 3 and '2' at 4 and skips 5.
    const RecordIndex& index = data.partIndex;
    RecordIndex::Bits bits = index.all();
    for (int p = 3; p < std::min(state.startPosition, kMaxPositions + 1); ++p) {
        if (p > state.code.size())
            continue;
        const QChar c = state.code.at(p - 1);
        if (c == QLatin1Char('?'))
            continue;
        andInto(bits, index.charBits(p, c));
        if (state.useGroups && data.positions[p].multiGroup && state.currentGroup[p] != -1)
            andInto(bits, index.groupBits(p, state.currentGroup[p]));
    }
    // When the start position is the last position, that position's own character is checked as
    // well, as in acceptPartRecord.
    if (state.checkLastPosition && state.startPosition == state.positionCount
        && state.code.size() >= state.positionCount && state.positionCount <= kMaxPositions) {
        const int p = state.positionCount;
        const QChar c = state.code.at(p - 1);
        if (c != QLatin1Char('?')) {
            andInto(bits, index.charBits(p, c));
            if (state.useGroups && data.positions[p].multiGroup && state.currentGroup[p] != -1)
                andInto(bits, index.groupBits(p, state.currentGroup[p]));
        }
    }
    // Unless specials are enabled, every part with a non-empty special text is removed, whatever
    // the code.
    if (!state.special)
        for (std::size_t i = 0; i < data.parts.size(); ++i)
            if (!data.parts[i].special.isEmpty())
                bits[i / 64] &= ~(std::uint64_t(1) << (i % 64));
    return bits;
}

} // namespace

RecordIndex::Bits fittingParts(const SeriesData& data, const FilterState& state)
{
    return prefilterParts(data, state);
}

// --- RecordFilter --------------------------------------------------------------

bool RecordFilter::positionTest(const CompiledField& f, QChar c, int p, bool useGroups) const
{
    // A field without a condition accepts any character. On a multi-group position with groups on,
    // the field must also list group 0 or the current group, unless the current group is unset
    // (-1).
    if (!f.hasCondition)
        return true;
    if (!maskHas(f.allowed, c))
        return false;
    if (useGroups && multiGroup(p)) {
        const GroupSet& g = m_data.groups(f);
        const int cg = m_state.currentGroup[p];
        return g.has(0) || cg == -1 || g.has(cg);
    }
    return true;
}

// Special records pass only when the state enables specials; a missing or empty special text
// always passes.
bool RecordFilter::specialOk(const QString* special) const
{
    return m_state.special || !special || special->isEmpty();
}

bool RecordFilter::acceptPartRecord(const PartRecord& rec, int from, int to) const
{
    // A part without conditions still has to pass the special test, or a
    // special part would be offered merely for having no conditions.
    if (!rec.cond.empty) {
        // Checks positions from..to-1, clamped to 1..kMaxPositions. A position past the code's end
        // or holding '?' is not tested.
        const QString& code = m_state.code;
        for (int p = std::max(from, 1); p < to && p <= kMaxPositions; ++p) {
            if (code.size() < p)
                continue;
            const QChar c = code.at(p - 1);
            if (c != QLatin1Char('?') && !positionTest(rec.cond.fields[p], c, p))
                return false;
        }
        // With checkLastPosition and to being the last position, that position is checked too.
        if (m_state.checkLastPosition && to == m_state.positionCount && to <= kMaxPositions && code.size() >= to) {
            const QChar c = code.at(to - 1);
            if (c != QLatin1Char('?') && !positionTest(rec.cond.fields[to], c, to))
                return false;
        }
    }
    return specialOk(&rec.special);
}

bool RecordFilter::filterItem(const ConditionRecord& rec, bool strict, const QString* special) const
{
    // Tests positions 3..positionCount, and a position past the code's end reads as '?'. In strict
    // mode a '?' fails any field with a condition; otherwise '?' itself goes through positionTest.
    if (!rec.cond.empty) {
        for (int p = 3; p <= m_state.positionCount && p <= kMaxPositions; ++p) {
            const QChar c = charAt(m_state.code, p);
            const CompiledField& f = rec.cond.fields[p];
            if (c == QLatin1Char('?') && strict) {
                if (f.hasCondition)
                    return false;
            } else if (!positionTest(f, c, p)) {
                return false;
            }
        }
    }
    // The special and dependency tests apply to records without own code
    // conditions as well: an accessory price bound only to the pump code
    // must not fit every pump.
    if (!specialOk(special))
        return false;
    return dependencies(rec);
}

bool RecordFilter::filterItemX(const ConditionRecord& rec) const
{
    // Extended records are always strict. A code shorter than positionCount fails any record with
    // conditions, and so does '?' on a conditioned field. No special test is made here, only the
    // dependency test.
    if (!rec.cond.empty) {
        for (int p = 3; p <= m_state.positionCount && p <= kMaxPositions; ++p) {
            if (m_state.code.size() < p)
                return false;
            const QChar c = m_state.code.at(p - 1);
            const CompiledField& f = rec.cond.fields[p];
            if (c == QLatin1Char('?')) {
                if (f.hasCondition)
                    return false;
            } else if (!positionTest(f, c, p)) {
                return false;
            }
        }
    }
    return dependencies(rec);
}

bool RecordFilter::filterPartX1(const PartRecord& rec) const
{
    if (rec.cond.empty)
        return specialOk(&rec.special);
    bool found = false;
    // Walks down from the last position. The highest conditioned position is passed over as the
    // part's own, and every lower position down to 3 is tested strictly, failing when the code is
    // too short. Conditions only at positions 1 or 2 leave found false, and the record fails.
    for (int p = kMaxPositions; p >= 3; --p) {
        const CompiledField& f = rec.cond.fields[p];
        if (!found) {
            found = f.hasCondition;
            continue; // the part's own position is what it provides, not a test
        }
        if (m_state.code.size() < p)
            return false;
        const QChar c = m_state.code.at(p - 1);
        if (c == QLatin1Char('?')) {
            if (f.hasCondition)
                return false;
        } else if (!positionTest(f, c, p)) {
            return false;
        }
    }
    return found && specialOk(&rec.special);
}

// Checks a given code instead of the state's, from position 1 to its end, with groups off. A '?'
// fails a conditioned field, positions past the code's end are not tested, and an empty condition
// accepts any code.
bool RecordFilter::codeAgainst(const QString& code, const Condition& cond) const
{
    if (cond.empty)
        return true;
    for (int p = 1; p <= code.size() && p <= kMaxPositions; ++p) {
        const QChar c = code.at(p - 1);
        const CompiledField& f = cond.fields[p];
        if (c == QLatin1Char('?')) {
            if (f.hasCondition)
                return false;
        } else if (!positionTest(f, c, p, false)) {
            return false;
        }
    }
    return true;
}

// Only accessories have dependencies. A pump-dependent state needs a non-empty pump code fitting
// the record's pump condition. An accessory-dependent state needs at least one of its codes to fit
// the accessory condition, so an empty code list fails.
bool RecordFilter::dependencies(const ConditionRecord& rec) const
{
    if (!m_state.isAcc)
        return true;
    if (m_state.isPumpDependent) {
        if (m_state.pumpCode.isEmpty() || !codeAgainst(m_state.pumpCode, rec.pumpCond))
            return false;
    }
    if (m_state.isAccDependent) {
        if (m_state.accDepCodes.isEmpty())
            return false;
        bool any = false;
        for (const QString& code : m_state.accDepCodes)
            if (codeAgainst(code, rec.accCond)) {
                any = true;
                break;
            }
        if (!any)
            return false;
    }
    return true;
}

// --- PartTypeMatch -------------------------------------------------------------

void PartTypeMatch::clearPosition(int p)
{
    allowed[p].fill(0);
    allowedX[p].fill(0);
    reached[p].fill(false);
    reachedX[p].fill(false);
    hasMatch[p] = false;
    hasMatchX[p] = false;
}

// --- Resolver ------------------------------------------------------------------

Resolver::Resolver()
    : m_types(std::make_unique<std::array<PartTypeMatch, kMaxPositions + 1>>())
{}

// Returns to the state before any resolution: no part types loaded, empty sets and groups, and a
// '?' for every selection class.
void Resolver::clear()
{
    for (PartTypeMatch& t : *m_types)
        t = PartTypeMatch{};
    for (auto& sets : allowedSets)
        sets.fill(0);
    groupCodes.fill(GroupSet{});
    positionClass.fill(0);
    selectionClasses = QString(kMaxPositions, QLatin1Char('?'));
    totalClass.clear();
    classLabels.fill(QString());
    for (auto& l : infoTexts)
        l.clear();
}

// Only product-info records of category 1 with a part type in 1..kMaxPositions define types, and a
// later record for the same type replaces an earlier one. A type is required when its required
// text starts with X or Y in either case.
void Resolver::loadPartTypes(const SeriesData& data, const QString& language)
{
    for (PartTypeMatch& t : *m_types)
        t = PartTypeMatch{};
    for (const ProdInfoRecord& rec : data.prodInfo) {
        if (rec.pno < 1 || rec.pno > kMaxPositions || rec.category != 1)
            continue;
        PartTypeMatch& t = (*m_types)[rec.pno];
        t.pno = rec.pno;
        t.name = data.langProdInfo.translate(rec.name, language, true);
        t.requiredText = rec.required;
        t.required = rec.required.startsWith(QLatin1Char('X'), Qt::CaseInsensitive)
            || rec.required.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive);
    }
}

void Resolver::initMatches(const SeriesData& data, const FilterState& state)
{
    auto& types = *m_types;
    // Positions 1 and 2 are open to every type: reached, matched and allowing every code in every
    // group. They get class 1 and the position's single group, or group 1 when that leaves the set
    // empty.
    for (int p = 1; p <= 2; ++p) {
        for (PartTypeMatch& t : types) {
            t.reached[p].fill(true);
            t.reachedX[p].fill(true);
            t.hasMatch[p] = true;
            t.hasMatchX[p] = true;
            t.allowed[p].fill(kAllCodes);
            t.allowedX[p].fill(kAllCodes);
        }
        allowedSets[p].fill(kAllCodes);
        groupCodes[p] = GroupSet{};
        groupCodes[p].add(data.positions[p].singleGroup);
        if (groupCodes[p].empty())
            groupCodes[p].add(1);
        positionClass[p] = 1;
    }
    // Positions from the start on are cleared for recomputation, while positions 3..start-1 keep
    // their earlier results. A multi-group position starts with no groups for the matching to
    // fill. A single-group position with an out-of-range group keeps its previous groups, or 1 if
    // it has none.
    for (int p = std::max(state.startPosition, 1); p <= kMaxPositions; ++p) {
        for (PartTypeMatch& t : types)
            t.clearPosition(p);
        allowedSets[p].fill(0);
        const PositionGroups& pg = data.positions[p];
        if (pg.multiGroup) {
            groupCodes[p] = GroupSet{};
        } else {
            if (pg.singleGroup >= 0 && pg.singleGroup < kGroupCount) {
                groupCodes[p] = GroupSet{};
                groupCodes[p].add(pg.singleGroup);
            }
            if (groupCodes[p].empty())
                groupCodes[p].add(1);
        }
        positionClass[p] = 0;
    }
    // Best ranks are reset at every position. Only positions the following matching walks get
    // ranks again; the others stay 0.
    for (PartTypeMatch& t : types) {
        t.bestClass.fill(0);
        t.bestClassX.fill(0);
    }
}

// Caches which parts pass the accessory dependencies. The key joins pump code, dependency codes
// and both flags, e.g. "P1|A1,A2|1|0". The bits are reused while the same SeriesData object, key
// and word count come back, and the returned reference changes whenever a new key rebuilds it.
const RecordIndex::Bits& Resolver::dependencyBits(const SeriesData& data, const FilterState& state)
{
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(state.pumpCode, state.accDepCodes.join(QLatin1Char(',')))
                            .arg(int(state.isPumpDependent))
                            .arg(int(state.isAccDependent));
    if (m_depData == &data && m_depKey == key && int(m_depBits.size()) == data.partIndex.words())
        return m_depBits;
    m_depData = &data;
    m_depKey = key;
    m_depBits.assign(std::size_t(data.partIndex.words()), 0);
    RecordFilter filter(data, state);
    for (std::size_t i = 0; i < data.parts.size(); ++i)
        if (filter.dependencies(data.parts[i]))
            m_depBits[i / 64] |= std::uint64_t(1) << (i % 64);
    return m_depBits;
}

void Resolver::matchParts(const SeriesData& data, FilterState& state)
{
    // The state is saved and restored around the pass, so the forced group use and the cleared
    // partsComplete flag hold only for the filter built during it.
    const FilterState saved = state;
    state.useGroups = true;
    state.partsComplete = false;
    auto& types = *m_types;
    RecordFilter filter(data, state);
    // The candidates are the prefiltered parts; for accessories they are also narrowed to those
    // passing the dependencies.
    RecordIndex::Bits bits = prefilterParts(data, state);
    if (state.isAcc)
        andInto(bits, dependencyBits(data, state));
    const int pc = std::min(state.positionCount, kMaxPositions);
    const int start = std::max(state.startPosition, 2);
    const QString& code = state.code;
    // Each candidate is walked from start (at least 2) to the position count while it keeps
    // fitting the code. Each fitting position improves the type's best rank and records the groups
    // and, if conditioned, the characters the part opens at the next position. So a part fitting
    // up to position 5 adds its allowed characters at 6. The start position's own field is
    // recorded on entry, since no earlier step covers it.
    forEachBit(bits, [&](int i) {
        const PartRecord& rec = data.parts[std::size_t(i)];
        const int t = rec.partType;
        if (t < 1 || t > kMaxPositions)
            return;
        PartTypeMatch& tm = types[std::size_t(t)];
        const int r = rec.rank;
        bool accepted = true;
        for (int p = start; accepted && p <= pc; ++p) {
            if (!state.isAcc && p == 3) {
                // Position 3 of a pump is never restricted by parts.
                tm.reached[3][0] = true;
                tm.allowed[3][0] = kAllCodes;
                if (data.positions[3].multiGroup)
                    groupCodes[3].add(0);
            } else if (p == state.startPosition) {
                const CompiledField& f = data.field(rec.cond, p);
                forEachGroup(data.groups(f), [&](int g) {
                    if (g < kGroupCount) {
                        tm.reached[p][g] = true;
                        if (f.hasCondition)
                            tm.allowed[p][g] |= f.allowed;
                    }
                    if (data.positions[p].multiGroup)
                        groupCodes[p].add(g);
                });
            }
            const QChar c = charAt(code, p);
            // A position past the code's end or holding '?' does not stop the walk.
            accepted = code.size() < p || c == QLatin1Char('?') || filter.positionTest(data.field(rec.cond, p), c, p);
            if (!accepted)
                break;
            if (tm.bestClass[p] == 0 || r < tm.bestClass[p]) {
                tm.hasMatch[p] = true;
                tm.bestClass[p] = r;
            }
            if (p < pc) {
                const int q = p + 1;
                const CompiledField& f = data.field(rec.cond, q);
                forEachGroup(data.groups(f), [&](int g) {
                    if (g < kGroupCount) {
                        tm.reached[q][g] = true;
                        if (f.hasCondition)
                            tm.allowed[q][g] |= f.allowed;
                    }
                    if (data.positions[q].multiGroup)
                        groupCodes[q].add(g);
                });
            }
        }
    });
    state = saved;
}

void Resolver::matchPartsX(const SeriesData& data, FilterState& state)
{
    const FilterState saved = state;
    state.useGroups = true;
    state.partsXComplete = false;
    auto& types = *m_types;
    RecordFilter filter(data, state);
    for (const PartRecord& rec : data.partsX) {
        const int t = rec.partType;
        // Extended parts contribute only at their own position, 3 or above, after passing
        // filterPartX and the dependencies.
        if (t < 1 || t > kMaxPositions || !filter.filterPartX(rec) || !filter.dependencies(rec))
            continue;
        const int p = rec.cond.ownPosition;
        if (p < 3)
            continue;
        PartTypeMatch& tm = types[std::size_t(t)];
        const CompiledField& f = rec.cond.fields[p];
        const QChar c = charAt(state.code, p);
        // A best extended rank needs a known character that fits. The field's groups and
        // characters are recorded as reachable even when the character is '?', and with or without
        // a condition.
        if (c != QLatin1Char('?') && filter.positionTest(f, c, p)) {
            if (tm.bestClassX[p] == 0 || rec.rank < tm.bestClassX[p]) {
                tm.hasMatchX[p] = true;
                tm.bestClassX[p] = rec.rank;
            }
        }
        forEachGroup(data.groups(f), [&](int g) {
            if (g < kGroupCount) {
                tm.reachedX[p][g] = true;
                tm.allowedX[p][g] |= f.allowed;
            }
            if (data.positions[p].multiGroup)
                groupCodes[p].add(g);
        });
    }
    state = saved;
}

// A group survives at position p only when every required type reached p in group 0 or in that
// group; otherwise every required type loses that group there. Single-group positions test only
// group 1, multi-group positions groups 1..kGroupCount-1, and group 0 is never pruned.
void Resolver::pruneGroups(const SeriesData& data, int p)
{
    auto& types = *m_types;
    auto prune = [&](int g) {
        bool missing = false;
        for (const PartTypeMatch& t : types)
            if (t.pno != 0 && t.required && !t.reached[p][0] && !t.reached[p][g]) {
                missing = true;
                break;
            }
        if (!missing)
            return;
        for (PartTypeMatch& t : types)
            if (t.pno != 0 && t.required) {
                t.reached[p][g] = false;
                t.allowed[p][g] = 0;
            }
    };
    if (data.positions[p].multiGroup)
        for (int g = 1; g < kGroupCount; ++g)
            prune(g);
    else
        prune(1);
}

void Resolver::computeAllowedSets(const SeriesData& data, const FilterState& state)
{
    auto& types = *m_types;
    for (int p = std::max(state.startPosition, 1); p <= kMaxPositions; ++p) {
        auto& sets = allowedSets[p];
        // Positions past the series' position count allow nothing.
        if (p > state.positionCount) {
            sets.fill(0);
            continue;
        }
        pruneGroups(data, p);
        // Sets are combined type by type in m_types order: each type first intersects its
        // main-part set into the running set, then unites its extended set, so the result can
        // depend on that order. Main sets {a,b} and {b,c} give {b}. An extended reach with no
        // characters opens all codes when the running set is still empty.
        for (int g = 0; g < kGroupCount; ++g) {
            bool allReached = true;
            bool restricting = false;
            for (const PartTypeMatch& t : types) {
                if (t.pno == 0 || !t.required)
                    continue;
                bool reached = false;
                if (t.reached[p][0] || t.reached[p][g]) {
                    reached = true;
                    if (t.allowed[p][g] != 0) {
                        restricting = true;
                        // An empty running set counts as not yet set.
                        sets[g] = sets[g] == 0 ? t.allowed[p][g] : (sets[g] & t.allowed[p][g]);
                    }
                }
                if (t.reachedX[p][g]) {
                    reached = true;
                    if (t.allowedX[p][g] != 0) {
                        restricting = true;
                        sets[g] |= t.allowedX[p][g];
                    } else if (sets[g] == 0) {
                        restricting = true;
                        sets[g] = kAllCodes;
                    }
                }
                allReached = allReached && reached;
            }
            // Group 0 opens every character only when every required type reached the position and
            // none of them narrowed it.
            if (allReached && !restricting)
                sets[0] = kAllCodes; // the position is free
        }
        // On a multi-group position, group-specific sets win: group 0's set is cleared as soon as
        // any group from 1 on has characters.
        if (data.positions[p].multiGroup && sets[0] != 0)
            for (int g = 1; g < kGroupCount; ++g)
                if (sets[g] != 0) {
                    sets[0] = 0;
                    break;
                }
    }
}

void Resolver::computeClasses(const FilterState& state)
{
    auto& types = *m_types;
    // A position's extended class is the worst best extended rank over required types, at least 1;
    // it stands in for types without a main-part match.
    std::array<int, kMaxPositions + 1> extraClass{};
    for (int p = 1; p <= kMaxPositions; ++p) {
        extraClass[p] = 1;
        for (const PartTypeMatch& t : types)
            if (t.pno != 0 && t.required)
                extraClass[p] = std::max(extraClass[p], t.bestClassX[p]);
    }
    // A position's class is the worst, over required types, of each type's best main rank, or of
    // the extended class where the type had no main match.
    for (int p = std::max(state.startPosition, 1); p <= kMaxPositions; ++p) {
        positionClass[p] = 1;
        for (const PartTypeMatch& t : types)
            if (t.pno != 0 && t.required)
                positionClass[p] = std::max(positionClass[p], t.hasMatch[p] ? t.bestClass[p] : extraClass[p]);
    }
    // Classes only rise along the code: each position from 3 to the position count takes the
    // highest class so far, so ranks 1, 3, 2 at positions 3, 4, 5 become 1, 3, 3. Positions 1, 2
    // and those past the count show 'A'.
    int running = 1;
    for (int p = 1; p <= kMaxPositions; ++p) {
        if (p < 3 || p > state.positionCount) {
            selectionClasses[p - 1] = QLatin1Char('A');
            continue;
        }
        running = std::max(running, positionClass[p]);
        positionClass[p] = std::max(positionClass[p], running);
        selectionClasses[p - 1] = classLetter(positionClass[p]);
    }
    // Each label repeats the running highest rank of the letters, prefixed with a space. The total
    // class is the last of them, and at least the letter for rank 1.
    int labelMax = 1;
    classLabels.fill(QString());
    for (int p = 3; p <= std::min(state.positionCount, kMaxPositions); ++p) {
        const int r = classRank(QString(selectionClasses.at(p - 1)));
        labelMax = std::max(labelMax, r);
        classLabels[p] = QLatin1Char(' ') + classLetter(labelMax);
    }
    totalClass = QString(classLetter(labelMax));
}

void Resolver::collectInfoTexts(const SeriesData& data, const FilterState& state, const QString& language)
{
    for (auto& l : infoTexts)
        l.clear();
    RecordFilter filter(data, state);
    for (const TextRecord& rec : data.infos) {
        if (!filter.filterItem(rec, true, nullptr))
            continue;
        // Fitting info texts are filed under their own position, or under 2 when that position is
        // below 3.
        const int p = rec.cond.ownPosition >= 3 ? rec.cond.ownPosition : 2;
        infoTexts[p] << data.langInfo.translate(rec.name, language, true);
    }
}

// Predicts the class each entry would give at position (at least 3) from the parts that fit the
// code so far; the match results in m_types are only read.
void Resolver::classLookAhead(const SeriesData& data, FilterState& state, int position,
    std::vector<LookAheadEntry>& entries)
{
    const auto& types = *m_types;
    const int p = std::max(position, 3);
    if (p > kMaxPositions)
        return;
    RecordFilter filter(data, state);
    // Per character index (34: an entry without value) and required type the
    // best rank of a fitting main part; 6 until one with a better class fits.
    constexpr int kNoValue = kAlphabetSize;
    std::array<std::array<int, kMaxPositions + 1>, kAlphabetSize + 1> best;
    for (auto& b : best)
        b.fill(6);
    RecordIndex::Bits bits = prefilterParts(data, state);
    if (state.isAcc)
        andInto(bits, dependencyBits(data, state));
    forEachBit(bits, [&](int i) {
        const PartRecord& rec = data.parts[std::size_t(i)];
        const int t = rec.partType;
        // A part without conditions fits every entry, as it fits every code
        // in the matching: skipping it would leave its type unfound and mark
        // every entry of the series invalid.
        if (t < 1 || t > kMaxPositions || rec.rank <= 0 || !types[std::size_t(t)].required ||
            types[std::size_t(t)].pno == 0)
            return;
        // The part's field at p decides which characters it accepts: all when unconditioned, its
        // allowed mask otherwise, and none when the group test fails, the same group test
        // positionTest makes.
        const CompiledField& f = data.field(rec.cond, p);
        CodeMask accepts = kAllCodes;
        if (f.hasCondition) {
            accepts = f.allowed;
            if (state.useGroups && data.positions[p].multiGroup) {
                const GroupSet& g = data.groups(f);
                const int cg = state.currentGroup[p];
                if (!(g.has(0) || cg == -1 || g.has(cg)))
                    accepts = 0;
            }
        }
        for (CodeMask m = accepts; m; m &= m - 1) {
            int& b = best[std::size_t(std::countr_zero(m))][std::size_t(t)];
            b = std::min(b, rec.rank);
        }
        // The no-value row takes every qualifying part regardless of its field, so a '?' entry
        // fits any part.
        int& b = best[kNoValue][std::size_t(t)];
        b = std::min(b, rec.rank);
    });
    struct Extra {
        int type;
        int rank;
        CodeMask allowed;
    };
    std::vector<Extra> extras;
    // Extended parts count only with conditions, a positive rank, a required type, own position p
    // and passing the filters.
    for (const PartRecord& rec : data.partsX) {
        const int t = rec.partType;
        if (rec.cond.empty || t < 1 || t > kMaxPositions || rec.rank <= 0 || !types[std::size_t(t)].required
            || types[std::size_t(t)].pno == 0)
            continue;
        if (rec.cond.ownPosition != p || !filter.filterPartX(rec) || !filter.dependencies(rec))
            continue;
        extras.push_back({t, rec.rank, rec.cond.fields[p].allowed});
    }
    // The previous position's class is a floor, which gives the same rising order as
    // computeClasses; at position 3 there is no floor.
    const int previous = p > 3 ? positionClass[p - 1] : 0;
    for (LookAheadEntry& e : entries) {
        const int ci = e.code == QLatin1Char('?') ? kNoValue : codeIndex(e.code);
        int cls = 1;
        bool missing = false;
        for (const PartTypeMatch& t : types) {
            if (t.pno == 0 || !t.required)
                continue;
            // An entry's class is the worst best rank over required types. A type with no fitting
            // main part, rank 6 or a character with a negative codeIndex, is marked missing.
            const int b = ci < 0 ? 6 : best[std::size_t(ci)][std::size_t(t.pno)];
            if (b < 6)
                cls = std::max(cls, b);
            else
                missing = true;
        }
        // Missing types take the best rank of an extended part whose mask holds the entry's
        // character or is all codes, stopping early at rank 1; if none fits, the class becomes 6.
        // A '?' entry fits only all-code extended parts. For example, best ranks 2 and 3 give 3,
        // and a previous class 4 raises that to 4.
        if (missing) {
            int extraRank = 6;
            for (const Extra& x : extras) {
                if (extraRank <= 1)
                    break;
                const bool fits = x.allowed == kAllCodes || (ci >= 0 && ci < kNoValue && ((x.allowed >> ci) & 1));
                if (fits)
                    extraRank = std::min(extraRank, x.rank);
            }
            cls = std::max(cls, extraRank);
        }
        cls = std::max(cls, previous);
        e.rank = cls;
    }
}

} // namespace kiro::pdb
