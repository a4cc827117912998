#pragma once

#include <QtCore/QString>

namespace pinwharf {

/// Writes `count` generated notes (about 240 Chinese characters each, one tag, dates over a year) as
/// `folder`/data (XDG_DATA_HOME) and `folder`/config (XDG_CONFIG_HOME) with the notes tab selected.
/// Answers the exit status.
int writeStartupTemplate(const QString& folder, int count);

} // namespace pinwharf
