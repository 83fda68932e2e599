/*
 * A full-width push button that asks AppState to refresh git at once. setPathExists disables it
 * and swaps its help when the workspace folder is missing.
 */
#include "views/inspector/overview/RefreshControls.h"

#include "platform/SymbolIcons.h"
#include "state/AppState.h"
#include "views/kit/PlainText.h"

namespace kestrum {

RefreshControls::RefreshControls(AppState& state, QWidget* parent)
    : QPushButton(QStringLiteral("Refresh git state"), parent), m_state(state) {
    setIcon(SymbolIcons::icon(Symbol::refresh, palette().color(QPalette::ButtonText)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { m_state.refreshGitNow(); });
    // Starts enabled with the normal help until a caller reports a missing path.
    setPathExists(true);
}

void RefreshControls::setPathExists(bool exists) {
    setEnabled(exists);
    setPlainToolTip(*this, exists
                               ? QStringLiteral("Refresh git and pull request state")
                               : QStringLiteral("Restore the workspace folder before refreshing git state"));
}

} // namespace kestrum
