/*
 * Works out how the stars and nebulae look in one state of the graph, and blends from one state's
 * looks to the next. The motion keeps the newest snapshot as its target, plus two channels, one
 * for note scales and one for everything else, each with the snapshot it set out from and its
 * start time. The looks on screen are not stored but computed from these for whatever time is
 * asked, so the times passed in must come from one clock.
 */
#include "ui/starmap/StarLooks.h"

#include "ui/starmap/GraphLineStyles.h"
#include "ui/starmap/StarStyles.h"

namespace pinwharf {

namespace {

double mix(double from, double to, double progress) { return from + (to - from) * progress; }

// Equal sizes and each id of `a` found in `b` mean the same set of ids, so one pass is enough.
// Opacity is left out: a change of opacity alone must not restart the scale spring.
bool noteScalesDiffer(const StarLookSnapshot& a, const StarLookSnapshot& b)
{
    if (a.notes.size() != b.notes.size())
        return true;
    for (auto it = a.notes.cbegin(); it != a.notes.cend(); ++it) {
        const auto other = b.notes.constFind(it.key());
        if (other == b.notes.cend() || other->scale != it->scale)
            return true;
    }
    return false;
}

bool restDiffers(const StarLookSnapshot& a, const StarLookSnapshot& b)
{
    if (a.topics != b.topics || a.nebulae != b.nebulae || a.notes.size() != b.notes.size())
        return true;
    for (auto it = a.notes.cbegin(); it != a.notes.cend(); ++it) {
        const auto other = b.notes.constFind(it.key());
        if (other == b.notes.cend() || other->opacity != it->opacity)
            return true;
    }
    return false;
}

} // namespace

StarLookSnapshot StarLookSnapshot::of(const ConnectionGraphLayout& layout, const ConnectionsGraphState& state)
{
    StarLookSnapshot looks;
    // Found once for the snapshot and shared by the opacity calls of all notes.
    const QSet<QUuid> neighbourhood = selectedNoteNeighbourhood(layout, state.selectedNoteID);
    looks.notes.reserve(layout.noteNodes.size());
    for (const NoteNode& node : layout.noteNodes)
        looks.notes.insert(node.id, {StarStyles::noteStarScale(node, state),
                                     StarStyles::noteStarOpacity(node, state, layout, &neighbourhood)});
    for (const TopicNode& topic : layout.topicNodes) {
        looks.topics.insert(topic.id, {state.selectedTopicID == topic.id ? 1.08 : 1.0,
                                       StarStyles::topicStarOpacity(topic.id, state, layout)});
        looks.nebulae.insert(topic.id, StarStyles::nebulaIntensity(topic.id, state, layout));
    }
    return looks;
}

void StarLookMotion::reset(StarLookSnapshot looks)
{
    m_target = std::move(looks);
    // With empty starting maps nothing finds a value to blend from, so displayed() gives the
    // target at once.
    m_noteScales = {};
    m_rest = {};
}

void StarLookMotion::setTarget(StarLookSnapshot looks, const Motion& motion, const Motion& noteScaleMotion, double now)
{
    if (looks == m_target)
        return;
    const bool scales = noteScalesDiffer(looks, m_target);
    const bool rest = restDiffers(looks, m_target);
    // Must be taken before a channel or the target is replaced, since displayed() reads all three.
    // A channel whose values did not change keeps its start and time, and its move runs on
    // undisturbed.
    const StarLookSnapshot shown = displayed(now);
    if (scales)
        m_noteScales = {shown, now, noteScaleMotion};
    if (rest)
        m_rest = {shown, now, motion};
    m_target = std::move(looks);
}

StarLookSnapshot StarLookMotion::displayed(double now) const
{
    if (!isAnimating(now))
        return m_target;
    const double scaleShare = m_noteScales.progress(now);
    const double restShare = m_rest.progress(now);
    // Starting from the target means that ids no longer in it vanish at once. For a topic star
    // growing from 1 to 1.08, a share of 0.5 gives 1.04.
    StarLookSnapshot looks = m_target;
    // A star that was not there before appears at its target.
    for (auto it = looks.notes.begin(); it != looks.notes.end(); ++it) {
        if (const auto from = m_noteScales.from.notes.constFind(it.key()); from != m_noteScales.from.notes.cend())
            it->scale = mix(from->scale, it->scale, scaleShare);
        if (const auto from = m_rest.from.notes.constFind(it.key()); from != m_rest.from.notes.cend())
            it->opacity = mix(from->opacity, it->opacity, restShare);
    }
    for (auto it = looks.topics.begin(); it != looks.topics.end(); ++it)
        if (const auto from = m_rest.from.topics.constFind(it.key()); from != m_rest.from.topics.cend())
            *it = {mix(from->scale, it->scale, restShare), mix(from->opacity, it->opacity, restShare)};
    for (auto it = looks.nebulae.begin(); it != looks.nebulae.end(); ++it)
        if (const auto from = m_rest.from.nebulae.constFind(it.key()); from != m_rest.from.nebulae.cend())
            *it = mix(*from, *it, restShare);
    return looks;
}

bool StarLookMotion::isAnimating(double now) const { return m_noteScales.isRunning(now) || m_rest.isRunning(now); }

} // namespace pinwharf
