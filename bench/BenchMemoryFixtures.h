#pragma once

#include "memory/PersonalMemoryStore.h"
#include "model/PersonalMemoryProfile.h"
#include "platform/Json.h"
#include "storage/NoteStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <memory>

namespace pinwharf::bench {

/// A stable id for the n-th note or memory of a generated fixture.
inline QUuid numberedBenchID(int n)
{
    return QUuid::fromString(QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 10, QChar(u'0')));
}

/// The app's memory store over `folder` ("memory" and "data" inside it), reading `profile` from its file.
inline std::unique_ptr<PersonalMemoryStore> openBenchMemoryStore(const QDir& folder, Clock& clock, NoteStore& notes,
                                                                 const PersonalMemoryProfile& profile)
{
    QDir().mkpath(folder.filePath(QStringLiteral("memory")));
    QFile file(folder.filePath(QStringLiteral("memory/personal-memory.json")));
    file.open(QIODevice::WriteOnly);
    file.write(toCompactJson(profile.toJson()));
    file.close();
    PersonalMemoryStore::Environment environment;
    environment.clock = &clock;
    environment.noteStore = &notes;
    environment.memoryFolder = folder.filePath(QStringLiteral("memory"));
    environment.dataFolder = folder.filePath(QStringLiteral("data"));
    environment.calendar = ZonedCalendar("Asia/Shanghai");
    return std::make_unique<PersonalMemoryStore>(std::move(environment));
}

} // namespace pinwharf::bench
