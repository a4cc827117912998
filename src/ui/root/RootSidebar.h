#pragma once

#include "ui/design/AppUpdate.h"
#include "ui/design/UpdateButton.h"
#include "ui/design/PressScaleButton.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <optional>

class QListWidget;
class QHBoxLayout;

namespace pinwharf {

class SidebarSearchField;

/// One line of the sidebar list: a section header, or a row with its selection string as tag.
struct SidebarRow {
    bool isHeader = false;
    QString title;
    QString symbol;
    std::optional<QColor> tint;
    /// 0 shows no badge.
    qint64 badge = 0;
    QString tag;
    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

/// The gear under the sidebar list that opens the settings page: filled with the accent colour while the
/// settings page is shown.
class SidebarSettingsButton : public PressScaleButton {
    Q_OBJECT
public:
    explicit SidebarSettingsButton(QWidget* parent = nullptr);
    void setSelectedPage(bool selected);
    [[nodiscard]] bool isSelectedPage() const { return m_selected; }
    void retranslate();
    [[nodiscard]] QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override;

private:
    bool m_selected = false;
};

/// The sidebar column: the search field, the list of rows and the bottom bar (profile, update, settings).
class RootSidebar : public QWidget {
    Q_OBJECT
public:
    RootSidebar(QWidget* profileView, QWidget* parent = nullptr);

    void setRows(const QList<SidebarRow>& rows);
    [[nodiscard]] const QList<SidebarRow>& rows() const { return m_rows; }
    /// Marks the row with this tag; none marked when no row has it.
    void setSelectedTag(const QString& tag);
    [[nodiscard]] QString selectedTag() const;
    void setAvailableUpdate(const std::optional<AppUpdate>& update);
    /// Looks its own texts up again in the app language.
    void retranslate();

    [[nodiscard]] SidebarSearchField* searchField() const { return m_search; }
    [[nodiscard]] QListWidget* list() const { return m_list; }
    [[nodiscard]] SidebarSettingsButton* settingsButton() const { return m_settings; }
    /// Null while no update is available.
    [[nodiscard]] UpdateButton* updateButton() const { return m_update; }
    /// The items of the bottom bar, in order.
    [[nodiscard]] QList<QWidget*> bottomBarItems() const;

Q_SIGNALS:
    /// The user picked a row.
    void rowChosen(const QString& tag);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_background = nullptr;
    SidebarSearchField* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QHBoxLayout* m_bottomRow = nullptr;
    QWidget* m_profile = nullptr;
    QPointer<UpdateButton> m_update;
    SidebarSettingsButton* m_settings = nullptr;
    QList<SidebarRow> m_rows;
    QString m_selectedTag;
    bool m_applying = false;
};

} // namespace pinwharf
