#pragma once

#include "model/ClipboardHistoryItem.h"
#include "platform/KeyedTask.h"

#include <QtGui/QImage>
#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QToolButton;

namespace pinwharf {

/// The full-size picture of a station image item in a window-modal sheet: loading, then the picture or
/// "无法预览图片". The picture is decoded off the GUI thread; a result that arrives once the sheet is closed is
/// dropped.
class ClipboardImagePreview : public QDialog {
    Q_OBJECT
public:
    /// Decodes the item's picture at full size (inline bytes first, then the file); runs on a worker thread.
    using Loader = std::function<QImage(std::optional<QByteArray> imageData, std::optional<QString> filePath)>;

    enum class State { loading, shown, failed };

    explicit ClipboardImagePreview(ClipboardHistoryItem item, QWidget* parent = nullptr, Loader loader = &loadImage);

    [[nodiscard]] static QImage loadImage(std::optional<QByteArray> imageData, std::optional<QString> filePath);

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] const ClipboardHistoryItem& item() const { return m_item; }
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] QToolButton* closeButton() const { return m_close; }

    static constexpr int kMinimumWidth = 560;
    static constexpr int kMinimumHeight = 420;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class ImageArea;

    ClipboardHistoryItem m_item;
    Loader m_loader;
    State m_state = State::loading;
    QToolButton* m_close = nullptr;
    ImageArea* m_area = nullptr;
    KeyedTask m_load;
};

} // namespace pinwharf
