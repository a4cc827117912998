#pragma once

#include "model/PersonalMemory.h"
#include "model/PersonalMemoryProfile.h"

#include <QtCore/QObject>

#include <optional>

namespace pinwharf {

class PersonalMemoryStore;

/// What the memory review needs of the memory store. Tests put a fake in its place.
class MemoryReviewMemoryStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual const PersonalMemoryProfile& profile() const = 0;
    /// The memories in effect now, in the store's order.
    [[nodiscard]] virtual QList<PersonalMemoryItem> activeMemoryItems() const = 0;
    /// Keeps `text` trimmed under `key` with `generatedAt` now and moves the profile's `updatedAt`; blank text
    /// stores nothing, and nothing is stored while the store is in recovery mode.
    virtual void storeReviewSummary(const QString& text, const QString& key, const QString& contentSignature,
                                    const std::optional<QList<MemoryReviewCitationSnapshot>>& citations) = 0;

Q_SIGNALS:
    void profileChanged();
};

/// The app's memory store behind that interface.
class PersonalMemoryReviewStore final : public MemoryReviewMemoryStore {
    Q_OBJECT
public:
    explicit PersonalMemoryReviewStore(PersonalMemoryStore& store, QObject* parent = nullptr);

    [[nodiscard]] const PersonalMemoryProfile& profile() const override;
    [[nodiscard]] QList<PersonalMemoryItem> activeMemoryItems() const override;
    void storeReviewSummary(const QString& text, const QString& key, const QString& contentSignature,
                            const std::optional<QList<MemoryReviewCitationSnapshot>>& citations) override;

private:
    PersonalMemoryStore& m_store;
};

} // namespace pinwharf
