/*
 * Converts inspector tabs to their raw strings and display titles and back, and gives the list of
 * tabs offered. Titles are derived from the raw strings, so the two always agree.
 */
#include "views/inspector/InspectorTab.h"

namespace kestrum {

QString inspectorTabRawValue(InspectorTab tab) {
    switch (tab) {
    case InspectorTab::overview:
        return QStringLiteral("overview");
    case InspectorTab::changes:
        return QStringLiteral("changes");
    case InspectorTab::activity:
        return QStringLiteral("activity");
    }
    // Reached only for a value outside the enum, and gives an empty string.
    return {};
}

QString inspectorTabTitle(InspectorTab tab) {
    QString title = inspectorTabRawValue(tab);
    title[0] = title[0].toUpper();
    return title;
}

std::optional<InspectorTab> inspectorTabFromRawValue(const QString& rawValue) {
    for (InspectorTab tab : {InspectorTab::overview, InspectorTab::changes, InspectorTab::activity}) {
        if (inspectorTabRawValue(tab) == rawValue)
            return tab;
    }
    return std::nullopt;
}

// The lists are static, so the returned reference stays valid after the call.
const QList<InspectorTab>& availableInspectorTabs(bool showTroubleshootingControls) {
    static const QList<InspectorTab> basic{InspectorTab::overview, InspectorTab::changes};
    static const QList<InspectorTab> all{InspectorTab::overview, InspectorTab::changes,
                                         InspectorTab::activity};
    return showTroubleshootingControls ? all : basic;
}

} // namespace kestrum
