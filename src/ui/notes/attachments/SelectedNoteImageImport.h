#pragma once

#include "capture/ItemProvider.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

#include <functional>

namespace pinwharf {

class NoteStore;
class StatusToastCenter;

/// Images added to the selected note: dropped on the page, or chosen in the file dialog.
class SelectedNoteImageImport : public QObject {
    Q_OBJECT
public:
    /// Runs the loading of dropped items off the GUI thread. Default: the global thread pool.
    using BackgroundRunner = std::function<void(std::function<void()>)>;

    SelectedNoteImageImport(NoteStore& store, StatusToastCenter& toasts, BackgroundRunner runInBackground = {},
                            QObject* parent = nullptr);

    /// A drop is taken with a selected note and an item of image data or a file URL.
    [[nodiscard]] bool acceptsDrop(const QList<ItemProvider>& providers) const;
    /// Accepts or refuses the drop. An accepted drop loads its images and adds them to the note selected at
    /// the drop, whatever is selected when they arrive, then says how many ("已添加 %lld 张图片。") or that
    /// there were none ("没有可添加的图片。").
    bool handleImageDrop(const QList<ItemProvider>& providers);
    /// Files chosen in the dialog, in order, added to the selected note; unreadable ones are skipped, and
    /// nothing is said.
    void importChosenFiles(const QStringList& paths);

    /// The type of a chosen file, by its extension; "image" when the extension names none.
    [[nodiscard]] static QString chosenFileType(const QString& path);

Q_SIGNALS:
    /// A drop's import ended (for tests).
    void dropImported();

private:
    NoteStore& m_store;
    StatusToastCenter& m_toasts;
    BackgroundRunner m_runInBackground;
};

} // namespace pinwharf
