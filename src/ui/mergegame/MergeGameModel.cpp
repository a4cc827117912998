/*
 * Orders, looks up, deals and selects the cards of a nine-slot table, and merges practice cards
 * locally. candidateNotes yields one ordered list: its first nine entries go to boardIDs and the
 * rest to deckIDs, from which drawFromDeck later refills slots. Board and deck hold ids, not
 * records, so cardNote resolves an id again when it is needed, against practiceNotes in practice
 * mode and against the store otherwise. An animated field gets its end value at once, while
 * motionRequested tells the view how to travel there and changed asks for a redraw.
 */
#include "ui/mergegame/MergeGameModel.h"

#include "platform/AppLanguage.h"
#include "platform/Characters.h"
#include "storage/NoteBodyText.h"
#include "storage/RichTextSupport.h"
#include "ui/design/DesignSystem.h"

#include <QtCore/QSet>

#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

namespace pinwharf {

namespace {

// One row of the practice set. The title and body pass through L when a card is made, the tag does
// not. The minutes are the card's age, so a larger number means an older card.
struct MergePracticeSample {
    const char16_t* title;
    const char16_t* body;
    const char16_t* tag;
    bool pinned;
    int minutes;
};

// The tutorial cards first (card 5 is the oldest), then the everyday cards in small same-tag groups.
constexpr std::array<MergePracticeSample, 15> kMergePracticeSamples{{
    {u"先试着拿起它", u"按住这张卡片，然后拖动。", u"practice-instruction", true, 14},
    {u"把相近的放一起", u"拖到另一张卡片上，就能合成一张大便签。", u"practice-instruction", true, 13},
    {u"不想保留这一张", u"向上拖到删除区域，把它从牌桌移开。", u"practice-instruction", true, 12},
    {u"想看看别的", u"点击左下角“换一批”，牌桌会换一组卡片。", u"practice-instruction", true, 11},
    {u"点开看看", u"轻点卡片，可以打开并预览完整内容。", u"practice-instruction", true, 15},
    {u"周末去海边", u"找个天气好的下午去看日落。", u"practice-travel", false, 10},
    {u"海边出行清单", u"防晒、遮阳帽、充电宝和一瓶水。", u"practice-travel", false, 9},
    {u"读到的一句话", u"好的问题，比仓促的答案更值得留下。", u"practice-reading", false, 8},
    {u"本周阅读计划", u"把没读完的那本书看完，再整理三条摘记。", u"practice-reading", false, 7},
    {u"晚饭灵感", u"试试番茄炖牛腩，记得提前解冻。", u"practice-life", false, 6},
    {u"周末做顿饭", u"照着食谱做番茄牛腩，记录火候和调味。", u"practice-life", false, 5},
    {u"采购清单", u"牛腩、番茄、洋葱和香料。", u"practice-life", false, 4},
    {u"阳台想添点绿色", u"挑两盆耐晒、好照顾的植物。", u"practice-plants", false, 3},
    {u"盆栽用品", u"花盆、营养土和浇水壶。", u"practice-plants", false, 2},
    {u"整理旧照片", u"把去年旅行的照片挑出来做成相册。", u"practice-organizing", false, 1},
}};

/// A practice card's fields other than its texts, tags and dates.
NoteRecord mergePracticeRecord(Date date)
{
    NoteRecord card;
    // Each card gets a new random id, so ids kept from an earlier practice set cannot resolve to a
    // card of a later one.
    card.id = QUuid::createUuid();
    card.attachments.clear();
    card.createdAt = date;
    card.creationSource.reset();
    card.syncUpdatedAt = date;
    card.preservedUpdatedAt.reset();
    card.isPinned = false;
    card.sourceKind = MemorySourceKind::text;
    card.personalInferenceScope = NotePersonalInferenceScope::referenceMaterial;
    card.isTutorialDemo = false;
    card.lastContentEditor = NoteContentEditor::makeUserEditor(date);
    card.wasCreatedByAgent = false;
    return card;
}

/// Code-point order, which UTF-16 order breaks for text outside the basic plane.
bool mergeCodePointLess(const QString& a, const QString& b)
{
    // Example: U+FF5E against U+1F600. In UTF-16 the second starts with the surrogate 0xD83D and
    // would sort first; as code points 0x1F600 is larger and sorts last.
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace

// A value in practiceCount, even 0, switches the model to practice mode. A null service falls back
// to the shared one. Store, clock and random source are held as plain pointers and not deleted
// here, so they have to outlive the model.
MergeGameModel::MergeGameModel(Environment environment, std::optional<qint64> practiceCount, QObject* parent)
    : QObject(parent),
      reduceMotion(environment.reduceMotion.value_or(DesignEnvironment::reduceMotion())),
      practiceRemainingCount(practiceCount),
      m_store(environment.store ? environment.store : &NoteStore::shared()),
      m_clock(environment.clock ? environment.clock : &Clock::shared()),
      m_toasts(environment.toasts ? environment.toasts : &StatusToastCenter::shared()),
      m_random(environment.random ? environment.random : QRandomGenerator::global())
{
    if (practiceRemainingCount)
        practiceNotes = makePracticeNotes(*m_clock);
    // The store announces new notes before it has indexed them: look once it is done.
    connect(m_store, &NoteStore::notesChanged, this, &MergeGameModel::changed, Qt::QueuedConnection);
    // Without a fixed choice the table follows the desktop's switch while it is open.
    if (!environment.reduceMotion)
        connect(&DesignEnvironment::changes(), &DesignEnvironmentSignals::changed, this, [this] {
            if (std::exchange(reduceMotion, DesignEnvironment::reduceMotion()) != reduceMotion)
                Q_EMIT changed();
        });
}

MergeGameModel::~MergeGameModel()
{
    // This cancels the undo and reveal waits. A deal, merge or discard still waiting notices
    // through its QPointer that the model has gone.
    tableDisappeared();
}

// ---- Rules ------------------------------------------------------------------------------------------------

qsizetype MergeGameModel::imageAttachmentCount(const NoteRecord& note)
{
    return std::count_if(note.attachments.begin(), note.attachments.end(), [](const NoteAttachment& a) {
        return a.contentType.toLower().startsWith(QLatin1String("image/"));
    });
}

std::optional<NoteAttachment> MergeGameModel::firstImageAttachment(const NoteRecord& note)
{
    for (const NoteAttachment& a : note.attachments)
        if (a.contentType.startsWith(QLatin1String("image")))
            return a;
    return std::nullopt;
}

// Fills the table in passes: six cards of the focus tag, then image-free cards from outside its
// group, then image cards if at most one focus card has an image, then whatever is left, fewest
// images first. Table and pile are shuffled separately at the end, so the first nine records stay
// the table, in random slot order.
QList<NoteRecord> MergeGameModel::orderUserCandidates(const QList<NoteRecord>& notes, QRandomGenerator& random)
{
    // Positions stand for the notes until the end: shuffling and copying whole records is what costs.
    using Picks = std::vector<qsizetype>;
    auto shuffled = [&random](Picks picks) {
        std::shuffle(picks.begin(), picks.end(), random);
        return picks;
    };
    std::vector<qsizetype> images(size_t(notes.size()));
    for (qsizetype i = 0; i < notes.size(); ++i)
        images[size_t(i)] = imageAttachmentCount(notes.at(i));
    auto byImages = [&images](Picks& picks) {
        // The sort must be stable: cards with equal image counts keep the order of the shuffle
        // before it, which leaves the choice among them random.
        std::stable_sort(picks.begin(), picks.end(), [&](qsizetype a, qsizetype b) { return images[size_t(a)] < images[size_t(b)]; });
    };
    auto records = [&notes](const Picks& picks) {
        QList<NoteRecord> out;
        out.reserve(qsizetype(picks.size()));
        for (qsizetype i : picks)
            out.append(notes.at(i));
        return out;
    };
    Picks all(size_t(notes.size()));
    std::iota(all.begin(), all.end(), qsizetype(0));
    // Fewer than nine notes all fit on the table, so there is nothing to choose and a plain
    // shuffle will do.
    if (notes.size() < kSlotCount)
        return records(shuffled(all));

    // Groups by canonical tag text, each note once per group.
    QHash<QString, QString> canonical;
    QHash<QString, Picks> groups;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        QStringList seen;
        for (const QString& tag : notes.at(i).tags) {
            auto known = canonical.constFind(tag);
            // Each distinct spelling is converted once and then served from the hash, however many
            // notes carry it.
            if (known == canonical.cend())
                known = canonical.insert(tag, canonicalForm(tag));
            // A note with two spellings of one tag counts once, so a group's size is its number of
            // notes and not of tag entries.
            if (seen.contains(known.value()))
                continue;
            seen.append(known.value());
            groups[known.value()].push_back(i);
        }
    }
    std::optional<QString> focus;
    size_t focusSize = 0;
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        const size_t size = it.value().size();
        // A smaller group could not supply the six focus cards.
        if (size < 6)
            continue;
        // QHash iterates in no fixed order. On equal sizes the smaller key wins, which makes the
        // choice independent of that order: with groups of 7, 9 and 9, the lesser key of the two
        // nines becomes the focus.
        if (!focus || size > focusSize || (size == focusSize && mergeCodePointLess(it.key(), *focus))) {
            focus = it.key();
            focusSize = size;
        }
    }
    if (!focus)
        return records(shuffled(all));

    std::vector<char> inFocusGroup(size_t(notes.size()), 0);
    for (qsizetype i : groups.value(*focus))
        inFocusGroup[size_t(i)] = 1;
    // Shuffle, sort, then cut. With image counts 0, 0, 0, 0, 0, 1, 1, 3 in a group of eight, the
    // five image-free cards are taken and the sixth is one of the two with a single image, at
    // random.
    Picks focusCards = shuffled(groups.value(*focus));
    byImages(focusCards);
    focusCards.resize(std::min<size_t>(6, focusCards.size()));

    Picks others;
    for (qsizetype i : all)
        if (!inFocusGroup[size_t(i)])
            others.push_back(i);
    others = shuffled(std::move(others));

    qsizetype imageFocusCards = 0;
    // Counts cards that have images, not the images: one card with three of them adds 1.
    for (qsizetype i : focusCards)
        imageFocusCards += images[size_t(i)] > 0 ? 1 : 0;

    Picks table = focusCards;
    std::vector<char> onTable(size_t(notes.size()), 0);
    for (qsizetype i : table)
        onTable[size_t(i)] = 1;
    // Does nothing once the table is full or the card is already on it, so the loops below can
    // offer indices without checking either.
    auto add = [&](qsizetype i) {
        if (qsizetype(table.size()) >= kSlotCount || onTable[size_t(i)])
            return;
        table.push_back(i);
        onTable[size_t(i)] = 1;
    };
    for (qsizetype i : others)
        if (images[size_t(i)] == 0)
            add(i);
    // With two or more image cards in focus this pass is skipped, and the next one weighs outside
    // cards against the focus cards left over. Six focus cards, two with images, and three
    // outsiders that all have images lead there.
    if (qsizetype(table.size()) < kSlotCount && imageFocusCards <= 1)
        for (qsizetype i : others)
            if (images[size_t(i)] > 0)
                add(i);
    // At least nine notes exist at this point, so this pass fills whatever slots are still open
    // and the table ends with exactly nine.
    if (qsizetype(table.size()) < kSlotCount) {
        Picks rest;
        for (qsizetype i : all)
            if (!onTable[size_t(i)])
                rest.push_back(i);
        rest = shuffled(std::move(rest));
        byImages(rest);
        for (qsizetype i : rest)
            add(i);
    }
    // The pile takes every index not on the table, so each note passed in comes back exactly once.
    Picks pile;
    for (qsizetype i : all)
        if (!onTable[size_t(i)])
            pile.push_back(i);
    Picks order = shuffled(std::move(table));
    const Picks pileOrder = shuffled(std::move(pile));
    order.insert(order.end(), pileOrder.begin(), pileOrder.end());
    return records(order);
}

QList<NoteRecord> MergeGameModel::orderPracticeCandidates(const QList<NoteRecord>& cards, qint64 batchIndex)
{
    QList<NoteRecord> pinned;
    QList<NoteRecord> unpinned;
    for (const NoteRecord& c : cards)
        (c.isPinned ? pinned : unpinned).append(c);
    if (unpinned.isEmpty())
        return pinned;
    const qsizetype count = unpinned.size();
    // Steps four cards per batch and wraps around. With ten unpinned cards, batch 1 starts at 4,
    // batch 2 at 8 (cards 8, 9, 0, 1) and batch 3 at 12 mod 10 = 2. Adding count before the second
    // remainder keeps a negative batch in range: batch -1 gives -4, then 6.
    const qsizetype start = qsizetype(((batchIndex * 4) % count + count) % count);
    QList<NoteRecord> rotated = unpinned.mid(start) + unpinned.mid(0, start);
    const qsizetype chosen = std::min<qsizetype>(4, rotated.size());
    QList<NoteRecord> result = pinned;
    QSet<QUuid> chosenIDs;
    for (qsizetype i = 0; i < chosen; ++i) {
        result.append(rotated.at(i));
        chosenIDs.insert(rotated.at(i).id);
    }
    // The remainder keeps its original order and not the rotated one: for batch 1 of ten cards, 4
    // to 7 are followed by 0 to 3, 8 and 9.
    for (const NoteRecord& c : unpinned)
        if (!chosenIDs.contains(c.id))
            result.append(c);
    return result;
}

QList<NoteRecord> MergeGameModel::makePracticeNotes(const Clock& clock)
{
    // The clock is read once, so the ages of the cards differ by exactly their sample minutes; 14
    // minutes puts a card 840 seconds back.
    const Date now = clock.now();
    QList<NoteRecord> cards;
    cards.reserve(qsizetype(kMergePracticeSamples.size()));
    for (const MergePracticeSample& sample : kMergePracticeSamples) {
        const Date date = now.addingSeconds(-60.0 * sample.minutes);
        NoteRecord card = mergePracticeRecord(date);
        card.title = L(QString::fromUtf16(sample.title));
        card.richTextData = richTextData(AttributedText(L(QString::fromUtf16(sample.body))));
        card.tags = {QString::fromUtf16(sample.tag)};
        card.isPinned = sample.pinned;
        cards.append(std::move(card));
    }
    return cards;
}

// ---- Lookups ----------------------------------------------------------------------------------------------

std::optional<NoteRecord> MergeGameModel::cardNote(const std::optional<QUuid>& id) const
{
    if (!id)
        return std::nullopt;
    if (isPractice()) {
        for (const NoteRecord& c : practiceNotes)
            if (c.id == *id)
                return c;
        return std::nullopt;
    }
    // The id may belong to a note that was merged or trashed after it was dealt. Such an id counts
    // as no card, just like an unknown one.
    const NoteRecord* note = m_store->findNote(*id);
    if (!note || !note->isMergeable())
        return std::nullopt;
    return *note;
}

qsizetype MergeGameModel::cardsOnTableCount() const
{
    // Applies the same test as cardNote, but without copying a record for each slot.
    qsizetype count = 0;
    for (const std::optional<QUuid>& id : boardIDs) {
        if (!id)
            continue;
        if (isPractice()) {
            count += std::any_of(practiceNotes.begin(), practiceNotes.end(),
                                 [&](const NoteRecord& c) { return c.id == *id; }) ? 1 : 0;
        } else {
            const NoteRecord* note = m_store->findNote(*id);
            count += (note && note->isMergeable()) ? 1 : 0;
        }
    }
    return count;
}

QList<NoteRecord> MergeGameModel::candidateNotes() const
{
    if (isPractice())
        return orderPracticeCandidates(practiceNotes, practiceBatchIndex);
    // The review snapshot trails the notes: a note merged away a moment ago may still be listed.
    QList<NoteRecord> notes;
    for (const NoteRecord& n : m_store->userAuthoredNotes()) {
        const NoteRecord* live = m_store->findNote(n.id);
        // The live record is taken, not the listed one, so the ordering sees current tags and
        // attachments.
        if (live && live->isMergeable())
            notes.append(*live);
    }
    return orderUserCandidates(notes, *m_random);
}

QString MergeGameModel::cardPlainText(const NoteRecord& note) const
{
    if (!isPractice())
        return m_store->plainText(note).trimmed();
    // The memo sits behind a shared pointer, which lets this const method fill it. Entries need no
    // replacing, because makePracticeNotes and practiceMerge give a card with new text a new id.
    auto found = practiceTextMemo->texts.constFind(note.id);
    if (found != practiceTextMemo->texts.cend())
        return found.value();
    const QString text = extractPlainText(note.richTextData).trimmed();
    practiceTextMemo->texts.insert(note.id, text);
    return text;
}

bool MergeGameModel::cardBodyIsReadable(const NoteRecord& note) const
{
    return isPractice() || m_store->canReadBody(note);
}

// ---- Dealing ----------------------------------------------------------------------------------------------

Motion MergeGameModel::dealSpring()
{
    return Motion::spring(0.52, 0.78, 0.08);
}

void MergeGameModel::dealOpeningHand()
{
    if (hasDealt)
        return;
    if (isPractice() && practiceNotes.isEmpty())
        practiceNotes = makePracticeNotes(*m_clock);
    // Set before the first signal goes out, so a listener that calls back in here does not deal a
    // second hand.
    hasDealt = true;
    const QList<NoteRecord> candidates = candidateNotes();
    // With 14 candidates nine go to the board and five to the deck; with four, slots 4 to 8 stay
    // empty.
    const qsizetype n = std::min<qsizetype>(candidates.size(), kSlotCount);
    deckIDs.clear();
    for (qsizetype i = kSlotCount; i < candidates.size(); ++i)
        deckIDs.append(candidates.at(i).id);
    for (qsizetype j = 0; j < n; ++j) {
        placeDealtCard(int(j), candidates.at(j).id);
        // The cards land one after another: slot 0 starts at once, slot 8 after 0.56 seconds.
        if (!reduceMotion)
            settleDealtCard(int(j), dealSpring().delayed(0.07 * double(j)));
    }
    Q_EMIT changed();
}

void MergeGameModel::placeDealtCard(int slot, const QUuid& id)
{
    // The progress jumps back to 0 without motion, because the move to 1 that follows needs a
    // distance to travel. Under reduce motion it goes straight to 1 and the callers skip
    // settleDealtCard.
    slotDealProgress[size_t(slot)] = reduceMotion ? 1.0 : 0.0;
    boardIDs[size_t(slot)] = id;
    Q_EMIT motionRequested(Animated::dealProgress, slot, slotDealProgress[size_t(slot)], Motion::none());
}

void MergeGameModel::settleDealtCard(int slot, const Motion& motion)
{
    slotDealProgress[size_t(slot)] = 1.0;
    Q_EMIT motionRequested(Animated::dealProgress, slot, 1.0, motion);
}

std::optional<QUuid> MergeGameModel::drawFromDeck()
{
    // Ids that no longer resolve are dropped for good on the way. From a deck of a, b, c with a
    // trashed, this returns b and leaves c.
    while (!deckIDs.isEmpty()) {
        const QUuid id = deckIDs.takeFirst();
        if (cardNote(id))
            return id;
    }
    return std::nullopt;
}

// Overwrites whatever id lies in the slot. A caller that wants to keep that card has to save it
// first, as undoLastMerge does.
void MergeGameModel::dealIntoSlot(const QUuid& id, int slot, double delaySeconds)
{
    placeDealtCard(slot, id);
    if (!reduceMotion)
        settleDealtCard(slot, dealSpring().delayed(delaySeconds));
    Q_EMIT changed();
}

// The arguments come by value because the starter does not wait: the coroutine needs its own
// copies after swapTable has returned.
QCoro::Task<void> MergeGameModel::dealNewSet(std::optional<QList<NoteRecord>> practiceCards, QList<NoteRecord> candidates)
{
    QPointer<MergeGameModel> self(this);
    const double wait = reduceMotion ? 0.06 : 0.34;
    // A cancelled wait deals at once, like a finished one.
    QCoro::Task<bool> sleeping = m_clock->sleep(wait);
    const bool slept = co_await std::move(sleeping);
    Q_UNUSED(slept);
    if (!self)
        co_return;
    // Practice cards and their deck are replaced after the wait, so the old cards still resolve
    // while they leave. For the store's notes swapTable has already set the deck.
    if (practiceCards) {
        practiceNotes = *practiceCards;
        deckIDs.clear();
        for (qsizetype i = kSlotCount; i < candidates.size(); ++i)
            deckIDs.append(candidates.at(i).id);
    }
    // All nine slots are emptied first, so a set of fewer than nine cards leaves no old card
    // behind.
    boardIDs.fill(std::nullopt);
    isSwapping = false;
    // Without this jump back to 0 the new cards would be drawn as gone.
    Q_EMIT motionRequested(Animated::swapProgress, -1, 0.0, Motion::none());
    const qsizetype n = std::min<qsizetype>(candidates.size(), kSlotCount);
    for (qsizetype j = 0; j < n; ++j) {
        placeDealtCard(int(j), candidates.at(j).id);
        if (!reduceMotion)
            settleDealtCard(int(j), dealSpring().delayed(0.05 + 0.09 * double(j)));
    }
    Q_EMIT changed();
}

// ---- Merging ----------------------------------------------------------------------------------------------

std::optional<NoteStore::MergeUndoToken> MergeGameModel::mergeCards(const QUuid& source, const QUuid& target)
{
    if (isPractice())
        return practiceMerge(source, target);
    return m_store->mergeNotes(source, target);
}

std::optional<NoteStore::MergeUndoToken> MergeGameModel::practiceMerge(const QUuid& source, const QUuid& target)
{
    // These are copies, so first and second stay valid when the originals are removed from
    // practiceNotes below.
    const std::optional<NoteRecord> s = cardNote(source);
    const std::optional<NoteRecord> t = cardNote(target);
    if (!s || !t)
        return std::nullopt;
    // Older first; on equal dates the source leads.
    const bool sourceFirst = Date(s->createdAt) <= Date(t->createdAt);
    const NoteRecord& first = sourceFirst ? *s : *t;
    const NoteRecord& second = sourceFirst ? *t : *s;
    const QString body = cardPlainText(first) + QStringLiteral("\n\n\u2014\u2014\n\n") + cardPlainText(second);

    // Tags are compared by canonical form, and the older card's spelling wins. Two cards tagged
    // practice-travel yield that tag once.
    QStringList tags;
    QStringList canonicalTags;
    for (const QString& tag : first.tags + second.tags) {
        const QString key = canonicalForm(tag);
        if (canonicalTags.contains(key))
            continue;
        canonicalTags.append(key);
        tags.append(tag);
    }
    const Date now = m_clock->now();
    NoteRecord merged = mergePracticeRecord(now);
    merged.title = L(QStringLiteral("练习合成便签"));
    merged.richTextData = richTextData(AttributedText(body));
    // The helper dated the card now. Taking the older date back makes the merged card count as
    // that old in a further merge.
    merged.createdAt = first.createdAt;
    merged.syncUpdatedAt = now;
    merged.tags = tags;
    merged.lastContentEditor = NoteContentEditor::makeUserEditor(now);

    practiceNotes.removeIf([&](const NoteRecord& c) { return c.id == source || c.id == target; });
    practiceNotes.append(merged);

    NoteStore::MergeUndoToken token;
    token.mergedNoteID = merged.id;
    // The order matters to undoLastMerge: the older card returns to the merged card's slot, the
    // newer one to the refilled or a free slot.
    token.originalNotes = {first, second};
    token.sourceDeletionDate = now;
    token.mergedNote = merged;
    return token;
}

// ---- Interaction ------------------------------------------------------------------------------------------

Motion MergeGameModel::tableMotion() const
{
    return reduceMotion ? Motion::easeOut(0.12) : Motion::spring(0.28, 1.0);
}

Motion MergeGameModel::cardMotion() const
{
    return reduceMotion ? Motion::linear(0.08) : Motion::spring(0.2, 1.0);
}

void MergeGameModel::toggleSelection(const QUuid& id)
{
    // While a merge runs, selectedIDs holds the pair being merged and must not change.
    if (isMerging)
        return;
    if (selectedIDs.contains(id)) {
        selectedIDs.removeAll(id);
    } else {
        // A third pick pushes out the earliest: a, b and then c leaves b, c.
        if (selectedIDs.size() >= 2)
            selectedIDs.removeFirst();
        selectedIDs.append(id);
    }
    Q_EMIT changed();
}

void MergeGameModel::handleCardHover(bool hovering, int slot)
{
    // During a drag hoveredSlot marks the drop target that handleDragChange sets, and plain
    // hovering must not overwrite it.
    if (draggedNoteID)
        return;
    if (hovering) {
        if (hoveredSlot == slot)
            return;
        hoveredSlot = slot;
    } else {
        // A late leave event is ignored: after entering slot 4, leaving slot 3 keeps 4 hovered.
        if (hoveredSlot != slot)
            return;
        hoveredSlot.reset();
    }
    Q_EMIT changed();
}

void MergeGameModel::openPreview(const NoteRecord& note)
{
    previewNote = note;
    Q_EMIT changed();
}

void MergeGameModel::updateMergeCellStep(QSizeF pitch)
{
    // The next reveal multiplies its slot offset by this pitch. Nothing on screen depends on it
    // before then, so no redraw is asked for.
    mergeCellStep = pitch;
}

void MergeGameModel::tableDisappeared()
{
    // The flags tell whether a token was handed to a wait; before the first merge there is none to
    // cancel. A merge already under way is left to finish.
    if (hasUndoTask)
        undoTask.cancel();
    if (hasRevealTask)
        revealTask.cancel();
}

} // namespace pinwharf
