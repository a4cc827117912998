#pragma once

#include "model/NoteAttachment.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <optional>

namespace pinwharf {

class TodayAudioPlayer;

/// A note's voice recording: a play/stop button, bars drawn from the attachment's id, and the length.
class TodayVoicePill : public QWidget {
    Q_OBJECT
public:
    TodayVoicePill(const NoteAttachment& attachment, std::optional<double> duration, TodayAudioPlayer& player,
                   QWidget* parent = nullptr);

    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] QAbstractButton* playButton() const { return m_button; }
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    NoteAttachment m_attachment;
    std::optional<QString> m_durationText;
    TodayAudioPlayer& m_player;
    QAbstractButton* m_button = nullptr;
};

} // namespace pinwharf
