#pragma once

#include "app/update/AppUpdate.h"

#include <QtCore/QObject>
#include <QtCore/QSet>

#include <qcorotask.h>

#include <optional>

namespace pinwharf {

/// The update check as the window uses it. The default has no update source: every check answers
/// `unavailable`, and reminded updates are remembered for this run only.
class AppUpdateService : public QObject {
    Q_OBJECT
public:
    enum class CheckResultKind { available, current, unavailable };
    struct CheckResult {
        CheckResultKind kind = CheckResultKind::unavailable;
        std::optional<AppUpdate> update;
        friend bool operator==(const CheckResult&, const CheckResult&) = default;
    };

    using QObject::QObject;

    /// False when this build has no way to learn of updates (a distribution package): the window then offers
    /// no "检查更新…".
    [[nodiscard]] virtual bool hasUpdateSource() const { return false; }
    /// Joins a running check; unless `force`, may answer from a recent result.
    [[nodiscard]] virtual QCoro::Task<CheckResult> checkForUpdate(bool force);
    /// The update found by the last check.
    [[nodiscard]] virtual std::optional<AppUpdate> available() const { return std::nullopt; }
    [[nodiscard]] virtual bool hasRemindedVersion(const AppUpdate& update) const;
    virtual void markReminded(const AppUpdate& update);

    /// "host:version:build", an absent host or build written empty: ("a.example", "2.1", none) → "a.example:2.1:".
    [[nodiscard]] static QString reminderEntry(const AppUpdate& update);

    /// The update offered in the window's alert.
    [[nodiscard]] const std::optional<AppUpdate>& prompt() const { return m_prompt; }
    void setPrompt(std::optional<AppUpdate> prompt);

Q_SIGNALS:
    void availableChanged();
    void promptChanged();

private:
    std::optional<AppUpdate> m_prompt;
    QSet<QString> m_reminded;
};

} // namespace pinwharf
