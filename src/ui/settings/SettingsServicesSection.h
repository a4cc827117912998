#pragma once

#include <QtCore/QString>

namespace pinwharf {

class AISettingsStore;
class SettingsFormSection;
class SettingsView;

/// The AI row's one word, looked up: "官方 AI" while the official service is chosen (and this build has
/// one), else "已配置" with a stored key, else "未配置".
[[nodiscard]] QString aiServiceSummary(const AISettingsStore& store);

/// Whether a note sync status (its key) is worth showing in red: everything but the waiting, running and
/// success texts ("已同步" and "已同步，…").
[[nodiscard]] bool isNoteSyncProblem(const QString& cloudStatusKey);

/// Copies the saved AI address and model into the view's editing fields; a status line left from other typed
/// values goes with them.
void loadAIAddressFields(SettingsView& view);

/// The rows of the "服务" section: AI service (with its summary), agent access, note sync, reminder sync,
/// import and export.
void addSettingsServiceRows(SettingsView& view, SettingsFormSection& section);

/// Registers the AI page, the services rows and the root page's copy of the AI address.
void registerAISettingsPages();

} // namespace pinwharf
