/*
 * Starts a coroutine without awaiting it, handing the caller a slot to poll, and builds a
 * ready-made update record whose download URL contains the version.
 */
#pragma once

#include "app/update/AppUpdateModel.h"
#include "platform/Timing.h"

#include <memory>
#include <optional>

namespace pinwharf::test {

/// Starts `task` and returns where its result lands (empty until it finishes).
template <class T>
std::shared_ptr<std::optional<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    // The task and the slot are parameters, not captures: the coroutine frame keeps them alive,
    // while the lambda object is gone after this statement.
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> result) -> QCoro::Task<> {
        *result = co_await std::move(t);
    }(std::move(task), out);
    return out;
}

inline AppUpdate sampleUpdate(const QString& version = QStringLiteral("2.2"), bool important = true)
{
    return AppUpdate{version, QStringLiteral("41"), QStringLiteral("修复若干问题"),
                     QUrl(QStringLiteral("https://www.example.com/pinwharf-") + version + QStringLiteral(".tar.gz")),
                     important};
}

} // namespace pinwharf::test
