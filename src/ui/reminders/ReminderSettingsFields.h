#pragma once

#include "model/ReminderRecords.h"
#include "platform/Date.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QFrame>
#include <QtWidgets/QWidget>

#include <array>
#include <memory>

class QDateTimeEdit;
class QMenu;

namespace pinwharf {

class FadeMotion;

/// A value label with an up-down chevron, optionally after a coloured dot and on a quiet background: the
/// early-reminder menu's and the priority button's face.
class ReminderPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Background { none, plain, glass };
    explicit ReminderPickerButton(Background background, QWidget* parent = nullptr);
    void setDotColor(std::optional<QColor> color);
    [[nodiscard]] std::optional<QColor> dotColor() const { return m_dot; }
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Background m_background;
    std::optional<QColor> m_dot;
};

/// The priority popover's content: one option per priority, the current one checked.
class ReminderPriorityPopup : public QFrame {
    Q_OBJECT
public:
    explicit ReminderPriorityPopup(QWidget* parent);
    void setCurrent(ReminderPriority priority);
    [[nodiscard]] QAbstractButton* option(ReminderPriority priority) const;

Q_SIGNALS:
    void chosen(ReminderPriority priority);
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<QAbstractButton*, 4> m_options{};
};

/// The due-date, time, early-reminder and priority block shared by the composer and the editor. The parent
/// owns the values: it sets them with the setters and hears the user's changes through the signals (a
/// two-way binding). Turning the due date off — by the switch or by a parent's setter — resets the early
/// reminder to none. Rows 2 and 3 (time and early reminder) exist only while there is a due date.
class ReminderSettingsFields : public QWidget {
    Q_OBJECT
public:
    struct Values {
        bool hasDueDate = false;
        Date dueDate;
        ReminderPriority priority = ReminderPriority::none;
        ReminderEarlyOffset earlyReminder = ReminderEarlyOffset::none;
    };
    struct Style {
        /// Draws a rounded container of its own.
        bool showsContainer = false;
        /// The composer's quiet variant: accent-tinted round tiles, a switch, glass controls.
        bool usesSubtleStyle = false;
    };

    ReminderSettingsFields(Values values, Style style, QWidget* parent = nullptr);
    ~ReminderSettingsFields() override;

    [[nodiscard]] bool hasDueDate() const { return m_values.hasDueDate; }
    void setHasDueDate(bool on);
    [[nodiscard]] Date dueDate() const { return m_values.dueDate; }
    void setDueDate(Date date);
    [[nodiscard]] ReminderPriority priority() const { return m_values.priority; }
    void setPriority(ReminderPriority priority);
    [[nodiscard]] ReminderEarlyOffset earlyReminder() const { return m_values.earlyReminder; }
    void setEarlyReminder(ReminderEarlyOffset offset);
    [[nodiscard]] const Style& style() const { return m_style; }

    [[nodiscard]] bool showsPriorityPicker() const;
    void setShowsPriorityPicker(bool shown);

    [[nodiscard]] int iconButtonSize() const { return m_iconSize; }
    [[nodiscard]] QAbstractButton* dueDateSwitch() const { return m_switch; }
    [[nodiscard]] QDateTimeEdit* dateEdit() const { return m_dateEdit; }
    [[nodiscard]] ReminderPickerButton* earlyReminderButton() const { return m_earlyButton; }
    [[nodiscard]] QMenu* earlyReminderMenu() const { return m_earlyMenu; }
    [[nodiscard]] ReminderPickerButton* priorityButton() const { return m_priorityButton; }
    [[nodiscard]] ReminderPriorityPopup* priorityPopup() const { return m_popup; }
    /// Row 1 … 4 of the block (the time and early-reminder rows are hidden without a due date).
    [[nodiscard]] QWidget* row(int number) const { return m_rows.at(size_t(number - 1)); }
    /// The icon tile of a row.
    [[nodiscard]] QWidget* iconTile(int number) const { return m_tiles.at(size_t(number - 1)); }

Q_SIGNALS:
    void hasDueDateChanged(bool on);
    void dueDateChanged(Date date);
    void priorityChanged(ReminderPriority priority);
    void earlyReminderChanged(ReminderEarlyOffset offset);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeRow(int number, const QString& symbol, const QString& labelKey, QWidget* control);
    void showDueDate();
    void showPriority();
    void showEarlyReminder();

    Values m_values;
    Style m_style;
    int m_iconSize;
    bool m_settingDate = false;
    std::array<QWidget*, 4> m_rows{};
    std::array<QWidget*, 4> m_tiles{};
    QWidget* m_dueRows = nullptr;
    std::unique_ptr<FadeMotion> m_dueRowsMotion;
    QAbstractButton* m_switch = nullptr;
    QDateTimeEdit* m_dateEdit = nullptr;
    ReminderPickerButton* m_earlyButton = nullptr;
    QMenu* m_earlyMenu = nullptr;
    ReminderPickerButton* m_priorityButton = nullptr;
    ReminderPriorityPopup* m_popup = nullptr;
};

} // namespace pinwharf
