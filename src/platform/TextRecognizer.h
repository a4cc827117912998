#pragma once

#include "platform/AppLanguage.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf {

/// On-device text recognition (Tesseract) of images.
namespace TextRecognizer {

/// The Tesseract languages, in order of preference, for an effective app language.
[[nodiscard]] QStringList preferredLanguages(AppLanguage resolved);

/// The language string for Tesseract: the preferred languages found in `installed`, in order, joined by "+";
/// none of them: "eng" when installed, else "".
[[nodiscard]] QString languageString(AppLanguage resolved, const QSet<QString>& installed);

/// The folder of the language data: $TESSDATA_PREFIX (with or without its "tessdata" level), else the
/// package's folder.
[[nodiscard]] QString dataFolder();
/// The languages whose traineddata is in `folder`.
[[nodiscard]] QSet<QString> installedLanguages(const QString& folder);

} // namespace TextRecognizer

/// The text of the first image in `bytes`, one recognised line per line, joined by "\n"; empty when the bytes
/// hold no readable image, the image has no text, or recognition failed. Blocking: never call it on the GUI
/// thread. Safe on several threads at once (one engine per thread and language string).
[[nodiscard]] QString recognizeImageText(const QByteArray& bytes);

} // namespace pinwharf
