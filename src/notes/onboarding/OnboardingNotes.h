#pragma once

#include "model/NoteRecord.h"
#include "platform/Date.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtGui/QColor>

namespace pinwharf {

/// The nine tutorial notes a new user finds in an empty store, newest first: note k (from 0) was created
/// 2k + 1 hours before `startTime`. Fixed ids ("D0A00000-…" to "D0A00080-…"), texts looked up in the app
/// language now and stored as they are; notes 3, 4 and 5 carry one drawn sample picture each and count as
/// screenshots. All are `isTutorialDemo`, reference material, last edited by the user at their creation.
[[nodiscard]] QList<NoteRecord> makeInteractiveOnboardingNotes(Date startTime);

/// The band colour of sample picture `index` (≥ 1): orange, blue, purple, then again.
[[nodiscard]] QColor onboardingSampleBandColor(int index);

/// A 900 × 1200 PNG: a cream page, a band of the index's colour over the lower 430 pixels, five white dots
/// and four grey lines standing for text. Empty data when drawing or encoding fails.
[[nodiscard]] QByteArray makeOnboardingSampleImage(int index);

} // namespace pinwharf
