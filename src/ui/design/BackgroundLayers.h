#pragma once

class QWidget;

namespace pinwharf {

/// Fills `host` with `background` and `content` laid over it. A background takes no mouse events, and Qt
/// then passes none to its children either, so content is never put inside one.
void layOverBackground(QWidget* host, QWidget* background, QWidget* content);

} // namespace pinwharf
