// A second process for cross-process tests. Commands:
//   hold-lock TARGET exclusive|shared [TEXT]
//       takes the FileCoordinator lock of TARGET, prints "locked", waits for a line on stdin, then (with TEXT)
//       writes TEXT to TARGET atomically while still holding the lock, releases it and prints "released".
//   set-defaults FILE PREFIX COUNT
//       sets PREFIX0 … PREFIX<COUNT-1> to 0 … COUNT-1 in the UserDefaults at FILE, one change at a time,
//       then prints "done".
#include "platform/FileCoordinator.h"
#include "platform/FileSystem.h"
#include "platform/UserDefaults.h"

#include <QtCore/QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

using namespace pinwharf;

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

int holdLock(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const QString target = args[0];
    const auto access = args[1] == QLatin1String("shared") ? FileCoordinator::Access::shared
                                                            : FileCoordinator::Access::exclusive;
    const QByteArray text = args.size() > 2 ? args[2].toUtf8() : QByteArray();
    bool wrote = true;
    auto locked = FileCoordinator::coordinate(target, access, [&] {
        say("locked");
        std::string line;
        std::getline(std::cin, line);
        if (!text.isEmpty())
            wrote = writeFileAtomically(target, text).has_value();
    });
    if (!locked) {
        std::fprintf(stderr, "%s\n", qPrintable(locked.error().message()));
        return 1;
    }
    say("released");
    return wrote ? 0 : 1;
}

int setDefaults(const QStringList& args)
{
    if (args.size() < 3)
        return 2;
    UserDefaults defaults(args[0]);
    const int count = args[2].toInt();
    for (int i = 0; i < count; ++i)
        defaults.setValue(args[1] + QString::number(i), qint64(i));
    say("done");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString command = args.takeFirst();
    if (command == QLatin1String("hold-lock"))
        return holdLock(args);
    if (command == QLatin1String("set-defaults"))
        return setDefaults(args);
    return 2;
}
