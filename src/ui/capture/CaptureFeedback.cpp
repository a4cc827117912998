/*
 * Maps the outcome of a capture to what the user sees: a text, a symbol and a colour, each chosen
 * by a switch over the kind. Success kinds have their own symbol and colour, while the limits and
 * failures share the orange warning triangle.
 */
#include "ui/capture/CaptureFeedback.h"

#include "platform/AppLanguage.h"
#include "platform/CountText.h"
#include "platform/Placeholders.h"
#include "ui/design/DesignSystem.h"

namespace pinwharf {

QString CaptureFeedback::message() const
{
    // There is no default case, so the compiler can warn when a new kind has no text. The failed
    // kind breaks out to the general message at the end.
    switch (kind) {
    case Kind::clipboard:
        if (count >= 2)
            return fillPlaceholders(L(QStringLiteral("已加入中转站 · %lld 项"), count), {QString::number(count)});
        return L(QStringLiteral("已加入中转站"));
    case Kind::memo:
        return L(QStringLiteral("已保存到随手记"));
    case Kind::attachment:
        return L(QStringLiteral("图片已附加"));
    case Kind::imageLimit:
        return L(QStringLiteral("最多附加 3 张图片"));
    case Kind::imageTooLarge:
        return L(QStringLiteral("图片不能超过 20 MB"));
    case Kind::failed:
        break;
    }
    return L(QStringLiteral("无法读取这个内容"));
}

QString CaptureFeedback::symbolName() const
{
    switch (kind) {
    case Kind::clipboard:
        return QStringLiteral("tray.full.fill");
    case Kind::memo:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::attachment:
        return QStringLiteral("photo.badge.checkmark");
    // A kind added later lands here and looks like a warning until it gets its own case; color()
    // behaves the same way.
    default:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
}

QColor CaptureFeedback::color(ColorScheme scheme) const
{
    switch (kind) {
    case Kind::clipboard:
        return AppColor::appTeal();
    case Kind::memo:
        return schemeColors(scheme).green;
    case Kind::attachment:
        return AppColor::appAccent();
    default:
        return schemeColors(scheme).orange;
    }
}

} // namespace pinwharf
