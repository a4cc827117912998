#pragma once

#include "platform/AppLanguage.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace pinwharf {

/// On-device text recognition (Tesseract) of images.
namespace TextRecognizer {

/// Which Tesseract language strings read an image for an effective app language. "a+b" is no order of
/// preference to Tesseract: it keeps, word by word, whichever model reads better, and on plain Simplified text it
/// often took the Traditional one, which writes every character in its own script. So `primary` reads first;
/// when it finds Chinese, the first of `chineseReadings` (the app language's own script, English beside it)
/// gives the text unless the second, of the other script, plainly reads the image's own script (see
/// recognizeImageText); when it finds none, `latinReading` gives the text, as an English model first keeps the
/// spaces that a Chinese one drops.
/// Simplified Chinese → "chi_sim+eng", {"chi_sim+eng", "chi_tra+eng"}, "eng+chi_sim".
struct RecognitionPlan {
    QString primary;
    QStringList chineseReadings;
    QString latinReading;
    friend bool operator==(const RecognitionPlan&, const RecognitionPlan&) = default;
};

/// The plan for `resolved`, of the languages in `installed` only: a reading keeps the installed ones of its
/// languages and is left out when its first is missing. With nothing left, "eng" when installed, else an
/// empty primary (no recognition).
[[nodiscard]] RecognitionPlan recognitionPlan(AppLanguage resolved, const QSet<QString>& installed);

/// The folder of the language data: $TESSDATA_PREFIX (with or without its "tessdata" level), else the
/// package's folder.
[[nodiscard]] QString dataFolder();
/// The languages whose traineddata is in `folder`.
[[nodiscard]] QSet<QString> installedLanguages(const QString& folder);

} // namespace TextRecognizer

/// The text of the first image in `bytes`, one recognised line per line, joined by "\n"; empty when the bytes
/// hold no readable image, the image has no text, or recognition failed. Chinese comes back in the script of the
/// app language (Simplified for English), as that model read it, unless the model of the other script reads the
/// image plainly surer as a whole and on every line and writes none of the language's own script: then the
/// image is in the other script and keeps it. Characters are never converted. Blocking: never call it on the
/// GUI thread. Safe on several threads at once (one engine per thread and language string).
[[nodiscard]] QString recognizeImageText(const QByteArray& bytes);

} // namespace pinwharf
