#pragma once

#include "app/update/AppReleaseCatalog.h"

#include <QtWidgets/QWidget>

class QLabel;

namespace pinwharf {

class SettingsDocumentScroll;

/// The title of a release card: "开发记录" for a development record, else "版本 %@" with the running build's
/// short version on the current entry and the entry's own version otherwise. Looked up.
[[nodiscard]] QString releaseCardTitle(const AppReleaseCatalog::Entry& entry, const std::optional<QString>& runningVersion);

/// One release: title and date, the build line on the current release, and the change lines.
class ReleaseCard : public QWidget {
    Q_OBJECT
public:
    explicit ReleaseCard(AppReleaseCatalog::Entry entry, QWidget* parent = nullptr);
    [[nodiscard]] const AppReleaseCatalog::Entry& entry() const { return m_entry; }
    [[nodiscard]] QLabel* titleLabel() const { return m_title; }
    [[nodiscard]] QLabel* dateLabel() const { return m_date; }
    /// Null except on the current release.
    [[nodiscard]] QLabel* buildLabel() const { return m_build; }
    [[nodiscard]] const QList<QLabel*>& changeLabels() const { return m_changes; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyColors();

    AppReleaseCatalog::Entry m_entry;
    QLabel* m_title = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_build = nullptr;
    QList<QLabel*> m_changes;
    QList<QWidget*> m_dots;
};

/// "更新记录": one card per entry in the order given, built as they scroll into view.
class ReleaseNotesView : public QWidget {
    Q_OBJECT
public:
    /// Cards built ahead of the viewport's end at a time.
    static constexpr int kBatch = 6;

    explicit ReleaseNotesView(QList<AppReleaseCatalog::Entry> entries, QWidget* parent = nullptr);
    [[nodiscard]] SettingsDocumentScroll* scroll() const { return m_scroll; }
    /// The cards built so far.
    [[nodiscard]] const QList<ReleaseCard*>& cards() const { return m_cards; }

private:
    void buildMore();

    QList<AppReleaseCatalog::Entry> m_entries;
    SettingsDocumentScroll* m_scroll = nullptr;
    QList<ReleaseCard*> m_cards;
};

} // namespace pinwharf
