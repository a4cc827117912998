#pragma once

#include "model/NoteRecord.h"
#include "ui/notes/inspector/NoteInspectorRules.h"
#include "ui/notes/inspector/NoteInspectorSources.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace pinwharf {

class NotePopover;
class NoteStore;

/// What the inspector asks of the page it sits in. Missing actions do nothing (the tag editor then opens and
/// closes by itself).
struct NoteInspectorActions {
    /// "加入合集": the page presents the collection picker for the note.
    std::function<void(const QUuid&)> addToCollection;
    /// A related note was chosen: the page saves the open draft, selects the note and loads it.
    std::function<void(const QUuid&)> openRelatedNote;
    /// The page's flag of the inspector's tag editor: set by "编辑标签", cleared when the popover closes.
    std::function<void(bool)> setShowsTagEditor;
};

/// The side panel's content that describes the store's selected note (the first note when none is selected):
/// the collections that hold it, the notes related to it (once 30 notes count), its tags with the tag
/// editor, and where it came from. It keeps no state: it is rebuilt from the store, the collections and the
/// relationship archive whenever one of them changes. Titles and tags are shown as plain text; the source
/// link opens only http(s) addresses.
class NoteInspector : public QWidget {
    Q_OBJECT
public:
    NoteInspector(NoteStore& store, NoteInspectorSources sources, NoteInspectorActions actions,
                  QWidget* parent = nullptr);
    ~NoteInspector() override;

    /// The page's flag: opens the tag editor popover under "编辑标签", or closes it.
    void setShowsTagEditor(bool shows);
    [[nodiscard]] bool isTagEditorShown() const;
    [[nodiscard]] NotePopover* tagEditorPopover() const;

    // What is shown, for the page and for tests.
    [[nodiscard]] std::optional<QUuid> inspectedNoteID() const { return m_noteID; }
    [[nodiscard]] bool showsPlaceholder() const;
    [[nodiscard]] QString placeholderTitle() const;
    /// The collection titles and the tags as the sections show them now.
    [[nodiscard]] QStringList collectionTitles() const;
    [[nodiscard]] QList<NoteRelationshipMatch> relatedNotes() const { return m_related; }
    [[nodiscard]] bool showsRelatedNotes() const;
    [[nodiscard]] QStringList shownTags() const;
    /// The painted texts that the panel cannot show whole at its width (elided, or lower than their lines).
    [[nodiscard]] QStringList cutTexts() const;
    /// The source section's lines: the first line, "创建来源" with its value, the creation date.
    [[nodiscard]] QStringList sourceLines() const { return m_sourceLines; }
    [[nodiscard]] std::optional<QUrl> sourceLink() const { return m_sourceLink; }
    [[nodiscard]] QAbstractButton* addToCollectionButton() const { return m_addToCollection; }
    [[nodiscard]] QAbstractButton* editTagsButton() const { return m_editTags; }
    /// The button of the related note at `position` (null when out of range).
    [[nodiscard]] QAbstractButton* relatedNoteButton(qsizetype position) const;
    /// The source link's clickable line (null unless the note is an imported article).
    [[nodiscard]] QWidget* sourceLinkWidget() const { return m_sourceLinkWidget; }

    /// Reads everything again.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void buildSections();
    void clearSections();
    void fillCollections(const NoteRecord& note);
    void fillRelated(const NoteRecord& note);
    void fillTags(const NoteRecord& note);
    void fillSource(const NoteRecord& note);
    void openTagEditor();
    void closeTagEditor();
    void requestTagEditor(bool shows);
    [[nodiscard]] TopicCollectionSource* collections() const;
    [[nodiscard]] const RelatedNotesSource& relatedSource() const;

    NoteStore& m_store;
    NoteInspectorSources m_sources;
    NoteInspectorActions m_actions;
    std::optional<QUuid> m_noteID;
    bool m_refreshQueued = false;

    QWidget* m_placeholder = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_relatedSection = nullptr;
    QVBoxLayout* m_collectionsBody = nullptr;
    QVBoxLayout* m_relatedBody = nullptr;
    QVBoxLayout* m_tagsBody = nullptr;
    QVBoxLayout* m_sourceBody = nullptr;
    QAbstractButton* m_addToCollection = nullptr;
    QAbstractButton* m_editTags = nullptr;
    QList<QAbstractButton*> m_relatedButtons;
    QPointer<QWidget> m_sourceLinkWidget;
    QPointer<NotePopover> m_popover;

    QStringList m_collectionTitles;
    QList<NoteRelationshipMatch> m_related;
    QStringList m_tags;
    QStringList m_sourceLines;
    std::optional<QUrl> m_sourceLink;
};

} // namespace pinwharf
