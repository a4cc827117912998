/*
 * Presents the painted stars and lines to assistive technologies as child interfaces of the map
 * widget. Any query about the children first calls rebuild(), which replaces them all when the
 * canvas reports a new layout generation. A child holds only a kind and an index and looks up its
 * text, place and action in the model on each call, so it checks that it is still valid first. The
 * factory that creates the parent interface is registered from the canvas's constructor.
 */
#include "ui/starmap/StarMapAccessibility.h"

#include "platform/AppLanguage.h"
#include "ui/starmap/StarMapCanvas.h"
#include "ui/starmap/StarStyles.h"

#include <QtCore/QPointer>

namespace pinwharf {

// An index into the layout list that `kind` names. It has meaning only for the layout it was made
// for: after a change the same index may be another star, which is why the elements are rebuilt
// and not updated.
struct StarMapAccessible::Element {
    enum class Kind { topic, note, line };
    Kind kind;
    qsizetype index;
};

/// One star or line; reads the map's current layout, so it never holds a stale copy.
class StarMapAccessible::ElementInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    ElementInterface(StarMapCanvas* canvas, const StarMapAccessible* parent, Element element)
        : m_canvas(canvas), m_parent(parent), m_element(element)
    {
    }

    // The guarded pointer turns null when the canvas is destroyed, and it has to be tested first
    // because count() dereferences it. An index beyond a list that has become shorter is invalid
    // too.
    [[nodiscard]] bool isValid() const override { return m_canvas && m_element.index < count(); }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override { return m_canvas ? m_canvas->window()->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override
    {
        // Elements are made inside the const rebuild(), so they hold a const parent, while Qt's
        // signature asks for a mutable one.
        return const_cast<StarMapAccessible*>(m_parent);
    }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* focusChild() const override { return nullptr; }
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Button; }
    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State s;
        s.invisible = !isValid();
        return s;
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Kinds of text with no case below come back empty; topics and lines, for example, have no
    // value.
    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const ConnectionsGraphModel& model = m_canvas->model();
        const ConnectionGraphLayout& layout = model.layout();
        switch (m_element.kind) {
        case Element::Kind::topic:
            if (t == QAccessible::Name)
                return StarStyles::topicAccessibleName(layout.topicNodes[m_element.index]);
            if (t == QAccessible::Description)
                return L(QStringLiteral("聚焦这个话题"));
            break;
        case Element::Kind::note:
            if (t == QAccessible::Name)
                return layout.noteNodes[m_element.index].title;
            if (t == QAccessible::Value)
                return StarStyles::noteAccessibleValue(layout.noteNodes[m_element.index], layout);
            if (t == QAccessible::Description)
                return L(QStringLiteral("查看随手记预览"));
            break;
        case Element::Kind::line:
            if (t == QAccessible::Name)
                return StarStyles::lineAccessibleName(layout.noteEdgeSegments[m_element.index]);
            if (t == QAccessible::Description)
                return L(QStringLiteral("查看关联原因"));
            break;
        }
        return {};
    }

    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        const ConnectionGraphLayout& layout = m_canvas->model().layout();
        QPointF centre;
        // Stays as it is for a line, which is therefore reported as a square one canvas point wide
        // at its midpoint, not as its whole length.
        double half = 0.5;
        switch (m_element.kind) {
        case Element::Kind::topic:
            centre = layout.topicNodes[m_element.index].position;
            half = StarStyles::topicStarGeometry(layout.topicNodes[m_element.index].diameter).frame.width() / 2;
            break;
        case Element::Kind::note:
            centre = StarStyles::notePoint(layout.noteNodes[m_element.index], layout);
            // A square of 44 canvas points, whether or not the note is selected.
            half = 22;
            break;
        case Element::Kind::line: {
            const NoteEdgeSegment& s = layout.noteEdgeSegments[m_element.index];
            centre = (StarStyles::segmentStart(s, layout) + StarStyles::segmentEnd(s, layout)) / 2;
            break;
        }
        }
        // The drawn camera is used, so the rectangle follows a zoom or pan that is still gliding.
        // The result is then moved from widget to screen coordinates, which Qt expects here.
        const QRectF local = m_canvas->canvasTransform().mapRect(QRectF(centre.x() - half, centre.y() - half, 2 * half, 2 * half));
        // At a scale of 0.36 a line's square rounds to 0 pixels and could contain no point, so
        // each side is held to at least 1.
        return QRect(m_canvas->mapToGlobal(local.topLeft().toPoint()), local.size().toSize().expandedTo(QSize(1, 1)));
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast is needed because the action interface is the second base and sits at another
        // address than the object's start; a bare `this` would be read as the wrong type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    [[nodiscard]] QStringList actionNames() const override { return {pressAction()}; }
    [[nodiscard]] QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        if (name != pressAction() || !isValid())
            return;
        ConnectionsGraphModel& model = m_canvas->model();
        const ConnectionGraphLayout& layout = model.layout();
        switch (m_element.kind) {
        case Element::Kind::topic:
            model.toggleTopicSelection(layout.topicNodes[m_element.index].id);
            break;
        case Element::Kind::note:
            model.selectNoteStar(layout.noteNodes[m_element.index].id);
            break;
        case Element::Kind::line: {
            // A copy, so that the model is not handed a reference into its own layout while it
            // changes state.
            const NoteEdgeSegment segment = layout.noteEdgeSegments[m_element.index];
            model.showRelationshipReason(segment);
            break;
        }
        }
    }

private:
    // Needs a live canvas; isValid() makes sure of that before calling.
    [[nodiscard]] qsizetype count() const
    {
        const ConnectionGraphLayout& layout = m_canvas->model().layout();
        switch (m_element.kind) {
        case Element::Kind::topic: return layout.topicNodes.size();
        case Element::Kind::note: return layout.noteNodes.size();
        case Element::Kind::line: return layout.noteEdgeSegments.size();
        }
        return 0;
    }

    QPointer<StarMapCanvas> m_canvas;
    // Not owned. The parent deletes its elements in its destructor, so it outlives them.
    const StarMapAccessible* m_parent;
    Element m_element;
};

StarMapAccessible::StarMapAccessible(StarMapCanvas* canvas) : QAccessibleWidget(canvas, QAccessible::Client) {}

StarMapAccessible::~StarMapAccessible()
{
    // Registering handed the elements to Qt's accessibility cache, so they are freed through their
    // ids and must not be deleted through `m_elements` as well.
    for (QAccessible::Id id : m_ids)
        QAccessible::deleteAccessibleInterface(id);
}

StarMapCanvas* StarMapAccessible::canvas() const { return static_cast<StarMapCanvas*>(widget()); }

void StarMapAccessible::rebuild() const
{
    // The emptiness test forces the first build even if the canvas's generation is still 0, the
    // value `m_builtFor` starts with. A map without stars is rebuilt on each call, which costs
    // next to nothing.
    if (m_builtFor == canvas()->layoutGeneration() && !m_elements.empty())
        return;
    for (QAccessible::Id id : m_ids)
        QAccessible::deleteAccessibleInterface(id);
    m_ids.clear();
    m_elements.clear();
    m_builtFor = canvas()->layoutGeneration();
    const ConnectionGraphLayout& layout = canvas()->model().layout();
    const auto add = [this](Element::Kind kind, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            auto* element = new ElementInterface(canvas(), this, Element{kind, i});
            m_ids.push_back(QAccessible::registerAccessibleInterface(element));
            m_elements.push_back(element);
        }
    };
    // This order fixes the child indices. With 3 topics and 5 notes, the topics are 0 to 2, the
    // notes 3 to 7, and the lines start at 8.
    add(Element::Kind::topic, layout.topicNodes.size());
    add(Element::Kind::note, layout.noteNodes.size());
    add(Element::Kind::line, layout.noteEdgeSegments.size());
}

int StarMapAccessible::childCount() const
{
    rebuild();
    return int(m_elements.size());
}

QAccessibleInterface* StarMapAccessible::child(int index) const
{
    rebuild();
    // The pointer stays good only until the next rebuild deletes the element.
    return index >= 0 && size_t(index) < m_elements.size() ? m_elements[size_t(index)] : nullptr;
}

int StarMapAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    rebuild();
    for (size_t i = 0; i < m_elements.size(); ++i)
        if (m_elements[i] == child)
            return int(i);
    return -1;
}

QAccessibleInterface* StarMapAccessible::childAt(int x, int y) const
{
    rebuild();
    // Goes backwards, so lines are tried before notes and notes before topics; a note inside a
    // topic's square is found and not hidden by it.
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it)
        if ((*it)->rect().contains(x, y))
            return *it;
    return nullptr;
}

void StarMapAccessible::install()
{
    // The static's initialiser runs once per process, however many canvases call this; otherwise
    // each would add one more factory.
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& className, QObject* object) -> QAccessibleInterface* {
            // The name has to match the canvas's class with its namespace, or the map falls back
            // to Qt's plain widget interface. Null for other classes lets Qt go on looking.
            if (className == QLatin1String("pinwharf::StarMapCanvas") && object && object->isWidgetType())
                return new StarMapAccessible(static_cast<StarMapCanvas*>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

} // namespace pinwharf
