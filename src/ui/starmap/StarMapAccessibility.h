#pragma once

#include <QtWidgets/QAccessibleWidget>

#include <functional>
#include <vector>

namespace pinwharf {

class StarMapCanvas;

/// The painted map as assistive technologies see it: one button per topic star, note star and line, each with
/// its name, value and hint, pressing it runs the same operation as a click.
class StarMapAccessible : public QAccessibleWidget {
public:
    explicit StarMapAccessible(StarMapCanvas* canvas);
    ~StarMapAccessible() override;

    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;

    /// Installed once: the factory that gives every StarMapCanvas this interface.
    static void install();

private:
    struct Element;
    class ElementInterface;
    void rebuild() const;
    [[nodiscard]] StarMapCanvas* canvas() const;

    mutable std::vector<QAccessible::Id> m_ids;
    mutable std::vector<ElementInterface*> m_elements;
    mutable quint64 m_builtFor = 0;
};

} // namespace pinwharf
