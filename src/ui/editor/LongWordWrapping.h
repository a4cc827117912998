#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringView>

class QTextEdit;

namespace pinwharf {

/// Keeps a text view's layout linear in its text. Words wrap at word boundaries and break anywhere only
/// when longer than the line; Qt measures the whole rest of such a word again for every line it fills,
/// which makes a pasted base64 blob or minified log line of 300,000 characters take seconds. While the
/// document holds a word of `kLongWordLength` characters or more (far wider than any line) the view
/// breaks anywhere, which lays each line out once.
class LongWordWrapping : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kLongWordLength = 10000;

    /// Watches `view`'s document from now on; owned by `view`.
    explicit LongWordWrapping(QTextEdit* view);

    /// Whether `text` holds `kLongWordLength` characters or more without a line-break opportunity.
    [[nodiscard]] static bool holdsLongWord(QStringView text);
    /// Whether the view breaks anywhere now.
    [[nodiscard]] bool breaksAnywhere() const { return m_breaksAnywhere; }

    /// Sets the mode for `text`, about to be loaded piece by piece, and skips the checks of each piece until
    /// `finishLoading`: the text is scanned once, and laid out in the right mode from the start.
    void beginLoading(QStringView text);
    void finishLoading();

private:
    void refresh();
    void contentsChanged(int position, int added);
    void apply(bool breakAnywhere);

    QTextEdit* m_view;
    bool m_breaksAnywhere = false;
    bool m_loading = false;
};

} // namespace pinwharf
