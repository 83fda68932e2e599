#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace kestrum {

// The inspector's tabs, in the picker's order.
enum class InspectorTab { overview, changes, activity };

QString inspectorTabRawValue(InspectorTab tab);
// The raw value with its first letter upper case: "Overview", "Changes", "Activity".
QString inspectorTabTitle(InspectorTab tab);
// Exactly the three raw values; nothing for any other text.
std::optional<InspectorTab> inspectorTabFromRawValue(const QString& rawValue);
// Overview and Changes, and Activity while troubleshooting controls are on.
const QList<InspectorTab>& availableInspectorTabs(bool showTroubleshootingControls);

} // namespace kestrum
