#pragma once

#include "platform/AppLanguage.h"

namespace pinwharf {

/// Puts Qt's own texts (the file chooser's "Look in" and "File name", standard buttons) into `language`: Qt's
/// translations of its base module, from its translations folder, replacing the ones a call before installed.
/// English, or a language whose file is missing, leaves Qt's built-in English. Installing or removing them
/// sends QEvent::LanguageChange to every window.
void applyQtTranslations(AppLanguage language);

} // namespace pinwharf
